// Most calls on an object name one of its properties, by name or by id. These load the half of the
// object that the property lies in and find the property, so that both forms share one body.
#pragma once

#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/session/user_appli.h"

namespace rv {

template <class Property>
sts_status find_property(RvObjMan& man, RvClass&, oid_t id, Property*& property) {
  return man.GetSchemaObject(id, property);
}
inline sts_status find_property(RvObjMan& man, RvClass& owner, const char* name, RvAT*& attribute) {
  return owner.GetAttributeByName(man, name, attribute);
}
inline sts_status find_property(RvObjMan& man, RvClass& owner, const char* name,
                                RvRS*& relationship) {
  return owner.GetRelationshipByName(man, name, relationship);
}

// Runs `work(RvUserObject&, RvAT&)`.
template <class NameOrId, class Work>
sts_status with_attribute(RvObjMan& man, oid_t oid, NameOrId which, Work work) {
  RvUserObject* object = nullptr;
  RvAT* attribute = nullptr;
  RV_TRY(man.LoadObjectAttributes(oid, object));
  RV_TRY(find_property(man, object->object_class(), which, attribute));
  return work(*object, *attribute);
}

// Runs `work(RvUserObject&, RvRS&)`.
template <class NameOrId, class Work>
sts_status with_relationship(RvObjMan& man, oid_t oid, NameOrId which, Work work) {
  RvUserObject* object = nullptr;
  RvRS* relationship = nullptr;
  RV_TRY(man.LoadObjectRelationships(oid, object));
  RV_TRY(find_property(man, object->object_class(), which, relationship));
  return work(*object, *relationship);
}

}  // namespace rv
