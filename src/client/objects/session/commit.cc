// Sending a transaction's changes, and committing them.
//
// Any step can fail and leave the transaction open: a lock is not granted, a key is a duplicate.
// So each step strikes from the pending work exactly what the server has taken, and running the
// whole again sends every change once.

#include <algorithm>
#include <optional>

#include "client/objects/indexes/index.h"
#include "client/objects/indexes/pending_entry_points.h"
#include "client/objects/schema/class.h"
#include "client/objects/session/appli.h"
#include "rpc/calls/oos.h"

namespace rv {
namespace {

Ids unwritten_instances(const RvClass& changed) {
  const RvExtentChanges& extent = changed.extent_changes();
  return extent.created.ids().subspan(extent.written);
}

// Whether the server says that a schema object which the changes refer to is gone.
bool is_schema_gone(sts_status status) {
  return status == sts::rvs::NOSUCHREL || status == sts::rvs::INVINDEX ||
         status == sts::rvs::NOSUCHATT || status == sts::rvs::NOSUCHCLASS;
}

}  // namespace

sts_status RvAppli::Commit(bool schema_changed, ltime& commit_time) {
  if (tid() == 0) return Fail(sts::NOTRANS);
  RV_TRY(LockSchemaObjects());
  if (!skips_checks()) RV_TRY(CheckChangedObjects());
  // When only updates are to be sent, the commit goes out behind their last chunk.
  FollowingRequest commit{.make = [&] {
    return rvs_oos_commit_ctx.queue(nullptr, tid(), recorded_schema_objects(), schema_changed,
                                    schema_time_.value_or(0), &commit_time);
  }};
  RV_TRY(MapWriteFailure(SendChanges(Purpose::kCommit, HasOnlyUpdates() ? &commit : nullptr)));
  const sts_status answer =
      commit.sent ? NoteEndOfTransaction(commit.call.status)
                  : RawRequest(rvs_oos_commit_ctx, tid(), recorded_schema_objects(), schema_changed,
                               schema_time_.value_or(0), &commit_time);
  // A denied commit has not run, as a denied send has not: the transaction stays to be aborted,
  // whether or not there were changes to send first.
  const sts_status status =
      answer == sts::rvs::OPDENIED ? answer : NoteEndOfTransaction(answer, true);
  RV_TRY(MapWriteFailure(MapServerStatus(status)));
  tid_ = 0;
  ClearTransactionState();
  return sts::SUCCESS;
}

sts_status RvAppli::FlushChanges() {
  if (tid() == 0) return Fail(sts::NOTRANS);
  RV_TRY(LockSchemaObjects());
  return MapWriteFailure(SendChanges(Purpose::kFlush));
}

sts_status RvAppli::MapWriteFailure(sts_status status) {
  if (status == sts::WAITTIME) return Fail(sts::WRITEWAITTIME);
  if (status == sts::TRANABORTED || status == sts::SCHEMATRANABORTED) tid_ = 0;
  if (is_schema_gone(status) && !in_definition_mode()) {
    AbortServerTransaction();
    return Fail(sts::SCHEMATRANABORTED);
  }
  return status;
}

sts_status RvAppli::LockSchemaObjects() {
  if (!in_definition_mode()) return sts::SUCCESS;
  std::vector<oid_t> stored;
  for (const oid_t oid : pending().class_set) {
    const RvUserObject* object = FindSchema(oid);
    if (!object || !(object->is_created() || object->is_deleted())) stored.push_back(oid);
  }
  return SendWriteLocks(stored);
}

// -- Checks

sts_status RvAppli::CheckChangedObjects() {
  RV_TRY(ReloadForgottenObjects());
  std::vector<oid_t>& unchecked = pending().unchecked;
  oid_t entries_known = 0;
  for (size_t i = 0; i < unchecked.size(); ++i) {
    RV_TRY(CheckChangedObject(unchecked[i], &entries_known));
  }
  for (const oid_t oid : UnwrittenObjects()) RV_TRY(CheckChangedObject(oid, &entries_known));

  // An object is listed again if it changes again.
  for (const oid_t oid : std::exchange(unchecked, {})) {
    if (RvUserObject* object = FindAny(oid)) object->clear(ObjectFlag::kUnchecked);
  }
  pending().forgotten.clear();
  return sts::SUCCESS;
}

sts_status RvAppli::CheckChangedObject(oid_t oid, oid_t* entries_known) {
  RvUserObject* object = FindAny(oid);
  const sts_status status = object ? object->CheckObject(*this, entries_known) : sts::SUCCESS;
  if (failed(status)) failure().invalid_object = oid;
  return status;
}

sts_status RvAppli::ReloadForgottenObjects() {
  std::vector<oid_t> oids;
  for (const oid_t oid : pending().forgotten) {
    const RvUserObject* object = FindAny(oid);
    if (!object || !object->is_deleted()) oids.push_back(oid);
  }
  // The server may have deleted some since. That fails the batch, and they go one by one.
  if (const sts_status status = LoadObjects(oids, MobReadMode::kWhole);
      status != sts::OBJECTNOTFOUND) {
    RV_TRY(status);
  }
  for (const oid_t oid : oids) {
    RvUserObject* object = nullptr;
    const sts_status status = LoadObject(oid, object);
    if (status == sts::OBJECTNOTFOUND) continue;
    RV_TRY(status);
    object->set(ObjectFlag::kReloaded);
    ListForCheck(*object);
  }
  return sts::SUCCESS;
}

// -- Sending

// Whether the update stream is all that the commit has to send first, so that the commit can go
// out behind its last chunk.
bool RvAppli::HasOnlyUpdates() {
  const RvPendingWork& work = pending();
  return !in_definition_mode() && work.extents.empty() && work.indexes.empty() &&
         work.updated_schema.empty() && work.created_schema.empty() &&
         work.deleted_schema.empty() && pending_entry_points().empty() &&
         std::ranges::all_of(work.modified, [&](oid_t oid) {
           const RvUserObject* object = FindAny(oid);
           return object && object->IsUserInstance();
         });
}

sts_status RvAppli::SendChanges(Purpose purpose, FollowingRequest* then) {
  RvPendingWork& work = pending();
  failure() = {};
  work.has_sent_changes |= !work.modified.empty() || !work.extents.empty();

  RV_TRY(SendUpdates(then));
  RV_TRY(RunCommitHooks(work.updated_schema, &RvBasicObject::OnCommitUpdated));
  RV_TRY(SendCreations(purpose));
  RV_TRY(RunCommitHooks(work.created_schema, &RvBasicObject::OnCommitCreated));
  RV_TRY(SendExtents());
  RV_TRY(pending_entry_points().SendEPChanges(*this));
  RV_TRY(RunCommitHooks(work.deleted_schema, &RvBasicObject::OnCommitDeleted));
  return FlushIndexChanges();
}

sts_status RvAppli::SendUpdates(FollowingRequest* then) {
  std::vector<oid_t>& modified = pending().modified;
  size_t taken = 0;
  const sts_status status = WriteRecords(
      RecordKind::kUpdate, modified,
      [&](oid_t oid) { return FindAny(oid)->WriteUpdateRecord(*this); }, taken, then);

  for (const oid_t oid : Ids(modified).first(taken)) {
    RvUserObject& object = *FindAny(oid);
    object.clear(ObjectFlag::kModified);
    if (object.IsUserInstance()) {
      object.SettleRelationships();
    } else if (!object.is_deleted()) {
      pending().updated_schema.push_back(oid);  // settled after its hook, which reads the changes
    }
  }
  modified.erase(modified.begin(), modified.begin() + taken);
  return status;
}

std::vector<oid_t> RvAppli::UnwrittenObjects() const {
  std::vector<oid_t> oids;
  for (const oid_t class_id : pending().extents) {
    const Ids unwritten = unwritten_instances(*FindClass(class_id));
    oids.insert(oids.end(), unwritten.begin(), unwritten.end());
  }
  return oids;
}

sts_status RvAppli::SendCreations(Purpose purpose) {
  const std::vector<oid_t> oids = UnwrittenObjects();
  size_t taken = 0;
  const sts_status status = WriteRecords(
      RecordKind::kCreate, oids, [&](oid_t oid) { return FindAny(oid)->WriteCreateRecord(*this); },
      taken);

  for (const oid_t oid : Ids(oids).first(taken)) {
    RvUserObject& object = *FindAny(oid);
    MarkStored(object);
    ++object.object_class().extent_changes().written;
    if (purpose == Purpose::kFlush) ListForCheck(object);
    if (!object.IsUserInstance()) pending().created_schema.push_back(oid);
  }
  return status;
}

sts_status RvAppli::SendExtents() {
  RV_TRY(LockDeletedInstances());
  const std::vector<oid_t> classes(pending().extents.begin(), pending().extents.end());
  size_t taken = 0;
  const sts_status status = WriteRecords(
      RecordKind::kClass, classes,
      [&](oid_t oid) { return FindClass(oid)->WriteExtentChanges(*this); }, taken);

  for (const oid_t oid : Ids(classes).first(taken)) {
    RvClass& changed = *FindClass(oid);
    changed.QueueDeletedSchemaObjects(*this);
    changed.extent_changes() = {};
    pending().extents.erase(oid);
  }
  return status;
}

// A class's record that runs out of lock wait at one of its deletions has been half applied, and
// cannot be sent again. With those locks taken first, it can only wait before it changes anything.
sts_status RvAppli::LockDeletedInstances() {
  if (lock_wait() == kWaitForever) return sts::SUCCESS;
  for (const oid_t oid : pending().extents) {
    RV_TRY(SendWriteLocks(FindClass(oid)->extent_changes().deleted.ids()));
  }
  return sts::SUCCESS;
}

sts_status RvAppli::RunCommitHooks(std::vector<oid_t>& due, CommitHook hook) {
  sts_status status = sts::SUCCESS;
  size_t done = 0;
  for (; done < due.size(); ++done) {
    RvUserObject* object = FindSchema(due[done]);
    if (!object) continue;
    if (status = (object->*hook)(*this); failed(status)) break;
    if (!object->has(ObjectFlag::kModified)) object->SettleRelationships();
  }
  due.erase(due.begin(), due.begin() + done);
  return status;
}

// An index that refuses a duplicate keeps what it has not sent, and the others go on.
sts_status RvAppli::FlushIndexChanges() {
  std::set<oid_t>& indexes = pending().indexes;
  RvIndex* refused = nullptr;
  oid_t duplicate = 0;
  for (auto next = indexes.begin(); next != indexes.end();) {
    auto* index = static_cast<RvIndex*>(FindByKind(*next, RvObjectKind::kIndex));
    const sts_status status =
        index && !index->is_deleted() ? index->SendChanges(*this) : sts::SUCCESS;
    if (status != sts::rvs::IDXKEYEXISTS) {
      RV_TRY(status);
      next = indexes.erase(next);
      continue;
    }
    if (!refused) {
      refused = index;
      duplicate = failure().invalid_object;
    }
    // A replicated transaction ends at its first duplicate.
    if (tid() == 0) break;
    ++next;
  }
  if (!refused) return sts::SUCCESS;
  failure().invalid_object = duplicate;
  return Fail(sts::INDEXKEYEXISTS, refused->GetName(*this));
}

}  // namespace rv
