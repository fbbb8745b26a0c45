// Reading an object, and its printed forms.
#include <fmt/core.h>

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/user/user_object.h"

namespace rv {
namespace {

constexpr size_t kMaxPrintedName = 256;

void tell_facts(const RvValue& value, bool is_default, const RvValueFacts& facts) {
  if (facts.type) *facts.type = static_cast<RvTypeCode>(value.code());
  if (facts.rank) *facts.rank = value.GetRank();
  if (facts.is_default) *facts.is_default = is_default;
}

}  // namespace

std::string RvObject::Describe(RvObjMan& man) const {
  std::string class_name;
  if (failed(object_class().GetFullName(man, class_name))) class_name = object_class().GetName(man);
  const std::string_view name =
      IsUserInstance() ? ""
                       : attributes().FindEntry(man.predefined(Predefined::kName)).value.AsString();
  if (name.empty() || name.size() > kMaxPrintedName) {
    return fmt::format("<{} {:#x}>", class_name, oid());
  }
  return fmt::format("<{} \"{}\" {:#x}>", class_name, name, oid());
}

sts_status RvObject::PrintValues(RvObjMan& man, FILE* file) {
  RV_TRY(CheckEntriesAgainstSchema(man));
  std::string text = "( ";
  for (const RvAttributeEntry& entry : attributes()) {
    if (entry.IsUsable()) RV_TRY(PrintValue(man, entry, text));
  }
  for (const RvRelationshipEntry& entry : relationships()) {
    if (entry.count() > 0 && entry.state() != SuccessorState::kUnavailable) {
      RV_TRY(PrintSuccessors(man, entry, text));
    }
  }
  text += ")\n";
  std::fwrite(text.data(), 1, text.size(), file);
  return sts::SUCCESS;
}

sts_status RvObject::PrintValue(RvObjMan& man, const RvAttributeEntry& entry, std::string& text) {
  RvAT* attribute = nullptr;
  RV_TRY(man.GetSchemaObject(entry.attribute, attribute));
  RvTypeInfo info;
  RV_TRY(GetValueTypeInfo(man, *attribute, info));
  std::string value;
  RV_TRY(entry.value.Print(man, info, value));
  text += fmt::format("\"{}\" {}\n", attribute->GetName(man), value);
  return sts::SUCCESS;
}

sts_status RvObject::PrintSuccessors(RvObjMan& man, const RvRelationshipEntry& entry,
                                     std::string& text) {
  RvRS* relationship = nullptr;
  RV_TRY(man.GetSchemaObject(entry.relationship(), relationship));
  RV_TRY(man.GetObjectHandles(entry.successors()));
  text += fmt::format("\"{}\" ( ", relationship->GetName(man));
  for (const oid_t id : entry.successors()) {
    RvUserObject* successor = man.FindAny(id);
    // A schema object goes by its name.
    if (!successor->IsUserInstance()) RV_TRY(man.LoadObjectAttributes(id, successor));
    text += successor->Describe(man) + ' ';
  }
  text += ")\n";
  return sts::SUCCESS;
}

const RvAttributeEntry& RvObject::GetValueEntry(const RvObjMan& man, oid_t attribute) const {
  const RvAttributeEntry& own = attributes().FindEntry(attribute);
  if (own.IsUsable()) return own;
  const oid_t default_value = man.predefined(Predefined::kDefaultValue);
  for (const oid_t holder : {attribute, default_value}) {
    const RvUserObject* descriptor = man.FindSchema(holder);
    if (!descriptor) continue;
    const RvAttributeEntry& fallback = descriptor->attributes().FindEntry(default_value);
    if (fallback.IsUsable()) return fallback;
  }
  return RvAttributeTable::empty_entry();
}

const RvAttributeEntry& RvObject::GetValueEntryOf(const RvObjMan& man,
                                                  const RvObject& attribute) const {
  return GetValueEntry(man, attribute.oid());
}

sts_status RvObject::GetValueType(RvObjMan& man, RvAT& attribute, RvAttributeType& type) {
  RvAT* source = &attribute;
  if (IsAttribute() && attribute.predefined_slot() == Predefined::kDefaultValue) {
    source = static_cast<RvAT*>(this);
    RV_TRY(man.CompleteObject(*source));
  }
  const sts_status status = source->LoadTypeInfo(man);
  // An attribute that is still being defined may have no type yet.
  if (failed(status) && status != sts::INVALATTTYPE) return status;
  type = succeeded(status) ? source->type() : RvAttributeType();
  return sts::SUCCESS;
}

sts_status RvObject::GetValueTypeInfo(RvObjMan& man, RvAT& attribute, RvTypeInfo& info) {
  RvAttributeType type;
  RV_TRY(GetValueType(man, attribute, type));
  info = type.info;
  return sts::SUCCESS;
}

sts_status RvObject::GetPredecessors(RvObjMan& man, RvRS& relationship, Ids& predecessors) const {
  RvRS* inverse = nullptr;
  RV_TRY(LoadInverse(man, relationship, inverse));
  predecessors = relationships().Find(inverse->oid()).successors();
  return sts::SUCCESS;
}

sts_status RvObject::IsRelationshipOfObject(RvObjMan& man, RvRS& relationship, bool& is) const {
  is = object_class().all_relationships().Contains(relationship.oid());
  if (is) return sts::SUCCESS;
  RvRS* inverse = nullptr;
  RV_TRY(LoadInverse(man, relationship, inverse));
  is = inverse->AcceptsClass(man, object_class());
  return sts::SUCCESS;
}

sts_status RvUserObject::RequireAttributeOfClass(RvObjMan& man, const RvAT& attribute) const {
  if (object_class().all_attributes().Contains(attribute.oid())) return sts::SUCCESS;
  return man.Fail(sts::NOSUCHCLASSATT, attribute.Describe(man), object_class().Describe(man));
}

sts_status RvUserObject::RequireRelationshipOfClass(RvObjMan& man, const RvRS& relationship) const {
  if (object_class().all_relationships().Contains(relationship.oid())) return sts::SUCCESS;
  return man.Fail(sts::NOSUCHCLASSREL, relationship.Describe(man), object_class().Describe(man));
}

// A value of the object's own shows that its class has the attribute, so the class is only asked
// about a default or a failure.
template <class Read>
sts_status RvUserObject::ReadValue(RvObjMan& man, const RvAT& attribute, const RvValueFacts& facts,
                                   Read read) const {
  const RvAttributeEntry& own = attributes().FindEntry(attribute.oid());
  if (!own.IsUsable()) RV_TRY(RequireAttributeOfClass(man, attribute));
  const RvValue& value = own.IsUsable() ? own.value : GetValueEntryOf(man, attribute).value;
  tell_facts(value, !own.IsUsable(), facts);
  const sts_status status = read(value);
  if (failed(status)) RV_TRY(RequireAttributeOfClass(man, attribute));
  return status;
}

sts_status RvUserObject::GetValue(RvObjMan& man, const RvAT& attribute, const RvTypeInfo& info,
                                  void* buffer, uint32_t* size, const RvValueFacts& facts) const {
  if (buffer && !size) return man.Fail(sts::NULLPOINTER);
  return ReadValue(man, attribute, facts, [&](const RvValue& value) {
    if (buffer) return value.CopyOut(man, info, buffer, *size);
    const uint64_t needed = value.GetSize(info);
    if (size && needed > UINT32_MAX) return man.Fail(sts::NOTENOUGHSPACE, needed);
    if (size) *size = static_cast<uint32_t>(needed);
    return sts::SUCCESS;
  });
}

sts_status RvUserObject::MGetValue(RvObjMan& man, const RvAT& attribute, const RvTypeInfo& info,
                                   void** copy, const RvValueFacts& facts) const {
  return ReadValue(man, attribute, facts, [&](const RvValue& value) {
    return copy ? value.CopyToNew(man, info, *copy) : sts::SUCCESS;
  });
}

sts_status RvUserObject::GetListElements(RvObjMan& man, const RvAT& attribute,
                                         const RvTypeInfo& info, uint32_t type, void* buffer,
                                         uint32_t& count, uint32_t first) const {
  const RvValueType* list_type = nullptr;
  RV_TRY(FindListType(man, type, list_type));
  return ReadValue(man, attribute, {}, [&](const RvValue& value) {
    if (value.code() != list_type->code) return man.Fail(sts::TYPEMISMATCH);
    return value.GetElements(man, info, buffer, count, first);
  });
}

sts_status RvUserObject::GetDimension(RvObjMan& man, const RvAT& attribute, uint32_t rank,
                                      uint32_t& count) const {
  if (rank != 0) return man.Fail(sts::INVALRANKINDEX, rank, 0);
  RV_TRY(RequireAttributeOfClass(man, attribute));
  return GetValueEntryOf(man, attribute).value.GetDimension(man, count);
}

sts_status RvUserObject::FindListType(RvObjMan& man, uint32_t code, const RvValueType*& type) {
  type = RvValueType::Find(code);
  if (!type) return man.Fail(sts::INVALTYPE, code);
  return type->takes_ranges() ? sts::SUCCESS : man.Fail(sts::TYPENOTALLOWED, type->name);
}

}  // namespace rv
