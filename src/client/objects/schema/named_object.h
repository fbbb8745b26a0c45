#pragma once

#include <string>
#include <string_view>

#include "client/objects/schema/catalog.h"
#include "client/objects/schema/object_kind.h"
#include "client/objects/user/user_object.h"

namespace rv {

// A schema object without a descriptor of its own: a type or a method.
class RvObjectClass : public RvUserObject {
 public:
  using RvUserObject::RvUserObject;

  // INVALCREATION outside data-definition access.
  sts_status MarkNew(RvObjMan& man, RvClass& cls) override;
};

// A schema object with a name in a namespace: the base of the descriptors of classes, properties,
// indexes, entry-point dictionaries and namespaces. It keeps the context's name catalog of its
// kind in step with its RvName and its namespace.
class RvNamedObject : public RvObjectClass {
 public:
  RvNamedObject(oid_t oid, RvObjectKind kind) : RvObjectClass(oid), own_kind_(kind) {}

  // Empty when the object has no name. Valid until the name changes.
  std::string_view GetName(const RvObjMan& man) const;
  oid_t GetNamespace(const RvObjMan& man) const;
  bool IsNamed(const RvObjMan& man, oid_t name_space, std::string_view name) const;
  // The name behind the dotted path of its namespace.
  sts_status GetFullName(RvObjMan& man, std::string& full_name) const;

  // Fails, as a check error, when another object of the kind has the name in the namespace. An
  // object that gets its first name passes, since it may be on its way into another namespace; the
  // commit checks it again.
  virtual sts_status CheckName(RvObjMan& man);

  sts_status OnFullyLoaded(RvObjMan& man) override;
  sts_status UpdateNameCatalog(RvObjMan& man) override;

 protected:
  RvObjectKind own_kind() const { return own_kind_; }
  // NONULLVALUE without a name.
  sts_status RequireName(RvObjMan& man) const;
  // Takes the object out of the catalog if it is there under a name that it no longer has.
  void WithdrawStaleName(RvObjMan& man);

 private:
  void EnterName(RvObjMan& man);
  sts_status RegisterSameNamed(RvObjMan& man) const;

  RvObjectKind own_kind_;
  std::string registered_name_;  // empty while the object is not in the catalog
  oid_t registered_namespace_ = kRootNamespace;
};

}  // namespace rv
