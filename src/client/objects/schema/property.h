#pragma once

#include <cstdint>
#include <optional>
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
  sts_status RunDaemon(RvObjMan& man, DaemonEvent event, RvObject& object) {
    if (predefined_slot() == Predefined::kNone) return sts::SUCCESS;
    return RunMetaSchemaDaemon(man, event, object);
  }
  bool HasDaemon(DaemonEvent event) const;

  // The classes that declare the property. Valid until they change.
  Ids GetOwners(const RvObjMan& man) const { return owners(man).successors(); }

  // MULTIDEFINEDPROP when a class that has the property has another one of the same name.
  sts_status CheckName(RvObjMan& man) override;
  sts_status UpdateNameCatalog(RvObjMan& man) override;

 protected:
  // Whether a class that had the property before this transaction, or a subclass, has instances.
  sts_status HasClassWithInstances(RvObjMan& man, bool& has_instances) const;
  bool IsSharable(const RvObjMan& man) const;
  const RvRelationshipEntry& owners(const RvObjMan& man) const;
  sts_status CheckNameInClass(RvObjMan& man, oid_t class_id) const;

 private:
  sts_status RunMetaSchemaDaemon(RvObjMan& man, DaemonEvent event, RvObject& object);
  sts_status RenameInClasses(RvObjMan& man);

  // As the catalogs of its classes have it; none before the first UpdateNameCatalog.
  std::optional<std::string> name_in_classes_;
};

}  // namespace rv
