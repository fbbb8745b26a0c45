/*
 * Decides which objects a relationship takes as successors and checks a changed relationship
 * against its inverse, its owners and the instances that exist. Check first finds out whether
 * there are instances, as several changes are refused only then, and goes on to the values, the
 * links and the name. LoadInfo caches the cardinality and order until InvalidateInfo drops them,
 * while SaveInfo keeps the earlier settings for comparison and so must run before the change.
 */
#include "client/objects/schema/relationship.h"

#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"

namespace rv {
namespace {

// Whether the class or one of its superclasses is among `classes`.
bool is_covered(const RvClass& cls, const RvRelationshipEntry& classes) {
  // Cover passes down the hierarchy only: if Person is listed, its subclass Employee is covered,
  // but a superclass of Person is not.
  return classes.Contains(cls.oid()) || classes.FirstPresent(cls.all_superclasses());
}

// The first of `candidates`, RvObject aside, that `classes` does not cover; 0 when there is none.
sts_status find_uncovered(RvObjMan& man, Ids candidates, const RvObject& relationship,
                          oid_t& uncovered) {
  uncovered = 0;
  for (const oid_t candidate : candidates) {
    if (candidate == man.predefined(Predefined::kObject)) continue;
    RvClass* cls = nullptr;
    RV_TRY(load(man, candidate, cls));
    if (!is_covered(*cls, links_of(man, relationship, Predefined::kSuccessors))) {
      uncovered = candidate;
      break;
    }
  }
  return sts::SUCCESS;
}

}  // namespace

const RvRelationshipInfo& RvRS::LoadInfo(RvObjMan& man) {
  if (!info_) {
    const RvValue& cardinality = value_of(man, *this, Predefined::kCardinality);
    // A missing maximum becomes -1, which the cast turns into 0xFFFFFFFF, the value of kUnbounded.
    // A stored pair of 1 and -1 thus means at least one successor and no upper limit.
    info_ = RvRelationshipInfo{
        .preserve_order = value_of(man, *this, Predefined::kPreserveOrder).AsBoolean(),
        .minimum = static_cast<uint32_t>(cardinality.IntegerAt(0).value_or(0)),
        .maximum = static_cast<uint32_t>(cardinality.IntegerAt(1).value_or(-1))};
  }
  return *info_;
}

void RvRS::SaveInfo(RvObjMan& man) {
  // Later calls change nothing, so after 0..5 is set to 0..3 and then to 0..4, the commit still
  // compares with 0..5.
  if (!saved_info_) saved_info_ = LoadInfo(man);
}

oid_t RvRS::GetInverse(const RvObjMan& man) const {
  return links_of(man, *this, Predefined::kInverseRelationship).first();
}

bool RvRS::IsUniversal(const RvObjMan& man) const {
  const RvRelationshipEntry& classes = links_of(man, *this, Predefined::kSuccessors);
  return classes.count() == 0 || classes.Contains(man.predefined(Predefined::kObject));
}

bool RvRS::AcceptsClass(RvObjMan& man, RvClass& cls) {
  return IsUniversal(man) || is_covered(cls, links_of(man, *this, Predefined::kSuccessors));
}

sts_status RvRS::CheckSuccessors(RvObjMan& man, RvObject& object) {
  if (!IsUniversal(man)) RV_TRY(CheckClassesOfNewSuccessors(man, object));

  const RvRelationshipInfo info = LoadInfo(man);
  // With no limits set every count passes, so the object's links need not be loaded.
  if (info.minimum == 0 && info.maximum == RvRelationshipInfo::kUnbounded) return sts::SUCCESS;
  if (!object.has_relationships_loaded()) {
    RvUserObject* loaded = nullptr;
    RV_TRY(man.LoadObjectRelationships(object.oid(), loaded));
  }
  const uint32_t count = object.relationships().Find(oid()).count();
  if (count >= info.minimum && count <= info.maximum) return sts::SUCCESS;
  return man.Fail(sts::INVALSUCCSNB, count, Describe(man), object.Describe(man));
}

sts_status RvRS::CheckClassesOfNewSuccessors(RvObjMan& man, const RvObject& object) {
  const RvRelationshipEntry& entry = object.relationships().Find(oid());
  // Additions already sent to the server are gathered along with those still pending. For a
  // reloaded object all its present successors are checked instead of just the pending ones.
  RvOidArray successors(entry.added_and_sent());
  successors.Append(object.has(ObjectFlag::kReloaded) ? entry.successors() : entry.added());
  if (successors.empty()) return sts::SUCCESS;

  // The loop dereferences the result of FindAny without a test, so every successor needs a handle
  // in the cache by then.
  RV_TRY(man.GetObjectHandles(successors));
  for (const oid_t oid : successors) {
    const RvUserObject& successor = *man.FindAny(oid);
    if (!AcceptsClass(man, successor.object_class())) {
      return man.Fail(sts::INVALSUCCESSOR, successor.Describe(man), Describe(man));
    }
  }
  return sts::SUCCESS;
}

sts_status RvRS::Check(RvObjMan& man) {
  bool has_instances = false;
  RV_TRY(man.CompleteObject(*this));
  RV_TRY(HasClassWithInstances(man, has_instances));

  RV_TRY(check_links(man, *this, Predefined::kInverseRelationship));
  const bool has_new_inverse =
      links_of(man, *this, Predefined::kInverseRelationship).is_changed_or_cleared();
  if (has_instances && has_new_inverse) {
    return man.Fail(sts::INVALRELMODIF1, describe(man, Predefined::kInverseRelationship),
                    Describe(man));
  }
  RvRS* inverse = nullptr;
  RV_TRY(load(man, GetInverse(man), inverse));
  // A relationship that is not sharable may belong to one class at most.
  if (owners(man).count() > 1 && !IsSharable(man)) {
    return man.Fail(sts::INVALRELMODIF6, Describe(man));
  }

  RV_TRY(check_new_values(man, *this));
  RV_TRY(CheckAutomatic(man, *inverse));
  // Without a saved copy neither the cardinality nor the order was about to change, so there is
  // nothing to compare.
  if (has_instances && saved_info_) RV_TRY(CheckInfoChange(man));

  RV_TRY(check_new_links(man, *this));
  if (links_of(man, *this, Predefined::kSuccessors).is_changed_or_cleared()) {
    RV_TRY(CheckSuccessorClasses(man, *inverse, has_instances));
  }
  RV_TRY(CheckAddedOwners(man, *inverse));

  if (is_new_value(man, *this, Predefined::kName)) RV_TRY(CheckName(man));
  if (has_new_inverse) RV_TRY(CheckNameAsInverse(man, *inverse));
  // The catalog is updated last, once all the checks above have passed.
  return UpdateNameCatalog(man);
}

sts_status RvRS::CheckAutomatic(RvObjMan& man, const RvRS& inverse) const {
  const auto is_automatic = [&](const RvRS& relationship) {
    return entry_of(man, relationship, Predefined::kAutomatic).value.AsBoolean();
  };
  // Only one end of a pair may be automatic. The test runs just for the end whose flag is new.
  if (is_new_value(man, *this, Predefined::kAutomatic) && is_automatic(*this) &&
      is_automatic(inverse)) {
    return man.Fail(sts::INVALRELMODIF7, inverse.Describe(man), Describe(man));
  }
  return sts::SUCCESS;
}

sts_status RvRS::CheckInfoChange(RvObjMan& man) {
  const RvRelationshipInfo info = LoadInfo(man);
  if (info.preserve_order != saved_info_->preserve_order) {
    return man.Fail(sts::INVALRELMODIF1, describe(man, Predefined::kPreserveOrder), Describe(man));
  }
  // The range may widen but not shrink, since an existing object may sit at either limit. From
  // 1..5, a change to 0..10 passes, while 2..5 and 1..4 fail. Going from unbounded to 10 fails as
  // well, because 10 is below 0xFFFFFFFF.
  if (info.minimum > saved_info_->minimum || info.maximum < saved_info_->maximum) {
    return man.Fail(sts::INVALCARDMODIF, describe(man, Predefined::kCardinality), Describe(man));
  }
  return sts::SUCCESS;
}

// Besides checking, this keeps RvObject as the successor class of a relationship that has no other.
sts_status RvRS::CheckSuccessorClasses(RvObjMan& man, const RvRS& inverse, bool has_instances) {
  // The entry is looked up at each use, so that no reference is held across the calls below that
  // change these links.
  const auto classes = [&]() -> auto& { return links_of(man, *this, Predefined::kSuccessors); };
  const oid_t any_class = man.predefined(Predefined::kObject);
  RvRS* successors = nullptr;
  RV_TRY(load(man, Predefined::kSuccessors, successors));

  // Without a class in the list any object is accepted, so existing links cannot conflict and the
  // remaining checks are skipped.
  if (classes().count() == 0) {
    if (is_predefined()) return man.Fail(sts::INVALSUCCREMOVE, Describe(man));
    const auto quiet = man.SuppressDaemons();
    return RvObject::AddSuccessor(man, *successors, any_class, RVFIRST);
  }
  if (!classes().removed().empty()) {
    RV_TRY(CheckRemovedSuccessorClasses(man, inverse, has_instances));
  }
  if (classes().added().empty()) return sts::SUCCESS;

  // When Person is added to a list that holds RvObject, RvObject has to go. If it stayed,
  // IsUniversal would remain true and Person would restrict nothing.
  if (classes().count() > 1 && classes().Contains(any_class)) {
    const auto quiet = man.SuppressDaemons();
    RV_TRY(RvObject::RemoveSuccessors(man, *successors, {&any_class, 1}));
  }
  // True when no earlier class is left. Replacing Person by Company gives one added of one, which
  // is refused if there are instances; adding Company beside Person gives one of two and passes.
  const bool all_are_new = classes().added().size() == classes().count();
  if (has_instances && all_are_new && !IsUniversal(man)) {
    return man.Fail(sts::INVALRELMODIF5, successors->Describe(man), Describe(man));
  }
  return sts::SUCCESS;
}

sts_status RvRS::CheckRemovedSuccessorClasses(RvObjMan& man, const RvRS& inverse,
                                              bool has_instances) {
  const RvOidArray removed(links_of(man, *this, Predefined::kSuccessors).removed());
  // Without instances the loop has nothing to visit, and only the check of the inverse's owners
  // below remains.
  for (const oid_t class_id : has_instances ? Ids(removed) : Ids()) {
    if (class_id == man.predefined(Predefined::kObject) || is_deleted_here(man, class_id)) continue;
    RvClass* cls = nullptr;
    RV_TRY(load(man, class_id, cls));
    // A removed class may still be covered by a superclass: Employee can go while Person stays in
    // the list.
    if (AcceptsClass(man, *cls)) continue;
    bool may_be_linked = false;
    RV_TRY(cls->HasInstances(man, may_be_linked));
    if (may_be_linked) {
      return man.Fail(sts::INVALRELMODIF2, cls->Describe(man),
                      describe(man, Predefined::kSuccessors), Describe(man));
    }
  }

  oid_t stranded = 0;
  // The classes that declare the inverse are the ones this relationship leads to, so each must
  // still be covered, whether or not it has instances.
  RV_TRY(find_uncovered(man, inverse.owners(man).successors(), *this, stranded));
  if (stranded == 0) return sts::SUCCESS;
  const std::string cls = describe(man, stranded);
  return man.Fail(sts::INVALRELMODIF3, cls, Describe(man), cls, Describe(man));
}

sts_status RvRS::CheckAddedOwners(RvObjMan& man, const RvRS& inverse) const {
  if (inverse.IsUniversal(man)) return sts::SUCCESS;
  oid_t refused = 0;
  // The same rule seen from the other end: a class that newly declares this relationship becomes a
  // source of links, so the inverse must accept it as a successor class.
  RV_TRY(find_uncovered(man, owners(man).added(), inverse, refused));
  if (refused == 0) return sts::SUCCESS;
  return man.Fail(sts::INVALRELMODIF4, Describe(man), describe(man, refused));
}

// Every class that the inverse leads to can use this relationship by its name.
sts_status RvRS::CheckNameAsInverse(RvObjMan& man, const RvRS& inverse) const {
  if (inverse.owners(man).count() == 0) return sts::SUCCESS;
  const RvOidArray classes(links_of(man, inverse, Predefined::kSuccessors).successors());
  // An empty list stands for any object, so the name is checked in RvObject.
  if (classes.empty()) return CheckNameInClass(man, man.predefined(Predefined::kObject));
  for (const oid_t cls : classes) RV_TRY(CheckNameInClass(man, cls));
  return sts::SUCCESS;
}

}  // namespace rv
