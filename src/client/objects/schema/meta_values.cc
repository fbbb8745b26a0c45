/*
 * Reads schema objects through the cache and checks what a transaction has changed in them.
 * Loading goes through load_schema_object, which verifies the kind, so that the typed load
 * templates can cast its result. The state queries look at the cache alone and load nothing. The
 * check functions walk an object's entries, pass over unchanged ones and leave the verdict to the
 * descriptor of the property.
 */
#include "client/objects/schema/meta_values.h"

#include "client/objects/schema/attribute.h"
#include "client/objects/schema/relationship.h"

namespace rv {
namespace {

// An entry with attribute 0 stands for no property and is never new.
bool is_new_value(const RvAttributeEntry& entry) {
  return entry.attribute != 0 && (entry.state == ValueState::kSet || entry.value.is_absent());
}

// Null when the property is not cached or no longer exists.
template <class Descriptor>
Descriptor* cached_property(const RvObjMan& man, oid_t oid) {
  // Callers skip their check on null, so a property that is deleted or not fully loaded is passed
  // over rather than loaded.
  RvUserObject* property = man.FindByKind(oid, Descriptor::kKind);
  if (property == nullptr || property->is_deleted() || !property->is_fully_loaded()) return nullptr;
  return static_cast<Descriptor*>(property);
}

}  // namespace

bool is_new_value(const RvObjMan& man, const RvObject& object, Predefined attribute) {
  return is_new_value(entry_of(man, object, attribute));
}

bool is_created_here(const RvObjMan& man, oid_t schema_object) {
  // An object that is not cached gives false here and in is_deleted_here, so refuse_old_indexes
  // counts an uncached index as old.
  const RvUserObject* object = man.FindSchema(schema_object);
  return object != nullptr && object->is_created();
}

bool is_deleted_here(const RvObjMan& man, oid_t schema_object) {
  const RvUserObject* object = man.FindSchema(schema_object);
  return object != nullptr && object->is_deleted();
}

std::string describe(RvObjMan& man, oid_t oid) {
  RvUserObject* object = man.FindAny(oid);
  // A failed load falls back to the text of the id, so a message can still be built.
  if (object == nullptr && failed(man.LoadObjectAttributes(oid, object))) return oid_text(oid);
  return object->Describe(man);
}

std::string describe(RvObjMan& man, Predefined slot) { return describe(man, man.predefined(slot)); }

sts_status load_schema_object(RvObjMan& man, oid_t oid, RvObjectKind kind, RvUserObject*& object) {
  const auto unlocked = man.WithoutUpdateLocks();
  RV_TRY(man.LoadObject(oid, object));
  // The kind is compared after loading, so on a mismatch the message can describe the object that
  // was found.
  if (object->cache_kind() == kind) return sts::SUCCESS;
  return man.Fail(schema_kind(kind).expected, object->Describe(man));
}

sts_status check_links(RvObjMan& man, RvObject& object, Predefined relationship) {
  RvRS* descriptor = nullptr;
  RV_TRY(load(man, relationship, descriptor));
  return descriptor->CheckSuccessors(man, object);
}

sts_status check_new_values(RvObjMan& man, const RvObject& object) {
  for (size_t i = 0; i < object.attributes().size(); ++i) {
    const RvAttributeEntry& entry = object.attributes()[i];
    if (!is_new_value(entry)) continue;
    // Checking is limited to cached properties; a null descriptor moves on to the next value,
    // while the first failed check ends the loop.
    if (RvAT* attribute = cached_property<RvAT>(man, entry.attribute)) {
      RV_TRY(attribute->CheckValue(man, object));
    }
  }
  return sts::SUCCESS;
}

sts_status check_new_links(RvObjMan& man, RvObject& object) {
  for (size_t i = 0; i < object.relationships().size(); ++i) {
    const RvRelationshipEntry& entry = object.relationships()[i];
    // A list that was emptied counts as changed, so its relationship still gets to judge it.
    if (!entry.is_changed_or_cleared()) continue;
    if (RvRS* relationship = cached_property<RvRS>(man, entry.relationship())) {
      RV_TRY(relationship->CheckSuccessors(man, object));
    }
  }
  return sts::SUCCESS;
}

}  // namespace rv
