// Changing an object's successors, and with them the other end of each link.
#include <algorithm>

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/user/user_object.h"

namespace rv {
namespace {

// Every one of `ids` is cached.
sts_status require_none_frozen(RvObjMan& man, Ids ids) {
  for (const oid_t id : ids) RV_TRY(man.FindAny(id)->RequireNotFrozen(man));
  return sts::SUCCESS;
}

}  // namespace

// One change of one object's successors by one relationship, between its two daemons. While it
// lasts the daemons can see which successors it is about.
class RvObject::SuccessorOperation {
 public:
  // Daemons can start another operation on the same entry, so the ids of the operation already
  // under way are kept here and put back by the destructor.
  SuccessorOperation(RvObjMan& man, RvObject& object, RvRS& relationship, Ids successors)
      : man_(man),
        object_(object),
        relationship_(relationship),
        enclosing_(entry().operation_successors()) {
    entry().set_operation_successors(successors);
  }
  // Runs on early returns too, so a failed step never leaves its ids behind in the entry.
  ~SuccessorOperation() { entry().set_operation_successors(enclosing_); }

  // A copy would restore the enclosing ids a second time, possibly while the original is still at
  // work.
  SuccessorOperation(const SuccessorOperation&) = delete;
  SuccessorOperation& operator=(const SuccessorOperation&) = delete;

  // Found anew each time, because the other end of a link, or a daemon, may have moved it.
  RvRelationshipEntry& entry() {
    return object_.relationships().FindOrAppend(relationship_.oid(),
                                                object_.has_relationships_loaded());
  }

  // The daemon runs before anything is marked, so if it refuses, this operation has not yet
  // touched the entry's contents. Callers change the entry only after this succeeds.
  sts_status Begin(DaemonEvent event) {
    RV_TRY(relationship_.RunDaemon(man_, event, object_));
    entry().MarkChanged(relationship_.LoadInfo(man_).preserve_order);
    object_.MarkChanged(man_, ObjectFlag::kRelationshipsChanged);
    return sts::SUCCESS;
  }

  sts_status End(DaemonEvent event) {
    // Tidied first, so that the daemon meets the entry in its final form. The operation's ids are
    // still set at this point, because the destructor runs later.
    entry().ClearIfEmpty();
    return relationship_.RunDaemon(man_, event, object_);
  }

  // A successor that was taken away and is given back goes to its new place. Without the whole list
  // an ordered entry would only cancel the removal, and the server would keep the old place.
  sts_status PrepareToGiveBack(oid_t id) {
    const RvRelationshipEntry& current = entry();
    // For example, with 7 among the removed ids of an incomplete, ordered entry, the list is
    // loaded before 7 is inserted again. `current` is not used after that load, which may change
    // the entry.
    if (current.is_complete() || !relationship_.LoadInfo(man_).preserve_order ||
        std::ranges::find(current.removed(), id) == current.removed().end()) {
      return sts::SUCCESS;
    }
    RvUserObject* loaded = nullptr;
    return man_.LoadObjectRelationships(object_.oid(), loaded);
  }

  // A link from an object to itself, by a relationship that is its own inverse, has one end only.
  bool HasOtherEnd(oid_t successor, const RvRS& inverse) const {
    // An object 5 linked to itself still has two ends when the inverse is a different
    // relationship: both entries then belong to 5. Descriptors are compared by address.
    return successor != object_.oid() || &inverse != &relationship_;
  }

 private:
  RvObjMan& man_;
  RvObject& object_;
  RvRS& relationship_;
  // Must stay the last member: its initializer calls entry(), which already needs `object_` and
  // `relationship_`.
  Ids enclosing_;
};

sts_status RvObject::RequireNotFrozen(RvObjMan& man) const {
  return is_frozen() ? man.Fail(sts::FROZENOBJECT, Describe(man)) : sts::SUCCESS;
}

sts_status RvObject::LoadInverse(RvObjMan& man, RvRS& relationship, RvRS*& inverse) {
  const oid_t id = relationship.GetInverse(man);
  // An id of 0 is treated like an id that leads to no object, so both end as INVALREL. Success and
  // other failures are returned unchanged.
  const sts_status status = id == 0 ? sts::OBJECTNOTFOUND : man.GetSchemaObject(id, inverse);
  if (status != sts::OBJECTNOTFOUND) return status;
  return man.Fail(sts::INVALREL, relationship.Describe(man));
}

sts_status RvObject::CheckLinkable(RvObjMan& man, RvRS& relationship, Ids successors,
                                   RvRS*& inverse) {
  RV_TRY(LoadInverse(man, relationship, inverse));
  // Has to precede the frozen check, which dereferences what the cache finds for each id.
  RV_TRY(man.GetObjectHandles(successors));
  return require_none_frozen(man, successors);
}

sts_status RvObject::CheckChangeable(RvObjMan& man, RvRS& relationship) {
  RvRS* inverse = nullptr;
  RV_TRY(LoadInverse(man, relationship, inverse));
  const RvOidArray successors(relationships().Find(relationship.oid()).successors());
  // Reads the successors whole, not just their handles, so that a failure to read them comes
  // before any link is changed.
  RV_TRY(man.LoadObjects(successors, MobReadMode::kWhole));
  return require_none_frozen(man, successors);
}

sts_status RvObject::AddSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor, RvWhere where,
                                  oid_t reference) {
  return InsertSuccessors(man, relationship, {&successor, 1}, where, reference);
}

sts_status RvObject::AddSuccessors(RvObjMan& man, RvRS& relationship, Ids successors) {
  return InsertSuccessors(man, relationship, successors, RVAPPEND, 0);
}

// This object's daemons run once for the whole list, those of the other ends once per link. Adding
// 4 and 9 runs: before-add here, before and after on 4, before and after on 9, after-add here. A
// failure returns at once, without the closing daemon.
sts_status RvObject::InsertSuccessors(RvObjMan& man, RvRS& relationship, Ids successors,
                                      RvWhere where, oid_t reference) {
  RvRS* inverse = nullptr;
  RV_TRY(CheckLinkable(man, relationship, successors, inverse));
  SuccessorOperation operation(man, *this, relationship, successors);
  RV_TRY(operation.Begin(DaemonEvent::kBeforeAdd));
  for (const oid_t id : successors) {
    RV_TRY(operation.PrepareToGiveBack(id));
    operation.entry().InsertPending(id, where, reference);
    if (operation.HasOtherEnd(id, *inverse))
      RV_TRY(man.FindAny(id)->AddInverse(man, *inverse, oid()));
  }
  return operation.End(DaemonEvent::kAfterAdd);
}

// Makes only this object's half of the link and never calls back to the predecessor, which is what
// ends the exchange. The caller has already checked that this object is cached and not frozen.
sts_status RvObject::AddInverse(RvObjMan& man, RvRS& inverse, oid_t predecessor) {
  SuccessorOperation operation(man, *this, inverse, {&predecessor, 1});
  RV_TRY(operation.Begin(DaemonEvent::kBeforeAdd));
  RV_TRY(operation.PrepareToGiveBack(predecessor));
  operation.entry().AddPending(predecessor);
  return operation.End(DaemonEvent::kAfterAdd);
}

sts_status RvObject::SetSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor, RvWhere where,
                                  oid_t reference) {
  RvRS* inverse = nullptr;
  RV_TRY(CheckLinkable(man, relationship, {&successor, 1}, inverse));
  SuccessorOperation operation(man, *this, relationship, {&successor, 1});
  RV_TRY(operation.Begin(DaemonEvent::kBeforeAdd));
  // The link itself exists already and only its place in this list changes, so the other end is
  // not visited. The daemons are nevertheless those of an addition.
  operation.entry().Move(successor, where, reference);
  return operation.End(DaemonEvent::kAfterAdd);
}

sts_status RvObject::RemoveSuccessors(RvObjMan& man, RvRS& relationship, Ids successors) {
  RvRS* inverse = nullptr;
  RV_TRY(CheckLinkable(man, relationship, successors, inverse));
  SuccessorOperation operation(man, *this, relationship, successors);
  RV_TRY(operation.Begin(DaemonEvent::kBeforeRemove));
  for (const oid_t id : successors) {
    // A daemon of an earlier link may have removed this one.
    if (!operation.entry().Contains(id)) continue;
    // This half goes before the other end's daemons run. If one of them removes the same link
    // again from here, the Contains test above passes over it.
    operation.entry().RemovePending(id);
    if (operation.HasOtherEnd(id, *inverse)) {
      RV_TRY(man.FindAny(id)->RemoveInverse(man, *inverse, oid()));
    }
  }
  return operation.End(DaemonEvent::kAfterRemove);
}

sts_status RvObject::RemoveInverse(RvObjMan& man, RvRS& inverse, oid_t predecessor) {
  SuccessorOperation operation(man, *this, inverse, {&predecessor, 1});
  RV_TRY(operation.Begin(DaemonEvent::kBeforeRemove));
  operation.entry().RemovePending(predecessor);
  return operation.End(DaemonEvent::kAfterRemove);
}

sts_status RvObject::RemoveAllSuccessors(RvObjMan& man, RvRS& relationship) {
  // A copy, because RemoveSuccessors shrinks the entry's own list while it walks the ids it was
  // given.
  const RvOidArray successors(relationships().Find(relationship.oid()).successors());
  if (successors.empty()) {
    return man.Fail(sts::NOSUCCESSORS, Describe(man), relationship.Describe(man));
  }
  RV_TRY(CheckChangeable(man, relationship));
  return RemoveSuccessors(man, relationship, successors);
}

template <class Action>
sts_status RvObject::ForEachLinkedRelationship(RvObjMan& man, Action action) {
  // Goes by index and reads the size anew each round, since daemons run by `action` may add
  // entries and move them. `entry` is therefore not touched once `action` has run.
  for (size_t i = 0; i < relationships().size(); ++i) {
    const RvRelationshipEntry& entry = relationships()[i];
    if (entry.count() == 0 || entry.state() == SuccessorState::kUnavailable) continue;
    RvRS* relationship = nullptr;
    RV_TRY(man.GetSchemaObject(entry.relationship(), relationship));
    RV_TRY(action(*relationship));
  }
  return sts::SUCCESS;
}

sts_status RvObject::PrepareSuccessorsForDeletion(RvObjMan& man) {
  // Covers all relationships before DeleteSuccessors starts, so a frozen successor in the last one
  // stops the deletion while every link is still in place.
  return ForEachLinkedRelationship(
      man, [&](RvRS& relationship) { return CheckChangeable(man, relationship); });
}

sts_status RvObject::DeleteSuccessors(RvObjMan& man) {
  return ForEachLinkedRelationship(man, [&](RvRS& relationship) {
    // Taken only when this relationship's turn comes, because daemons of the earlier ones may have
    // changed the list.
    const RvOidArray successors(relationships().Find(relationship.oid()).successors());
    return RemoveSuccessors(man, relationship, successors);
  });
}

}  // namespace rv
