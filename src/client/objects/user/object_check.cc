// The validity checks of an object.
#include <algorithm>

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/user/user_object.h"

namespace rv {
namespace {

bool is_gone(sts_status status) {
  return status == sts::OBJECTNOTFOUND || status == sts::OBJECTDELETED;
}

// A property that no longer exists has nothing left to check.
sts_status check_value(RvObjMan& man, oid_t attribute_id, RvObject& object) {
  RvAT* attribute = nullptr;
  const sts_status status = man.GetSchemaObject(attribute_id, attribute);
  if (failed(status)) return is_gone(status) ? sts::SUCCESS : status;
  return attribute->CheckValue(man, object);
}

// The same for the object's entry at `index`, which an attribute that is gone leaves unchecked.
sts_status check_entry(RvObjMan& man, size_t index, RvObject& object) {
  const oid_t id = object.attributes()[index].attribute;
  RvAT* attribute = nullptr;
  const sts_status status = man.GetSchemaObject(id, attribute);
  if (failed(status)) return is_gone(status) ? sts::SUCCESS : status;
  // The look-up may load objects, which moves entries: the entry is taken only where it stayed.
  const RvAttributeTable& entries = object.attributes();
  const bool stayed = index < entries.size() && entries[index].attribute == id;
  return stayed ? attribute->CheckOwnValue(man, object, entries[index])
                : attribute->CheckValue(man, object);
}

sts_status check_successors(RvObjMan& man, oid_t relationship_id, RvObject& object) {
  RvRS* relationship = nullptr;
  const sts_status status = man.GetSchemaObject(relationship_id, relationship);
  if (failed(status)) return is_gone(status) ? sts::SUCCESS : status;
  return relationship->CheckSuccessors(man, object);
}

// A new object's entries begin with its class's attributes, in their order, unless the class has
// gained or lost one since the object was made.
bool has_entries_for(const RvAttributeTable& entries, Ids attributes) {
  return entries.size() >= attributes.size() &&
         std::equal(attributes.begin(), attributes.end(), entries.begin(),
                    [](oid_t id, const RvAttributeEntry& entry) { return entry.attribute == id; });
}

// A change of a type object is a change of every attribute that has the type.
sts_status check_attributes_of_type(RvObjMan& man, RvUserObject& type) {
  RV_TRY(man.CompleteObject(type));
  const RvOidArray owners(
      type.relationships().Find(man.predefined(Predefined::kAttributeTypeOf)).successors());
  for (const oid_t id : owners) {
    RvAT* attribute = nullptr;
    const sts_status status = man.GetSchemaObject(id, attribute);
    if (!is_gone(status)) RV_TRY(failed(status) ? status : attribute->Check(man));
  }
  return sts::SUCCESS;
}

// Whether the object's entries are those that a new instance of its class begins with, in their
// order, and none of them refers to a property that is gone.
bool holds_class_entries(const RvObject& object) {
  const Ids attributes = object.object_class().all_attributes();
  const Ids relationships = object.object_class().all_relationships();
  if (object.attributes().size() != attributes.size() ||
      object.relationships().size() != relationships.size()) {
    return false;
  }
  for (size_t i = 0; i < attributes.size(); ++i) {
    const RvAttributeEntry& entry = object.attributes()[i];
    if (entry.attribute != attributes[i] || entry.state == ValueState::kUnavailable) return false;
  }
  for (size_t i = 0; i < relationships.size(); ++i) {
    const RvRelationshipEntry& entry = object.relationships()[i];
    if (entry.relationship() != relationships[i] || entry.state() == SuccessorState::kUnavailable) {
      return false;
    }
  }
  return true;
}

}  // namespace

sts_status RvObject::CheckEntriesAgainstSchema(RvObjMan& man) {
  for (size_t i = 0; i < attributes().size(); ++i) {
    if (attributes()[i].state == ValueState::kUnavailable) continue;
    RvAT* attribute = nullptr;
    const sts_status status = man.GetSchemaObject(attributes()[i].attribute, attribute);
    if (!is_gone(status)) RV_TRY(status);
    if (is_gone(status)) attributes()[i].state = ValueState::kUnavailable;
  }
  for (size_t i = 0; i < relationships().size(); ++i) {
    if (relationships()[i].state() == SuccessorState::kUnavailable) continue;
    RvRS* relationship = nullptr;
    const sts_status status = man.GetSchemaObject(relationships()[i].relationship(), relationship);
    if (!is_gone(status)) RV_TRY(status);
    if (is_gone(status)) relationships()[i].MarkUnavailable();
  }
  return sts::SUCCESS;
}

sts_status RvUserObject::CheckObject(RvObjMan& man, oid_t* entries_known) {
  const bool is_touched =
      has_changes() || is_created() || has(ObjectFlag::kWritten) || has(ObjectFlag::kReloaded);
  if (!is_touched || is_deleted()) return sts::SUCCESS;
  const bool may_know = entries_known != nullptr && !man.in_definition_mode() &&
                        !man.is_loading_schema() && is_created() && !has(ObjectFlag::kReloaded) &&
                        holds_class_entries(*this);
  if (!may_know || *entries_known != object_class().oid()) {
    RV_TRY(CheckEntriesAgainstSchema(man));
    if (may_know && holds_class_entries(*this)) *entries_known = object_class().oid();
  }

  const Predefined slot = object_class().predefined_slot();
  if (slot == Predefined::kObject || slot == Predefined::kMetaClass) {
    return man.Fail(sts::NOINSTANCECLS, object_class().Describe(man));
  }
  if (IsType()) RV_TRY(check_attributes_of_type(man, *this));
  RV_TRY(Check(man));
  return sts::SUCCESS;
}

sts_status RvUserObject::Check(RvObjMan& man) {
  // The entries of an object that was sent, dropped and read again no longer tell what changed.
  const bool checks_all = has(ObjectFlag::kReloaded);
  if (checks_all) {
    RV_TRY(man.CompleteObject(*this));
    for (const oid_t id : object_class().all_attributes()) RV_TRY(check_value(man, id, *this));
  }

  for (size_t i = 0; i < attributes().size() && !checks_all; ++i) {
    const RvAttributeEntry& entry = attributes()[i];
    if (entry.state == ValueState::kSet || entry.value.is_absent()) {
      RV_TRY(check_entry(man, i, *this));
    }
  }
  // An object made before its class gained an attribute reads the attribute's default, which
  // must then be a value that the attribute takes.
  if (!checks_all && is_created() &&
      !has_entries_for(attributes(), object_class().all_attributes())) {
    for (const oid_t id : object_class().all_attributes()) {
      if (attributes().FindEntry(id).attribute == 0) RV_TRY(check_value(man, id, *this));
    }
  }
  // A check may load the object's relationships, which adds entries.
  for (size_t i = 0; i < relationships().size(); ++i) {
    const RvRelationshipEntry& entry = relationships()[i];
    if (checks_all || entry.is_changed_or_cleared()) {
      RV_TRY(check_successors(man, entry.relationship(), *this));
    }
  }
  if (checks_all || !object_class().all_relationships_optional()) {
    for (const oid_t id : object_class().all_relationships()) {
      RV_TRY(check_successors(man, id, *this));
    }
  }
  return sts::SUCCESS;
}

sts_status RvUserObject::CheckProperty(RvObjMan& man, RvUserObject& property) {
  if (property.IsAttribute()) return static_cast<RvAT&>(property).CheckValue(man, *this);
  if (property.IsRelationship()) return static_cast<RvRS&>(property).CheckSuccessors(man, *this);
  return man.Fail(sts::PROPERTYEXPECTED, property.Describe(man));
}

}  // namespace rv
