/*
 * Runs the daemons of meta-schema properties and keeps a property's name in step with the catalogs
 * of the classes that declare it. A name update first tells the owning classes of a rename; a
 * property that is sharable or has no owner then goes on to the context's catalog through the base
 * class.
 */
#include "client/objects/schema/property.h"

#include "client/objects/schema/class.h"
#include "client/objects/schema/daemons/daemon_table.h"
#include "client/objects/schema/meta_values.h"

namespace rv {

sts_status RvPropObject::RunMetaSchemaDaemon(RvObjMan& man, DaemonEvent event, RvObject& object) {
  if (man.daemons_suppressed()) return sts::SUCCESS;
  // The far end of a link may be a mere handle. It is loaded even for an event without a daemon, so
  // that the daemon that follows the change finds a descriptor that knew the earlier state.
  RvUserObject* loaded = nullptr;
  RV_TRY(man.LoadObject(object.oid(), loaded));

  const std::string_view name = daemon_name(predefined_slot(), event);
  if (name.empty()) return sts::SUCCESS;
  const auto daemon = LookupServiceFunction<DaemonFunction>(name);
  if (daemon == nullptr) return man.Fail(sts::NOSUCHFUNC, name);
  return man.AsCheckError(daemon(man, object, *this));
}

bool RvPropObject::HasDaemon(DaemonEvent event) const {
  return !daemon_name(predefined_slot(), event).empty();
}

const RvRelationshipEntry& RvPropObject::owners(const RvObjMan& man) const {
  const bool is_attribute = own_kind() == RvObjectKind::kAttribute;
  return links_of(man, *this,
                  is_attribute ? Predefined::kAttributeOf : Predefined::kRelationshipOf);
}

bool RvPropObject::IsSharable(const RvObjMan& man) const {
  return entry_of(man, *this, Predefined::kSharable).value.AsBoolean();
}

sts_status RvPropObject::CheckName(RvObjMan& man) {
  for (const oid_t owner : owners(man).successors()) RV_TRY(CheckNameInClass(man, owner));
  return sts::SUCCESS;
}

sts_status RvPropObject::CheckNameInClass(RvObjMan& man, oid_t class_id) const {
  const std::string_view name = GetName(man);
  if (name.empty()) return sts::SUCCESS;
  RvClass* cls = nullptr;
  oid_t other = 0;
  RV_TRY(load(man, class_id, cls));
  // The property passes its own oid, so that its own entry in the class is not taken for a clash.
  RV_TRY(cls->FindNameClash(man, oid(), name, other));
  return other == 0 ? sts::SUCCESS : man.Fail(sts::MULTIDEFINEDPROP, name);
}

sts_status RvPropObject::UpdateNameCatalog(RvObjMan& man) {
  if (is_deleted()) return sts::SUCCESS;
  RV_TRY(man.CompleteObject(*this));
  // This runs before the sharable test, since the classes list their properties whether sharable
  // or not.
  RV_TRY(RenameInClasses(man));
  if (IsSharable(man) || owners(man).count() == 0) return RvNamedObject::UpdateNameCatalog(man);
  WithdrawStaleName(man);
  return sts::SUCCESS;
}

sts_status RvPropObject::RenameInClasses(RvObjMan& man) {
  const std::string name(GetName(man));
  // Classes enter a property that has just been loaded themselves, when they build their catalogs.
  const std::string old_name = name_in_classes_.value_or(is_created() ? "" : name);
  // A created property first named "Weight" has the old name "" and so is entered in its classes.
  // A loaded one starts with "Weight" as both names and stops at the next line; if it is then
  // renamed to "Mass", the classes are told to replace "Weight" with "Mass".
  name_in_classes_ = name;
  if (equal_ignoring_case(old_name, name)) return sts::SUCCESS;

  for (const oid_t owner : owners(man).successors()) {
    RvClass* cls = nullptr;
    RV_TRY(load(man, owner, cls));
    RV_TRY(cls->RenameProperty(man, own_kind(), oid(), old_name, name));
  }
  return sts::SUCCESS;
}

sts_status RvPropObject::HasClassWithInstances(RvObjMan& man, bool& has_instances) const {
  has_instances = false;
  const RvOidArray newcomers(owners(man).added());
  for (const oid_t owner : owners(man).successors()) {
    // A class that gained the property in this transaction had its earlier instances without it,
    // so they do not restrict a change to the property.
    if (newcomers.Contains(owner)) continue;
    RvClass* cls = nullptr;
    RV_TRY(load(man, owner, cls));
    RV_TRY(cls->HasInstances(man, has_instances));
    // One class with instances settles the answer, which spares loading the remaining owners.
    if (has_instances) break;
  }
  return sts::SUCCESS;
}

}  // namespace rv
