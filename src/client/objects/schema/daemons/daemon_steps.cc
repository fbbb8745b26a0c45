/*
 * Refuses or prepares changes of schema objects on behalf of the daemons. Predefined objects are
 * refused outright, and a change to an attribute is refused while it has index or entry point
 * links from earlier transactions. Before a type change these tests run in turn, and only when
 * they pass is the type information of the attribute saved. Changed classes are added to the
 * pending class set together with their subclasses.
 */
#include "client/objects/schema/daemons/daemon_steps.h"

namespace rv {
namespace {

// Fails when the attribute has, by `relationship`, a successor from an earlier transaction.
sts_status refuse_old_successor(RvObjMan& man, RvAT& attribute, Predefined relationship,
                                sts_status refusal, RvPropObject& property) {
  if (attribute.is_being_deleted()) return sts::SUCCESS;
  for (const oid_t successor : links_of(man, attribute, relationship).successors()) {
    // A successor made in this transaction has no keys from earlier ones, so only an older one
    // blocks the change.
    if (is_created_here(man, successor)) continue;
    const std::string description = attribute.Describe(man);
    return man.Fail(refusal, property.Describe(man), description, description);
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status check_meta_schema(RvObjMan& man, RvObject& object, RvPropObject& /*property*/) {
  if (!object.is_predefined()) return sts::SUCCESS;
  return man.Fail(sts::METASCHEMAOBJECT, object.Describe(man));
}

sts_status note_changed_class(RvObjMan& man, RvClass& cls) {
  RvOidArray family;
  RV_TRY(cls.GetSubclassesAndSelf(man, family));
  man.pending().class_set.Union(family);
  return sts::SUCCESS;
}

sts_status note_changed_owners(RvObjMan& man, RvPropObject& changed, RvPropObject& /*property*/) {
  for (const oid_t owner : changed.GetOwners(man)) {
    RvClass* cls = nullptr;
    RV_TRY(load(man, owner, cls));
    RV_TRY(note_changed_class(man, *cls));
  }
  return sts::SUCCESS;
}

sts_status refuse_if_in_old_index(RvObjMan& man, RvAT& attribute, RvPropObject& property) {
  return refuse_old_successor(man, attribute, Predefined::kCriterionOf, sts::INVALATTMODIF6,
                              property);
}

sts_status refuse_if_keys_are_stored(RvObjMan& man, RvAT& attribute, RvPropObject& property) {
  RV_TRY(refuse_if_in_old_index(man, attribute, property));
  return refuse_old_successor(man, attribute, Predefined::kEntryPoint, sts::INVALATTMODIF7,
                              property);
}

sts_status before_type_change(RvObjMan& man, RvAT& attribute, RvPropObject& property) {
  RV_TRY(check_meta_schema(man, attribute, property));
  // For an attribute that is being deleted only the test for predefined objects applies, and
  // nothing is saved.
  if (attribute.is_being_deleted()) return sts::SUCCESS;
  RV_TRY(refuse_if_keys_are_stored(man, attribute, property));
  return attribute.SaveTypeInfo(man);
}

}  // namespace rv
