// What a class descriptor answers about the schema.

#include "client/objects/schema/class.h"

#include "client/objects/schema/attribute.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/relationship.h"

namespace rv {
namespace {

// Appends the successors that the class and then each of its superclasses has by a relationship.
sts_status append_inherited_links(RvObjMan& man, const RvClass& cls, Predefined relationship,
                                  RvOidArray& links) {
  // Adds to whatever the array already holds, so callers pass a new or cleared one.
  links.Append(links_of(man, cls, relationship).successors());
  for (const oid_t oid : cls.all_superclasses()) {
    RvClass* superclass = nullptr;
    RV_TRY(load(man, oid, superclass));
    links.Append(links_of(man, *superclass, relationship).successors());
  }
  return sts::SUCCESS;
}

}  // namespace

// Needs the superclass set, which IsKindOf reads. The first answer is final, because a later call
// returns at once; a class classified too early could stay kUserClass.
void RvClass::Classify(const RvObjMan& man) {
  if (kind_ != RvObjectKind::kUnclassified) return;
  kind_ = RvObjectKind::kUserClass;
  for (uint32_t slot = 0; slot < kNumMetaClasses; ++slot) {
    const auto kind = static_cast<RvObjectKind>(slot);
    // The first matching slot wins, so the order of the kinds matters to a class that matches
    // several. When none matches, the kUserClass stored above remains.
    if (kind != RvObjectKind::kObject && IsKindOf(man.predefined(meta_class_of(kind)))) {
      kind_ = kind;
      return;
    }
  }
}

sts_status RvClass::OnFullyLoaded(RvObjMan& man) {
  // The sets come first because the name catalogs are built from them.
  RV_TRY(ComputeSets(man));
  RV_TRY(RvNamedObject::OnFullyLoaded(man));
  // The load of a whole schema builds the catalogs once it has all the properties.
  return man.is_loading_schema() ? sts::SUCCESS : BuildNameCatalogs(man);
}

sts_status RvClass::GetAllSubclasses(RvObjMan& man, RvOidArray& subclasses) {
  if (subclasses_) {
    subclasses = *subclasses_;
    return sts::SUCCESS;
  }
  Reachable<RvClass> below;
  RV_TRY(below.Walk(man, *this, Predefined::kSubclasses));
  subclasses = below.ids();
  // Reached only after a complete walk, so a failed load never leaves a partial list to be
  // answered from later.
  if (!man.in_definition_mode()) subclasses_ = subclasses;
  return sts::SUCCESS;
}

sts_status RvClass::GetSubclassesAndSelf(RvObjMan& man, RvOidArray& classes) {
  RV_TRY(GetAllSubclasses(man, classes));
  classes.Append(oid());
  return sts::SUCCESS;
}

sts_status RvClass::GetAllSuccessorOfRelationships(RvObjMan& man, RvOidArray& relationships) const {
  // Gathered apart from the result, so a failed load leaves the caller's array as it was. Union
  // then drops a relationship that both the class and a superclass list.
  RvOidArray with_repeats;
  RV_TRY(append_inherited_links(man, *this, Predefined::kSuccessorOf, with_repeats));
  relationships.clear();
  relationships.Union(with_repeats);
  return sts::SUCCESS;
}

sts_status RvClass::GetAllInverseRelationships(RvObjMan& man, RvOidArray& relationships) {
  if (inverse_relationships_) {
    relationships = *inverse_relationships_;
    return sts::SUCCESS;
  }
  RvOidArray incoming;
  RV_TRY(GetAllSuccessorOfRelationships(man, incoming));
  relationships.clear();
  for (const oid_t oid : incoming) {
    RvRS* relationship = nullptr;
    RV_TRY(load(man, oid, relationship));
    // A relationship that accepts this class leads to it from elsewhere, and its inverse leads
    // back out. If the incoming ones have the inverses 0, 20 and 21 and the class itself has 20,
    // the result is just 21: 0 means no inverse, and 20 is already the class's own.
    const oid_t inverse = relationship->GetInverse(man);
    if (inverse != 0 && !all_relationships().Contains(inverse)) relationships.AddUnique(inverse);
  }
  if (!man.in_definition_mode()) inverse_relationships_ = relationships;
  return sts::SUCCESS;
}

sts_status RvClass::GetAllEntryPointDictionaries(RvObjMan& man, RvOidArray& dictionaries) const {
  dictionaries.clear();
  for (const oid_t oid : all_attributes()) {
    RvAT* attribute = nullptr;
    RV_TRY(man.GetSchemaObject(oid, attribute));
    const oid_t dictionary = links_of(man, *attribute, Predefined::kEntryPoint).first();
    // An attribute without a dictionary gives 0 and adds nothing.
    if (dictionary != 0) dictionaries.AddUnique(dictionary);
  }
  return sts::SUCCESS;
}

sts_status RvClass::GetAllMethods(RvObjMan& man, RvOidArray& methods) const {
  methods.clear();
  return append_inherited_links(man, *this, Predefined::kMethods, methods);
}

sts_status RvClass::BuildNameCatalogs(RvObjMan& man) {
  RV_TRY(EnterPropertyNames(man, RvObjectKind::kAttribute));
  RV_TRY(EnterPropertyNames(man, RvObjectKind::kRelationship));

  RvOidArray usable;
  // For a predefined class the inverse relationships are not gathered, so the flag below rests on
  // all_relationships alone.
  if (predefined_slot() == Predefined::kNone) RV_TRY(GetAllInverseRelationships(man, usable));
  usable.Append(all_relationships());
  // Starts from true again, so that a rebuild can lift an earlier false. Minimum cardinalities of
  // 0, 0 and 1 make it false.
  all_relationships_optional_ = true;
  for (const oid_t oid : usable) {
    RvRS* relationship = nullptr;
    RV_TRY(load(man, oid, relationship));
    if (relationship->LoadInfo(man).minimum > 0) all_relationships_optional_ = false;
  }
  // Set last, so a failure on the way does not mark the catalogs as built.
  has_name_catalogs_ = true;
  return sts::SUCCESS;
}

sts_status RvClass::GetAttributeByName(RvObjMan& man, const char* name, RvAT*& attribute) {
  if (name == nullptr) return man.Fail(sts::NOSUCHATT, "");
  if (const oid_t oid = attribute_set_.names.Find(name)) return man.GetSchemaObject(oid, attribute);
  RvAT* foreign = nullptr;
  // Looked up only to choose the error. If the lookup by name fails, its status is returned; if it
  // succeeds, the attribute exists but is not one of this class, which is NOSUCHCLASSATT.
  RV_TRY(man.FindSchemaObjectByName(name, foreign));
  return man.Fail(sts::NOSUCHCLASSATT, name, Describe(man));
}

// Unlike GetAttributeByName, this reports NOSUCHCLASSATT for any name that the class lacks,
// without looking further, and leaves 0 in the result.
sts_status RvClass::GetAttributeOidByName(RvObjMan& man, const char* name, oid_t& attribute) {
  if (name == nullptr) return man.Fail(sts::NOSUCHATT, "");
  attribute = attribute_set_.names.Find(name);
  return attribute != 0 ? sts::SUCCESS : man.Fail(sts::NOSUCHCLASSATT, name, Describe(man));
}

sts_status RvClass::GetRelationshipByName(RvObjMan& man, const char* name, RvRS*& relationship) {
  oid_t oid = 0;
  bool is_inverse = false;
  RV_TRY(GetRelationshipOidByName(man, name, oid, is_inverse));
  return man.GetSchemaObject(oid, relationship);
}

// Tries the class's own relationships first, then the inverse names found by earlier calls, and
// only then the search, which may load schema objects. An own relationship therefore hides an
// inverse one of the same name.
sts_status RvClass::GetRelationshipOidByName(RvObjMan& man, const char* name, oid_t& relationship,
                                             bool& is_inverse) {
  is_inverse = false;
  if (name == nullptr) return man.Fail(sts::NULLPOINTER);
  RV_TRY(man.CheckSchemaNameSize(name));
  relationship = relationship_set_.names.Find(name);
  if (relationship != 0) return sts::SUCCESS;

  relationship = inverse_names_.Find(name);
  if (relationship == 0) {
    // No object has the id 0, so nothing is excluded.
    const sts_status status = FindRelationshipByInverse(man, /*excluded=*/0, name, relationship);
    if (status == sts::NOSUCHCLASSREL) return man.Fail(status, name, Describe(man));
    if (status == sts::NOSUCHREL) return man.Fail(status, name);
    RV_TRY(status);
    // A remembered name is not checked again, so it is kept only while the schema cannot change
    // under it.
    if (!man.in_definition_mode()) inverse_names_.Set(name, relationship);
  }
  is_inverse = true;
  return sts::SUCCESS;
}

sts_status RvClass::FindRelationshipByInverse(RvObjMan& man, oid_t excluded, std::string_view name,
                                              oid_t& relationship) {
  RvOidArray inverses;
  RV_TRY(GetAllInverseRelationships(man, inverses));
  RvRS* candidate = nullptr;
  for (const oid_t oid : inverses) {
    RV_TRY(load(man, oid, candidate));
    if (oid != excluded && equal_ignoring_case(candidate->GetName(man), name)) {
      relationship = oid;
      return sts::SUCCESS;
    }
  }

  // A relationship without successor classes accepts every class, and no class lists it.
  const oid_t named = man.name_catalog(RvRS::kKind).LookupName(kRootNamespace, name);
  // Unknown, withdrawn and ambiguous names all end here, since none of those answers is an id that
  // can be loaded.
  if (!RvNameCatalog::IsObject(named) || named == excluded) return sts::NOSUCHCLASSREL;
  RV_TRY(load(man, named, candidate));
  if (candidate->GetInverse(man) == 0) return sts::NOSUCHREL;
  RvRS* inverse = nullptr;
  RV_TRY(load(man, candidate->GetInverse(man), inverse));
  // Whether the named relationship starts from this class is asked of its inverse: the class must
  // be an acceptable successor there.
  if (!inverse->AcceptsClass(man, *this)) return sts::NOSUCHCLASSREL;
  relationship = named;
  return sts::SUCCESS;
}

sts_status RvClass::GetAttributeFromDictionary(RvObjMan& man, oid_t dictionary,
                                               oid_t& attribute) const {
  // Cleared first, so that each failure below leaves 0 in the result.
  attribute = 0;
  RvUserObject* object = nullptr;
  RV_TRY(man.GetSchemaObject(dictionary, RvObjectKind::kEntryPointDictionary, sts::NOSUCHEPDICT,
                             object));
  const oid_t indexed = links_of(man, *object, Predefined::kEntryPointOf).first();
  // The dictionary may index an attribute of an unrelated class; only own and inherited attributes
  // count.
  if (!all_attributes().Contains(indexed)) return sts::NOSUCHATT;
  attribute = indexed;
  return sts::SUCCESS;
}

}  // namespace rv
