// Changing an object's values, and deleting the object.
#include <utility>

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/user/user_object.h"

namespace rv {
namespace {

// Deletes the value objects that a change has left over. That comes last, so that no failure leaves
// an entry referring to a deleted one; and it leaves the outcome of a failed change as it is.
sts_status discard_after(RvObjMan& man, sts_status change, std::span<RvValue> values) {
  const auto discard = [&]() -> sts_status {
    for (RvValue& value : values) RV_TRY(value.Discard(man));
    return sts::SUCCESS;
  };
  if (succeeded(change)) return discard();
  const RvErrorRecord record = man.error_record();
  discard();
  man.error_record() = record;
  return change;
}

// Calls `action` for each attribute with entry points that the object holds no value of.
template <class Action>
sts_status for_each_defaulted_entry_point(RvObjMan& man, RvObject& object, Action action) {
  for (const oid_t oid : object.object_class().all_attributes()) {
    if (object.attributes().FindEntry(oid).IsUsable()) continue;
    RvAT* attribute = nullptr;
    RV_TRY(man.GetSchemaObject(oid, attribute));
    if (attribute->HasEntryPoints(man)) RV_TRY(action(*attribute));
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status RvObject::SetValue(RvObjMan& man, RvAT& attribute, RvValue value) {
  const sts_status status = ExchangeValue(man, attribute, value);
  return discard_after(man, status, {&value, 1});
}

sts_status RvObject::RemoveValue(RvObjMan& man, RvAT& attribute) {
  if (!attributes().FindEntry(attribute.oid()).IsUsable() && !IsChanging(attribute.oid())) {
    return man.Fail(sts::NOVALUE, attribute.Describe(man), Describe(man));
  }
  return SetValue(man, attribute, RvValue());
}

void RvObject::MarkChanged(RvObjMan& man, ObjectFlag half) {
  if (is_being_deleted()) {
    set(half);  // the server needs no record of an object that it is going to delete
  } else if (half == ObjectFlag::kAttributesChanged) {
    man.MarkAttributesChanged(*this);
  } else {
    man.MarkRelationshipsChanged(*this);
  }
}

bool RvObject::IsChanging(oid_t attribute) const {
  return attributes().FindEntry(attribute).state == ValueState::kChanging;
}

sts_status RvObject::ExchangeValue(RvObjMan& man, RvAT& attribute, RvValue& value) {
  if (IsChanging(attribute.oid())) return man.Fail(sts::RECURSIVESETVALUE);
  // Daemons move the entries, so each step finds this one anew.
  const auto entry = [&]() -> RvAttributeEntry& {
    return attributes().FindOrAddEntry(attribute.oid());
  };
  const bool removes = value.is_absent();
  ValueState final_state = std::exchange(entry().state, ValueState::kChanging);

  const auto change = [&]() -> sts_status {
    RV_TRY(attribute.RunDaemon(man, DaemonEvent::kBeforeUpdate, *this));
    // Most values are keys of nothing; their change skips the bookkeeping of keys.
    const bool keyed = removes || attribute.KeysFollowValue(man, *this);
    if (keyed) {
      RV_TRY(removes ? attribute.RecordOldKeys(man, *this)
                     : attribute.RecordKeyChange(man, *this, value));
    }
    MarkChanged(man, ObjectFlag::kAttributesChanged);
    swap(entry().value, value);
    final_state = removes ? ValueState::kRemoved : ValueState::kSet;
    if (!keyed) return attribute.FinishUnkeyedChange(man, *this);
    return removes ? attribute.ApplyKeyRemoval(man, *this) : attribute.ApplyKeyChange(man, *this);
  };
  const sts_status status = change();
  entry().state = final_state;
  return status;
}

sts_status RvObject::SetListElements(RvObjMan& man, RvAT& attribute, const RvValueType& type,
                                     const RvListRange& range) {
  if (IsChanging(attribute.oid())) return man.Fail(sts::RECURSIVESETVALUE);
  const RvValue& current = attributes().FindEntry(attribute.oid()).value;
  const bool starts_anew = current.code() != type.code;
  if (starts_anew && !current.is_absent()) {
    const bool replaces_whole =
        range.first == 0 && (range.discard_after || current.code() == TypeCode::kNull);
    if (!replaces_whole) return man.Fail(sts::TYPEMISMATCH);
  }

  RvValue other = RvValue::Empty(type.code);
  if (starts_anew) RV_TRY(other.SetElements(man, range));
  RvAttributeEntry& entry = attributes().FindOrAddEntry(attribute.oid());
  if (starts_anew) {
    swap(entry.value, other);
  } else {
    RV_TRY(entry.value.SetElements(man, range));
  }
  entry.state = ValueState::kSet;
  MarkChanged(man, ObjectFlag::kAttributesChanged);
  return other.Discard(man);
}

sts_status RvObject::Delete(RvObjMan& man) {
  if (!has(ObjectFlag::kEntriesChecked)) RV_TRY(CheckEntriesAgainstSchema(man));
  set(ObjectFlag::kEntriesChecked);
  RV_TRY(ComputeClassIndexKeys(man));

  std::vector<RvValue> released;
  const auto take_apart = [&]() -> sts_status {
    // What can be refused, or has to be read, comes before the first change.
    RV_TRY(PrepareValuesForDeletion(man));
    RV_TRY(PrepareSuccessorsForDeletion(man));
    RV_TRY(DeleteValues(man, released));
    RV_TRY(for_each_defaulted_entry_point(man, *this, [&](RvAT& attribute) {
      attribute.UnbindOldKeys(man, *this);
      return sts::SUCCESS;
    }));
    RV_TRY(DeleteSuccessors(man));
    const oid_t id = oid();
    object_class().RecordDeletedInstances(man, {&id, 1});
    set(ObjectFlag::kDeleted);
    return object_class().RemoveIndexEntriesOf(man, *this);
  };
  set(ObjectFlag::kBeingDeleted);
  const sts_status status = take_apart();
  clear(ObjectFlag::kBeingDeleted);
  for (const ObjectFlag half :
       {ObjectFlag::kAttributesChanged, ObjectFlag::kRelationshipsChanged}) {
    if (!is_deleted() && has(half)) MarkChanged(man, half);
  }
  return discard_after(man, status, released);
}

sts_status RvObject::PrepareValuesForDeletion(RvObjMan& man) {
  for (const RvAttributeEntry& entry : attributes()) {
    if (!entry.IsUsable()) continue;
    if (entry.state == ValueState::kChanging) return man.Fail(sts::INVALMODIF);
    RvAT* attribute = nullptr;
    RV_TRY(man.GetSchemaObject(entry.attribute, attribute));
    RV_TRY(attribute->RecordOldKeys(man, *this));
  }
  // An attribute that the object holds no value of keys it by its default.
  return for_each_defaulted_entry_point(
      man, *this, [&](RvAT& attribute) { return attribute.RecordOldKeys(man, *this); });
}

sts_status RvObject::DeleteValues(RvObjMan& man, std::vector<RvValue>& released) {
  for (size_t i = 0; i < attributes().size(); ++i) {
    RvValue value;
    sts_status status = sts::SUCCESS;
    if (attributes()[i].IsUsable()) {
      RvAT* attribute = nullptr;
      RV_TRY(man.GetSchemaObject(attributes()[i].attribute, attribute));
      status = ExchangeValue(man, *attribute, value);
    } else {
      swap(attributes()[i].value, value);
    }
    if (value.is_server_held()) released.push_back(std::move(value));
    RV_TRY(status);
  }
  return sts::SUCCESS;
}

}  // namespace rv
