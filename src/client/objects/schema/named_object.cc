/*
 * Keeps a schema object's entry in the context's name catalog in step with the object's current
 * name and namespace. OnFullyLoaded and later updates lead to UpdateNameCatalog, which withdraws
 * an outdated entry, enters the current one and, in definition mode, also brings in the other
 * objects of the same name. The registered name and namespace remember what the catalog was last
 * told, so an old entry can still be found after the object itself has changed. CheckName relies
 * on that record, too.
 */
#include "client/objects/schema/named_object.h"

#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/namespace.h"
#include "client/objects/streams/ep_stream.h"

namespace rv {
namespace {

// The objects of one kind that the name dictionary lists under `name`, in any namespace.
sts_status list_named(RvObjMan& man, RvObjectKind kind, std::string_view name, RvOidArray& oids) {
  constexpr uint32_t kFetchSize = 100;
  RvAT* name_attribute = nullptr;
  RvClass* meta_class = nullptr;
  RV_TRY(load(man, Predefined::kName, name_attribute));
  RV_TRY(load(man, meta_class_of(kind), meta_class));

  RvEPStream stream(man, kFetchSize);
  RV_TRY(stream.Open(name, *name_attribute, meta_class));
  oid_t oid = 0;
  sts_status status;
  while (succeeded(status = stream.NextObject(oid))) oids.Append(oid);
  // ENDOFSTREAM is how the loop ends normally. After another failure `oids` keeps what was read so
  // far.
  return status == sts::ENDOFSTREAM ? sts::SUCCESS : status;
}

}  // namespace

sts_status RvObjectClass::MarkNew(RvObjMan& man, RvClass& cls) {
  if (!man.in_definition_mode()) return man.Fail(sts::INVALCREATION);
  return RvUserObject::MarkNew(man, cls);
}

std::string_view RvNamedObject::GetName(const RvObjMan& man) const {
  return entry_of(man, *this, Predefined::kName).value.AsString();
}

oid_t RvNamedObject::GetNamespace(const RvObjMan& man) const {
  return links_of(man, *this, schema_kind(own_kind_).namespace_of).first();
}

bool RvNamedObject::IsNamed(const RvObjMan& man, oid_t name_space, std::string_view name) const {
  return GetNamespace(man) == name_space && equal_ignoring_case(GetName(man), name);
}

sts_status RvNamedObject::GetFullName(RvObjMan& man, std::string& full_name) const {
  full_name = GetName(man);
  // A daemon that refuses a cycle names a namespace on it.
  RvOidArray path = {oid()};
  // An object C in namespace B, which lies in A under the root, gives "C", then "B.C", then
  // "A.B.C". AddUnique refuses an oid already on the path, so a cycle ends the walk.
  for (oid_t outer = GetNamespace(man); outer != kRootNamespace && path.AddUnique(outer);) {
    RvNamespace* name_space = nullptr;
    RV_TRY(load(man, outer, name_space));
    full_name.insert(0, std::string(name_space->GetName(man)) + '.');
    outer = name_space->GetNamespace(man);
  }
  return sts::SUCCESS;
}

sts_status RvNamedObject::RequireName(RvObjMan& man) const {
  if (!GetName(man).empty()) return sts::SUCCESS;
  return man.Fail(sts::NONULLVALUE, describe(man, Predefined::kName), Describe(man));
}

sts_status RvNamedObject::CheckName(RvObjMan& man) {
  if (is_being_deleted()) return sts::SUCCESS;
  RV_TRY(RequireName(man));
  if (registered_name_.empty()) return sts::SUCCESS;

  const std::string_view name = GetName(man);
  oid_t holder = 0;
  RV_TRY(man.AsCheckError(man.LookupNameInNamespace(name, GetNamespace(man), own_kind_, holder)));
  // The lookup may find this object's own entry, which is no clash.
  if (holder == RvNameCatalog::kUnknown || holder == oid()) return sts::SUCCESS;
  const SchemaKind& statuses = schema_kind(own_kind_);
  // Several objects hold the name, so there is no single holder to describe.
  if (holder == RvNameCatalog::kAmbiguous) return man.FailCheck(statuses.multiply_defined, name);
  return man.FailCheck(statuses.exists, name, describe(man, holder));
}

sts_status RvNamedObject::OnFullyLoaded(RvObjMan& man) { return UpdateNameCatalog(man); }

sts_status RvNamedObject::UpdateNameCatalog(RvObjMan& man) {
  if (is_deleted()) return sts::SUCCESS;
  // The name and namespace are read from the object's entries, so these must be complete before
  // EnterName compares them with the registered pair.
  RV_TRY(man.CompleteObject(*this));
  EnterName(man);
  const bool catalog_is_partial = man.in_definition_mode() && !man.is_loading_schema();
  return catalog_is_partial && !registered_name_.empty() ? RegisterSameNamed(man) : sts::SUCCESS;
}

void RvNamedObject::WithdrawStaleName(RvObjMan& man) {
  // IsNamed ignores case, so a change from "Part" to "PART" in the same namespace withdraws
  // nothing here; EnterName then enters the new spelling.
  if (registered_name_.empty() || IsNamed(man, registered_namespace_, registered_name_)) return;
  man.name_catalog(own_kind_).WithdrawName(oid(), registered_namespace_, registered_name_);
  registered_name_.clear();
}

void RvNamedObject::EnterName(RvObjMan& man) {
  // This has to come first, because the next two lines overwrite the pair that the withdrawal
  // needs.
  WithdrawStaleName(man);
  registered_name_ = GetName(man);
  registered_namespace_ = GetNamespace(man);
  if (registered_name_.empty()) return;
  man.name_catalog(own_kind_).EnterName(oid(), registered_namespace_, registered_name_);
}

// The catalog answers for a name without asking the server, so once it has one object of the name
// it must have them all.
sts_status RvNamedObject::RegisterSameNamed(RvObjMan& man) const {
  const auto unlocked = man.WithoutUpdateLocks();
  RvOidArray namesakes;
  RV_TRY(list_named(man, own_kind_, registered_name_, namesakes));
  std::erase_if(namesakes, [&](oid_t other) { return is_deleted_here(man, other); });
  RV_TRY(man.LoadObjects(namesakes, MobReadMode::kWhole));
  for (const oid_t other : namesakes) {
    auto* namesake = static_cast<RvNamedObject*>(man.FindByKind(other, own_kind_));
    // The list spans all namespaces, and a cached namesake may have been renamed here, so both
    // parts are compared again. EnterName is called rather than UpdateNameCatalog, which would
    // start another search for each namesake.
    if (namesake != nullptr && namesake->IsNamed(man, registered_namespace_, registered_name_)) {
      namesake->EnterName(man);
    }
  }
  return sts::SUCCESS;
}

}  // namespace rv
