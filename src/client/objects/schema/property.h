#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "client/objects/schema/named_object.h"

namespace rv {

// When a daemon runs. An attribute has the first two events and a relationship the others.
enum class DaemonEvent : uint8_t {
  kBeforeUpdate,
  kAfterUpdate,
  kBeforeAdd,
  kBeforeRemove,
  kAfterAdd,
  kAfterRemove,
};

// What the descriptors of attributes and relationships share.
//
// A property is found through the catalogs of the classes that have it. Only one that is sharable,
// or that belongs to no class, is also in the context's name catalog.
class RvPropObject : public RvNamedObject {
 public:
  using RvNamedObject::RvNamedObject;

  // Runs the daemon that this property has for the event, if any, on `object`. Only properties of
  // the meta-schema have daemons, and none runs while the context suppresses them. A daemon's
  // failure is a check error.
  sts_status RunDaemon(RvObjMan& man, DaemonEvent event, RvObject& object);
  bool HasDaemon(DaemonEvent event) const;

  // The classes that declare the property. Valid until they change.
  std::span<const oid_t> GetOwners(const RvObjMan& man) const;

  // MULTIDEFINEDPROP when a class that has the property has another one of the same name.
  sts_status CheckName(RvObjMan& man) override;
  sts_status UpdateNameCatalog(RvObjMan& man) override;

 protected:
  // Whether a class that had the property before this transaction, or a subclass, has instances.
  sts_status HasClassWithInstances(RvObjMan& man, bool& has_instances) const;
  // Whether the property has several classes although it is not sharable.
  bool IsWronglyShared(const RvObjMan& man) const;
  sts_status CheckNameInClass(RvObjMan& man, oid_t cls) const;

 private:
  Predefined owners_relationship() const;
  sts_status RenameInClasses(RvObjMan& man);

  std::string name_in_classes_;
};

}  // namespace rv
