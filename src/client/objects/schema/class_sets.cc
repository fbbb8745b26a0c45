// The members of RvClass that compute its inherited sets and keep them in step with a changing
// schema.

#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/relationship.h"

namespace rv {
namespace {

constexpr RvObjectKind kPropertyKinds[] = {RvObjectKind::kAttribute, RvObjectKind::kRelationship};

// The relationship by which a class declares properties of the kind.
Predefined declared_by(RvObjectKind kind) {
  return kind == RvObjectKind::kAttribute ? Predefined::kAttributes : Predefined::kRelationships;
}

// The successors that a class and the classes `above` it have by one relationship, without repeats.

RvOidArray inherited_first(const RvObjMan& man, const RvClass& cls, const Reachable<RvClass>& above,
                           Predefined relationship) {
  // Postorder puts a class after its own superclasses: for C below B below A, the result lists
  // what A declares, then B, then C.
  RvOidArray all;
  for (const RvClass* superclass : above.postorder()) {
    all.Union(links_of(man, *superclass, relationship).successors());
  }
  all.Union(links_of(man, cls, relationship).successors());
  return all;
}

RvOidArray own_first(const RvObjMan& man, const RvClass& cls, const Reachable<RvClass>& above,
                     Predefined relationship) {
  // The opposite order: the same C would give its own successors first, then those of B, then
  // those of A.
  RvOidArray all(links_of(man, cls, relationship).successors());
  for (const RvClass* superclass : above.preorder()) {
    all.Union(links_of(man, *superclass, relationship).successors());
  }
  return all;
}

sts_status name_of(RvObjMan& man, oid_t property, RvObjectKind kind, std::string_view& name) {
  RvUserObject* object = nullptr;
  RV_TRY(load_schema_object(man, property, kind, object));
  name = static_cast<const RvNamedObject*>(object)->GetName(man);
  return sts::SUCCESS;
}

// The class, then its subclasses.
sts_status list_family(RvObjMan& man, RvClass& cls, std::vector<RvClass*>& family) {
  Reachable<RvClass> below;
  RV_TRY(below.Walk(man, cls, Predefined::kSubclasses));
  // The walk does not yield the class it starts from, so cls is put in front by hand.
  // AfterRemoveProperties relies on it being first.
  family = {&cls};
  family.insert(family.end(), below.preorder().begin(), below.preorder().end());
  return sts::SUCCESS;
}

}  // namespace

// These read only the stored values of the superclasses, never their sets: while one class is being
// loaded others may be, and its sets are not there yet.

sts_status RvClass::ComputeSets(RvObjMan& man) {
  Reachable<RvClass> above;
  RV_TRY(above.Walk(man, *this, Predefined::kSuperclasses));
  for (const RvObjectKind kind : kPropertyKinds) {
    properties(kind).all = inherited_first(man, *this, above, declared_by(kind));
  }
  return RecomputeSuperclasses(man);
}

sts_status RvClass::RecomputeSuperclasses(RvObjMan& man) {
  Reachable<RvClass> above;
  RV_TRY(above.Walk(man, *this, Predefined::kSuperclasses));
  superclasses_ = above.ids();
  // Indexes are inherited as properties are, so both lists must be recomputed whenever a
  // superclass link here or further up changes.
  indexes_ = inherited_first(man, *this, above, Predefined::kIndexes);
  return sts::SUCCESS;
}

sts_status RvClass::RecomputeProperties(RvObjMan& man, RvObjectKind kind) {
  Reachable<RvClass> above;
  RV_TRY(above.Walk(man, *this, Predefined::kSuperclasses));
  properties(kind).all = own_first(man, *this, above, declared_by(kind));
  return EnterPropertyNames(man, kind);
}

sts_status RvClass::EnterPropertyNames(RvObjMan& man, RvObjectKind kind) {
  PropertySet& set = properties(kind);
  // The catalog is cleared first so that the names of properties that have left the set do not
  // linger. A property with an empty name stays in the set but gets no entry.
  set.names.Clear();
  for (const oid_t property : set.all) {
    std::string_view name;
    RV_TRY(name_of(man, property, kind, name));
    if (!name.empty()) set.names.Set(name, property);
  }
  return sts::SUCCESS;
}

void RvClass::SaveSets() {
  // Only the first call copies. A later one would replace the state from before the changes, which
  // Check compares against, by one that has already changed.
  if (std::exchange(sets_are_saved_, true)) return;
  attribute_set_.saved = attribute_set_.all;
  relationship_set_.saved = relationship_set_.all;
}

sts_status RvClass::MergeProperties(RvObjMan& man, RvObjectKind kind, Ids added) {
  std::vector<RvClass*> family;
  RV_TRY(list_family(man, *this, family));
  for (const oid_t property : added) {
    std::string_view name;
    RV_TRY(name_of(man, property, kind, name));
    for (RvClass* cls : family) {
      // The property joins the set before the clash test, which passes over it by its id. Without
      // a name it cannot clash, and it gets no catalog entry.
      cls->properties(kind).all.AddUnique(property);
      if (name.empty()) continue;
      oid_t other = 0;
      RV_TRY(cls->FindOtherProperty(man, kind, property, name, other));
      if (other != 0) return man.Fail(sts::MULTIDEFINEDPROP, name);
      cls->properties(kind).names.Set(name, property);
    }
  }
  return sts::SUCCESS;
}

sts_status RvClass::AfterRemoveProperties(RvObjMan& man, RvObjectKind kind) {
  // The old count still includes the removed properties. If it falls from 5 to 4, one is really
  // lost and the subclasses must follow; if it stays at 5, the removed ones still arrive through a
  // superclass, and the sets of the subclasses hold too.
  const size_t before = properties(kind).all.size();
  RV_TRY(RecomputeProperties(man, kind));
  const bool all_are_still_inherited = properties(kind).all.size() == before;
  if (all_are_still_inherited) return sts::SUCCESS;

  std::vector<RvClass*> family;
  RV_TRY(list_family(man, *this, family));
  for (RvClass* cls : std::span(family).subspan(1)) RV_TRY(cls->RecomputeProperties(man, kind));
  return sts::SUCCESS;
}

sts_status RvClass::RecomputeSuperclassesOfFamily(RvObjMan& man) {
  std::vector<RvClass*> family;
  RV_TRY(list_family(man, *this, family));
  for (RvClass* cls : family) RV_TRY(cls->RecomputeSuperclasses(man));
  return sts::SUCCESS;
}

sts_status RvClass::AddSuperclasses(RvObjMan& man, Ids added) {
  // The superclass lists of the whole family come first. MergeProperties then passes down all that
  // the new superclass has, inherited properties included, and fails if a name is taken.
  RV_TRY(RecomputeSuperclassesOfFamily(man));
  for (const oid_t oid : added) {
    RvClass* superclass = nullptr;
    RV_TRY(load(man, oid, superclass));
    for (const RvObjectKind kind : kPropertyKinds) {
      RV_TRY(MergeProperties(man, kind, superclass->properties(kind).all));
    }
  }
  return sts::SUCCESS;
}

sts_status RvClass::AfterRemoveSuperclasses(RvObjMan& man) {
  std::vector<RvClass*> family;
  RV_TRY(list_family(man, *this, family));
  // The order within the family does not matter: each class is computed from the declared links,
  // not from the sets of another class.
  for (RvClass* cls : family) {
    RV_TRY(cls->RecomputeSuperclasses(man));
    for (const RvObjectKind kind : kPropertyKinds) RV_TRY(cls->RecomputeProperties(man, kind));
  }
  return sts::SUCCESS;
}

sts_status RvClass::ApplyDefaultSuperclass(RvObjMan& man) {
  if (is_predefined()) return sts::SUCCESS;
  RvRS* relationship = nullptr;
  RV_TRY(load(man, Predefined::kSuperclasses, relationship));
  const oid_t root = man.predefined(Predefined::kObject);
  // The rule kept here is that the root is a direct superclass only where there is no other. A
  // class with none gets the root, one with the root and another loses the root, and so does a
  // class that is being deleted.
  const RvRelationshipEntry& direct = links_of(man, *this, Predefined::kSuperclasses);

  const auto quiet = man.SuppressDaemons();
  if (direct.count() == 0 && !is_being_deleted()) {
    RV_TRY(RvObject::AddSuccessor(man, *relationship, root, RVFIRST));
  } else if (direct.Contains(root) && (direct.count() > 1 || is_being_deleted())) {
    RV_TRY(RvObject::RemoveSuccessors(man, *relationship, {&root, 1}));
  } else {
    return sts::SUCCESS;
  }
  // The link was changed with the daemons suppressed, so the lists of the family are refreshed by
  // hand.
  return RecomputeSuperclassesOfFamily(man);
}

// Reads the names rather than the catalog: a class that was loaded after the change has only one
// of two namesakes there.
sts_status RvClass::FindOtherProperty(RvObjMan& man, RvObjectKind kind, oid_t property,
                                      std::string_view name, oid_t& other) {
  // The result is written only on a match, so callers set it to 0 beforehand. Names are compared
  // without regard to case, and the property itself is skipped.
  for (const oid_t candidate : properties(kind).all) {
    std::string_view candidate_name;
    RV_TRY(name_of(man, candidate, kind, candidate_name));
    if (candidate != property && equal_ignoring_case(candidate_name, name)) other = candidate;
  }
  return sts::SUCCESS;
}

sts_status RvClass::FindNameClash(RvObjMan& man, oid_t property, std::string_view name,
                                  oid_t& other) {
  other = 0;
  std::vector<RvClass*> family;
  RV_TRY(list_family(man, *this, family));
  for (RvClass* cls : family) {
    for (const RvObjectKind kind : kPropertyKinds) {
      RV_TRY(cls->FindOtherProperty(man, kind, property, name, other));
    }
    if (other != 0) break;
    // Success means that this lookup found a clash, and the search ends there. The two not-found
    // codes lead on to the next class; any other status is an error for the caller.
    const sts_status status = cls->FindRelationshipByInverse(man, property, name, other);
    if (status != sts::NOSUCHREL && status != sts::NOSUCHCLASSREL) return status;
  }
  return sts::SUCCESS;
}

sts_status RvClass::FindProperty(RvObjMan& man, std::string_view name, oid_t& property) {
  property = 0;
  for (const RvObjectKind kind : kPropertyKinds) {
    // No property has the id 0, so passing it means that no candidate is skipped.
    RV_TRY(FindOtherProperty(man, kind, 0, name, property));
  }
  return sts::SUCCESS;
}

sts_status RvClass::RenameProperty(RvObjMan& man, RvObjectKind kind, oid_t property,
                                   std::string_view old_name, std::string_view new_name) {
  std::vector<RvClass*> family;
  RV_TRY(list_family(man, *this, family));
  for (RvClass* cls : family) {
    RvCatalog& names = cls->properties(kind).names;
    names.Erase(old_name, property);
    // An empty new name leaves the property without an entry, as in EnterPropertyNames. The id
    // sets need no change, since the property keeps its id.
    if (!new_name.empty()) names.Set(new_name, property);
  }
  return sts::SUCCESS;
}

}  // namespace rv
