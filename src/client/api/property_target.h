// Most calls on an object name one of its properties. These load the half of the object that the
// property lies in, and find the property.
#pragma once

#include "client/api/resolve.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/session/user_appli.h"

namespace rv {

// Runs `work(RvUserObject&, RvAT&)`.
template <class Work>
sts_status with_attribute(RvObjMan& man, oid_t oid, SchemaRef which, Work work) {
  // Most calls find the object cached with its attributes, which is all that the load would do.
  RvUserObject* object = man.FindAny(oid);
  RvAT* attribute = nullptr;
  if (!object || object->is_deleted() || !object->has_attributes_loaded()) {
    RV_TRY(man.LoadObjectAttributes(oid, object));
  }
  RV_TRY(which.by_name() ? object->object_class().GetAttributeByName(man, which.name(), attribute)
                         : man.GetSchemaObject(which.oid(), attribute));
  return work(*object, *attribute);
}

// Runs `work(RvUserObject&, RvRS&)`.
template <class Work>
sts_status with_relationship(RvObjMan& man, oid_t oid, SchemaRef which, Work work) {
  RvUserObject* object = nullptr;
  RvRS* relationship = nullptr;
  RV_TRY(man.LoadObjectRelationships(oid, object));
  RV_TRY(Resolve(man, object->object_class(), which, relationship));
  return work(*object, *relationship);
}

}  // namespace rv
