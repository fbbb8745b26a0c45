// What an application's change must pass before it is made. The order of the checks decides which
// of several faults is reported.
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/user/schema_mode_rule.h"
#include "client/objects/user/user_object.h"

namespace rv {
namespace {

// Fails with `status`, naming an object that may not be cached and may not even exist.
sts_status fail_naming(RvObjMan& man, sts_status status, oid_t id) {
  RvUserObject* object = nullptr;
  // Id 0 is not looked up at all. Like an id whose object is missing or deleted, it is reported as
  // a number, since there is nothing to describe.
  const sts_status found = id == 0 ? sts::OBJECTNOTFOUND : man.GetObjectHandle(id, object);
  if (succeeded(found)) return man.Fail(status, object->Describe(man));
  // Any other failure may have ended the transaction, and must not be hidden.
  if (found != sts::OBJECTNOTFOUND && found != sts::OBJECTDELETED) return found;
  return man.Fail(status, oid_text(id));
}

sts_status require_where(RvObjMan& man, RvWhere where) {
  // Relies on RVFIRST and RVAPPEND being the lowest and highest of the places.
  return where >= RVFIRST && where <= RVAPPEND ? sts::SUCCESS : man.Fail(sts::INVALWHERE);
}

sts_status require_distinct(RvObjMan& man, Ids ids) {
  // The checks against the entry look at each id by itself: a list of 8 and 8 would pass
  // require_no_successors when 8 is not linked yet, and would then be inserted twice.
  const std::optional<oid_t> repeated = FindDuplicate(ids);
  return repeated ? man.Fail(sts::UNEXPECTEDDUPLICATES, oid_text(*repeated)) : sts::SUCCESS;
}

sts_status require_successors(RvObjMan& man, const RvRelationshipEntry& entry, Ids ids) {
  const std::optional<oid_t> absent = entry.FirstAbsent(ids);
  // Tests whether there is an id, not whether it is nonzero, so an absent id of 0 is refused as
  // well.
  return absent ? fail_naming(man, sts::NOSUCHSUCC, *absent) : sts::SUCCESS;
}

sts_status require_no_successors(RvObjMan& man, const RvRelationshipEntry& entry, Ids ids) {
  const std::optional<oid_t> present = entry.FirstPresent(ids);
  return present ? fail_naming(man, sts::ALREADYSUCC, *present) : sts::SUCCESS;
}

}  // namespace

sts_status RvUserObject::RequireChangeable(RvObjMan& man, const RvAT& attribute) const {
  // A frozen object is reported as frozen even if its class lacks the property too.
  RV_TRY(RequireNotFrozen(man));
  return RequireAttributeOfClass(man, attribute);
}

sts_status RvUserObject::RequireChangeable(RvObjMan& man, const RvRS& relationship) const {
  RV_TRY(RequireNotFrozen(man));
  return RequireRelationshipOfClass(man, relationship);
}

sts_status RvUserObject::RequireValidValue(RvObjMan& man, const RvAT& attribute,
                                           const RvApplicationValue& value) const {
  // The type comes first because CheckValue needs it. The object itself is not examined here, only
  // the value.
  const RvValueType* type = RvValueType::Find(value.type);
  if (!type) return man.Fail(sts::INVALTYPE, value.type);
  // Accepts single values, rank 0, and lists, rank 1. A rank of 2 fails, with 2 and the limit 1 in
  // the message.
  if (value.rank > 1) return man.Fail(sts::INVALRANK, value.rank, 1);
  const sts_status status = value.CheckValue(*type);
  // INVALDIM is held back for the next test, which reports it with the attribute, the object and
  // the limit. A list with a count of 0 ends there too, even if CheckValue accepted it.
  if (failed(status) && status != sts::INVALDIM) return man.Fail(status);
  if (failed(status) || (value.rank == 1 && value.count == 0)) {
    return man.Fail(sts::INVALDIM, attribute.Describe(man), Describe(man), kMaxElements);
  }
  return sts::SUCCESS;
}

sts_status RvUserObject::Remove(RvObjMan& man) {
  RV_TRY(RequireNotFrozen(man));
  return under_schema_mode_rule(man, IsUserInstance(), [&] { return Delete(man); });
}

sts_status RvUserObject::SetValue(RvObjMan& man, RvAT& attribute, const RvApplicationValue& value) {
  RV_TRY(RequireValidValue(man, attribute, value));
  RV_TRY(RequireChangeable(man, attribute));
  return under_schema_mode_rule(man, IsUserInstance(), [&]() -> sts_status {
    // Copied inside the rule, so that a change refused by the checks or by the mode makes no copy.
    // RvObject::SetValue then takes `held` over and discards whichever value loses.
    RvValue held;
    RV_TRY(held.CopyIn(man, value));
    return RvObject::SetValue(man, attribute, std::move(held));
  });
}

sts_status RvUserObject::SetListElements(RvObjMan& man, RvAT& attribute, uint32_t type,
                                         const RvListRange& range) {
  const RvValueType* list_type = nullptr;
  RV_TRY(FindListType(man, type, list_type));
  RV_TRY(RequireChangeable(man, attribute));
  // Asked before the change because RvObject::SetListElements runs no daemon and records no keys.
  RV_TRY(attribute.CheckPartialListChange(man, object_class()));
  return under_schema_mode_rule(man, IsUserInstance(), [&] {
    return RvObject::SetListElements(man, attribute, *list_type, range);
  });
}

sts_status RvUserObject::RemoveValue(RvObjMan& man, RvAT& attribute) {
  RV_TRY(RequireChangeable(man, attribute));
  // The qualified name is essential here: a plain RemoveValue would call this function again
  // without end.
  return under_schema_mode_rule(man, IsUserInstance(),
                                [&] { return RvObject::RemoveValue(man, attribute); });
}

sts_status RvUserObject::AddSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor,
                                      RvWhere where, oid_t reference) {
  RV_TRY(require_where(man, where));
  RV_TRY(RequireChangeable(man, relationship));
  // The reference serves the checks only. The change looks the entry up again, since daemons may
  // move it.
  const RvRelationshipEntry& entry = relationships().Find(relationship.oid());
  RV_TRY(require_no_successors(man, entry, {&successor, 1}));
  // `reference` matters only for RVAFTER; with any other place it is not checked.
  if (where == RVAFTER) RV_TRY(require_successors(man, entry, {&reference, 1}));
  return under_schema_mode_rule(man, IsUserInstance(), [&] {
    return RvObject::AddSuccessor(man, relationship, successor, where, reference);
  });
}

sts_status RvUserObject::SetSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor,
                                      RvWhere where, oid_t reference) {
  const RvRelationshipEntry& entry = relationships().Find(relationship.oid());
  // Not linked yet, so this becomes an ordinary addition with all of its checks. With successors 3
  // and 5, setting 9 adds it, while setting 5 goes on below and moves it.
  if (!entry.Contains(successor))
    return AddSuccessor(man, relationship, successor, where, reference);
  RV_TRY(require_where(man, where));
  RV_TRY(RequireChangeable(man, relationship));
  if (where == RVAFTER) RV_TRY(require_successors(man, entry, {&reference, 1}));
  return under_schema_mode_rule(man, IsUserInstance(), [&] {
    return RvObject::SetSuccessor(man, relationship, successor, where, reference);
  });
}

sts_status RvUserObject::AddSuccessors(RvObjMan& man, RvRS& relationship, Ids successors) {
  RV_TRY(RequireChangeable(man, relationship));
  RV_TRY(require_distinct(man, successors));
  // Tests the whole list before the first link is made, so one id that is already linked refuses
  // all of them.
  RV_TRY(require_no_successors(man, relationships().Find(relationship.oid()), successors));
  return under_schema_mode_rule(man, IsUserInstance(), [&] {
    return RvObject::AddSuccessors(man, relationship, successors);
  });
}

sts_status RvUserObject::RemoveSuccessors(RvObjMan& man, RvRS& relationship, Ids successors) {
  RV_TRY(RequireChangeable(man, relationship));
  RV_TRY(require_distinct(man, successors));
  // An id that is not a successor has to be reported here, because RvObject::RemoveSuccessors
  // silently skips it.
  RV_TRY(require_successors(man, relationships().Find(relationship.oid()), successors));
  return under_schema_mode_rule(man, IsUserInstance(), [&] {
    return RvObject::RemoveSuccessors(man, relationship, successors);
  });
}

sts_status RvUserObject::RemoveAllSuccessors(RvObjMan& man, RvRS& relationship) {
  RV_TRY(RequireChangeable(man, relationship));
  // There is no check for an empty list here: RvObject::RemoveAllSuccessors fails with
  // NOSUCCESSORS itself. As that happens inside the rule, the failed call does not settle the
  // transaction's kind of modification.
  return under_schema_mode_rule(man, IsUserInstance(),
                                [&] { return RvObject::RemoveAllSuccessors(man, relationship); });
}

}  // namespace rv
