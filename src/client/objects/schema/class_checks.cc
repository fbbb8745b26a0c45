// The commit check of a changed class. Stored instances are never converted, so a class that has
// some may change only in ways that leave them valid.

#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/relationship.h"

namespace rv {

sts_status RvClass::Check(RvObjMan& man) {
  RV_TRY(man.CompleteObject(*this));
  RV_TRY(CheckName(man));
  RV_TRY(UpdateNameCatalog(man));
  RV_TRY(check_new_values(man, *this));
  RV_TRY(check_new_links(man, *this));

  // The daemons save the sets before any change of properties or superclasses.
  if (!sets_are_saved_) return sts::SUCCESS;
  bool has_instances = false;
  RV_TRY(HasInstances(man, has_instances));
  if (!has_instances) return sts::SUCCESS;
  bool stored = false;
  RV_TRY(HasInstances(man, stored, /*stored_only=*/true));
  RV_TRY(CheckAttributeChanges(man, stored));
  RV_TRY(CheckRelationshipChanges(man, stored));
  return CheckSuperclassChanges(man, stored);
}

sts_status RvClass::CheckAttributeChanges(RvObjMan& man, bool stored) const {
  const RvRelationshipEntry& changes = links_of(man, *this, Predefined::kAttributes);
  RV_TRY(CheckAddedAttributes(man, changes.added(), stored));
  for (const oid_t removed : changes.removed()) {
    if (!is_deleted_here(man, removed)) RV_TRY(RequireAttribute(man, removed));
  }
  return sts::SUCCESS;
}

sts_status RvClass::CheckRelationshipChanges(RvObjMan& man, bool stored) const {
  const RvRelationshipEntry& changes = links_of(man, *this, Predefined::kRelationships);
  RV_TRY(CheckAddedRelationships(man, changes.added(), stored));
  return CheckRemovedRelationships(man, changes.removed());
}

sts_status RvClass::CheckSuperclassChanges(RvObjMan& man, bool stored) const {
  const RvRelationshipEntry& changes = links_of(man, *this, Predefined::kSuperclasses);
  RvClass* superclass = nullptr;
  for (const oid_t added : changes.added()) {
    RV_TRY(load(man, added, superclass));
    RV_TRY(CheckAddedAttributes(man, superclass->all_attributes(), stored));
    RV_TRY(CheckAddedRelationships(man, superclass->all_relationships(), stored));
  }
  for (const oid_t removed : changes.removed()) {
    // Deleting a class empties its sets.
    const bool is_gone = is_deleted_here(man, removed);
    const auto given = [&](const PropertySet& set) -> Ids { return is_gone ? set.saved : set.all; };
    superclass = man.FindClass(removed);
    if (!is_gone) RV_TRY(load(man, removed, superclass));
    for (const oid_t attribute : given(superclass->attribute_set_)) {
      RV_TRY(RequireAttribute(man, attribute));
    }
    RV_TRY(CheckRemovedRelationships(man, given(superclass->relationship_set_)));
  }
  return sts::SUCCESS;
}

sts_status RvClass::RequireAttribute(RvObjMan& man, oid_t attribute) const {
  if (all_attributes().Contains(attribute)) return sts::SUCCESS;
  return man.Fail(sts::INVALCLASSMODIF4, describe(man, attribute), Describe(man));
}

// The stored instances will read the default value.
sts_status RvClass::CheckAddedAttributes(RvObjMan& man, Ids attributes, bool stored) const {
  for (const oid_t oid : attributes) {
    if (attribute_set_.saved.Contains(oid)) continue;
    RvAT* attribute = nullptr;
    RV_TRY(load(man, oid, attribute));
    if (attribute->is_predefined()) {
      return man.Fail(sts::INVALCLASSMODIF11, attribute->Describe(man));
    }
    if (!stored) continue;
    // A null default of an attribute that is not nullable is a default that does not match.
    const sts_status status = attribute->CheckDefaultValue(man);
    if (RvIsCheckError(status) || status == sts::NONULLVALUE) {
      return man.Fail(sts::INVALCLASSMODIF2, attribute->Describe(man), Describe(man));
    }
    RV_TRY(status);
  }
  return sts::SUCCESS;
}

// The stored instances will have no successors.
sts_status RvClass::CheckAddedRelationships(RvObjMan& man, Ids relationships, bool stored) const {
  for (const oid_t oid : relationships) {
    if (relationship_set_.saved.Contains(oid)) continue;
    RvRS* relationship = nullptr;
    RV_TRY(load(man, oid, relationship));
    if (relationship->is_predefined()) {
      return man.Fail(sts::INVALCLASSMODIF11, relationship->Describe(man));
    }
    if (!stored) continue;
    if (const uint32_t minimum = relationship->LoadInfo(man).minimum; minimum != 0) {
      return man.Fail(sts::INVALCLASSMODIF5, relationship->Describe(man), minimum, Describe(man));
    }
  }
  return sts::SUCCESS;
}

// The instances must not be able to hold links by a relationship that they lose.
sts_status RvClass::CheckRemovedRelationships(RvObjMan& man, Ids relationships) const {
  for (const oid_t oid : relationships) {
    if (all_relationships().Contains(oid) || is_deleted_here(man, oid)) continue;
    RvRS* relationship = nullptr;
    RV_TRY(load(man, oid, relationship));
    bool may_hold_links = relationship->IsUniversal(man);
    for (const oid_t target : links_of(man, *relationship, Predefined::kSuccessors).successors()) {
      if (may_hold_links) break;
      RvClass* cls = nullptr;
      RV_TRY(load(man, target, cls));
      RV_TRY(cls->HasInstances(man, may_hold_links));
    }
    if (may_hold_links) {
      return man.Fail(sts::INVALCLASSMODIF4, relationship->Describe(man), Describe(man));
    }
  }
  return sts::SUCCESS;
}

}  // namespace rv
