/*
 * Grants and releases object locks that live in two places: the writer is an entry in the object
 * table, the readers are entries in om.locks, also listed in the transaction's held_locks. The
 * rur_om functions work under a row lock that the caller holds, and the rur_obj functions take
 * that row and pass the task's transaction on. Acquiring is a loop of looking at the newest
 * version, waiting for whoever is in the way and looking again. An early release wakes the
 * object's waiters itself, whereas rur_om_locks_release_all() leaves that to its caller.
 */
#include "server/objman/locks.h"

#include "server/objman/environment.h"
#include "server/objman/task.h"

namespace rv {
namespace {

// How many runs back a transaction's lists are searched for a lock that it releases early. Such
// locks are nearly always recent ones, on tree nodes; any other stays listed, which does no harm.
constexpr size_t kRecentLocks = 32;

void unlist(ObjectRuns& objects, ObjectKey key) { objects.erase_recent(key, kRecentLocks); }

// Another transaction's deletion counts only once it is committed.
sts_status check_exists(const sot_answer& newest, tid_t tid) {
  if (!newest.found()) return sts::rur::OBJNOTFOUND;
  // If transaction 7 has deleted the object and not committed, the version's time is 0 and the
  // writer is 7. Transaction 7 gets OBJDELETED, but 9 gets OK here and goes on to wait for 7,
  // whose abort would bring the object back.
  const bool settled = newest.version.time != 0 || newest.writer == tid;
  return newest.version.deleted && settled ? sts::rur::OBJDELETED : sts::OK;
}

using CoreOperation = sts_status (*)(ObjectSpace, rur_om&, tm_tran&, oid_t, RowLock&);

sts_status for_task(CoreOperation operation, rur_task& task, ObjectSpace space, oid_t oid) {
  if (!task.tran) return sts::rur::NULLTRAN;
  RowLock row = task.env.sot.rows.lock(space, oid);
  return operation(space, task.env.om, *task.tran, oid, row);
}

}  // namespace

sts_status rur_om_lock_read(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, RowLock& row) {
  for (LockRequest request{space, oid, LockMode::kRead};;) {
    // Looked up afresh on each round, since the row was free during the wait and the object may
    // have been changed or deleted.
    const sot_answer newest = sot_find_version(om.sot, space, oid, kNewestVersion);
    const sts_status exists = check_exists(newest, tran.tid);
    if (failed(exists) || newest.writer == tran.tid) return exists;
    // An object that only its uncommitted creator knows is missing for others, at once and without
    // a wait. The creator itself has returned above.
    if (!newest.has_committed) return sts::rur::OBJNOTFOUND;
    // A writer that is waiting for this reader to leave must not keep it from reading again.
    if (om.locks.holds(space, oid, tran.tid)) return sts::OK;
    if (newest.writer == 0) break;
    const sts_status waited = tm_lock_wait(om.tm, tran, newest.writer, request, row);
    if (failed(waited)) return waited;
  }
  tran.held_locks.objects.push_back({space, oid});
  om.locks.add(space, oid, tran.tid);
  return sts::OK;
}

sts_status rur_om_lock_write(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid,
                             RowLock& row) {
  LockRequest request{space, oid, LockMode::kWrite};
  for (;;) {
    const sot_answer newest = sot_find_version(om.sot, space, oid, kNewestVersion);
    const sts_status exists = check_exists(newest, tran.tid);
    if (failed(exists) || newest.writer == tran.tid) return exists;
    // Readers do not matter yet. The transaction's own read lock never does, as the holder() call
    // below leaves it out.
    if (newest.writer == 0) break;
    const sts_status waited = tm_lock_wait(om.tm, tran, newest.writer, request, row);
    if (failed(waited)) return waited;
  }
  // Taken before the readers have left, so that no new one can come in ahead.
  sot_write_entry(om.sot, space, oid, tran.write_locks);
  while (const tid_t reader = om.locks.holder(space, oid, tran.tid)) {
    const sts_status waited = tm_lock_wait(om.tm, tran, reader, request, row);
    if (failed(waited)) {
      // The writer entry is already in place and new readers may be queued behind it. Unlocking
      // removes it and wakes them; otherwise they would be held up by a transaction that failed to
      // get the lock.
      rur_om_unlock_write(space, om, tran, oid, row);
      return waited;
    }
  }
  return sts::OK;
}

sts_status rur_om_unlock_read(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, RowLock&) {
  if (rur_om_read_lock_drop(space, om, tran, oid)) {
    tm_wake_object_waiters(om.tm, tran.tid, space, oid);
    return sts::OK;
  }
  // No read lock was there to drop, so what follows changes nothing and only chooses the status.
  const sot_answer newest = sot_find_version(om.sot, space, oid, kNewestVersion);
  if (!newest.found()) return sts::rur::OBJNOTFOUND;
  if (newest.version.deleted) return sts::rur::OBJDELETED;
  // Writing the object took the read lock's place.
  const bool written = newest.writer == tran.tid && newest.version.time == 0;
  return written ? sts::OK : sts::rur::LOCKNOTFOUND;
}

sts_status rur_om_unlock_write(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, RowLock&) {
  if (!sot_delete_entry(om.sot, space, oid, tran.tid)) {
    // The entry could not be removed for one of two reasons: the transaction is the writer and has
    // changed the object, or it is not the writer at all.
    const bool held = sot_current_location(om.sot, space, oid) == tran.tid;
    return held ? sts::rur::WLOCKUPDATE : sts::rur::LOCKNOTFOUND;
  }
  unlist(tran.write_locks.objects, {space, oid});
  tm_wake_object_waiters(om.tm, tran.tid, space, oid);
  return sts::OK;
}

bool rur_om_read_lock_drop(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid) {
  if (!om.locks.remove(space, oid, tran.tid)) return false;
  // The table entry decides who holds a lock; the list only tells the end of the transaction where
  // to look.
  unlist(tran.held_locks.objects, {space, oid});
  return true;
}

void rur_om_locks_release_all(rur_om& om, tm_tran& tran) {
  // The list may still name locks that were released early, beyond the reach of unlist(). Removing
  // such a lock again finds nothing, so the result is ignored.
  for (const auto [space, oid] : tran.held_locks.objects) {
    const RowLock row = om.sot.rows.lock(space, oid);
    om.locks.remove(space, oid, tran.tid);
  }
  tran.held_locks.objects.clear();
}

size_t rur_locks_count(const rur_om& om) { return om.locks.count(); }

sts_status rur_obj_lock_read(rur_task& task, ObjectSpace space, oid_t oid) {
  return for_task(rur_om_lock_read, task, space, oid);
}

sts_status rur_obj_lock_write(rur_task& task, ObjectSpace space, oid_t oid) {
  return for_task(rur_om_lock_write, task, space, oid);
}

sts_status rur_obj_unlock_read(rur_task& task, ObjectSpace space, oid_t oid) {
  return for_task(rur_om_unlock_read, task, space, oid);
}

sts_status rur_obj_unlock_write(rur_task& task, ObjectSpace space, oid_t oid) {
  return for_task(rur_om_unlock_write, task, space, oid);
}

sts_status rur_obj_lock(rur_task& task, ObjectSpace space, oid_t oid, LockMode mode) {
  const auto lock = mode == LockMode::kRead ? rur_obj_lock_read : rur_obj_lock_write;
  return rur_status_map(lock(task, space, oid), true);
}

sts_status rur_obj_unlock(rur_task& task, ObjectSpace space, oid_t oid, LockMode mode) {
  const auto unlock = mode == LockMode::kRead ? rur_obj_unlock_read : rur_obj_unlock_write;
  return rur_status_map(unlock(task, space, oid), true);
}

tid_t rur_obj_lock_owner(rur_task& task, ObjectSpace space, oid_t oid) {
  const RowLock row = task.env.sot.rows.lock(space, oid);
  return task.env.om.locks.holder(space, oid);
}

tid_t rur_obj_write_owner(rur_task& task, ObjectSpace space, oid_t oid) {
  const RowLock row = task.env.sot.rows.lock(space, oid);
  return sot_current_location(task.env.sot, space, oid);
}

bool rur_obj_lock_test(rur_task& task, ObjectSpace space, tid_t tid, oid_t oid, LockMode mode) {
  // An object without a writer has owner 0, which must not count as a lock held by transaction 0.
  // The row is not locked yet, because rur_obj_write_owner() locks it itself.
  if (mode == LockMode::kWrite) return tid != 0 && rur_obj_write_owner(task, space, oid) == tid;
  const RowLock row = task.env.sot.rows.lock(space, oid);
  return task.env.om.locks.holds(space, oid, tid);
}

}  // namespace rv
