// Raw objects and their locks. The object store takes no object of an internal class for a value,
// so none of these can read or change a user, a tree or one of its nodes.

#include "runtime/msglog.h"
#include "server/objman/locks.h"
#include "server/objman/object_access.h"
#include "server/runtime/status_map.h"
#include "server/services/base/handlers.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// The same space goes into every object, lock and class call below. The class check of a new
// object and that of a class change are both made against it.
constexpr ObjectSpace kSpace = ObjectSpace::kGeneral;

using Locks = std::span<const rvs_obj_lock>;

// A plain cast, so the mode must have passed base_check_locks first; lock_all sees to that before
// it tests or takes a lock.
LockMode mode_of(const rvs_obj_lock& lock) { return static_cast<LockMode>(lock.mode); }

// The attach comes first because the class check and the create both run in the task's
// transaction. The attach raises its own failures, so no status is tested after it here or in the
// other handlers.
sts_status rvs_obj_make(RPC_CALL_CONTEXT& call, tid_t tid, oid_t class_id, Bytes value,
                        Out<oid_t> oid, int32_t wait) {
  oid_t& made = *oid;
  base_tran_attach(call, tid, wait);
  if (const sts_status status = rur_class_check(call.task(), kSpace, class_id); failed(status)) {
    return status;
  }
  return rur_status_map(objval_create(call.task(), kSpace, class_id, value, made), true);
}

sts_status rvs_obj_unmake(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, int32_t wait) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_tran_attach(call, tid, wait);
  return rur_status_map(objval_delete(call.task(), kSpace, oid), true);
}

// The commit time of the version that the task sees; 0 for one that its transaction has written.
ltime version_of(rur_task& task, oid_t oid) {
  // The pin lasts until the function returns, which keeps the object in place while its commit
  // time is read.
  const ReadPin object(task, rur_obj_pin_read(task, kSpace, oid));
  return rur_obj_commit_time(task, object.get());
}

// Reads in the transaction `tid`, or with `tid` 0 at the version `time`; base_select refuses a
// call that gives both.
sts_status rvs_obj_read(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, ltime time,
                        Out<oid_t> class_id, OutBuffer<uint8_t>& fragment,
                        Out<uint32_t> value_length, Out<uint32_t> version, uint32_t offset,
                        uint32_t length, int32_t wait, bool write_lock) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_select(call, tid, time, wait);
  // An absent buffer is passed on as no room at all, which differs from a buffer with room for 0
  // bytes.
  const auto room = fragment.is_null() ? std::nullopt : std::optional(fragment.room());
  rur_range range;
  const sts_status status =
      rur_obj_read_range(call.task(), kSpace, oid, room, offset, length, write_lock, range);
  // These two statuses still come with a usable range: the fragment, class and total length are
  // filled in and the status is returned beside them. Any other failure leaves the outputs
  // untouched.
  if (failed(status) && status != sts::rvs::OBJTOOBIG && status != sts::rvs::OBJTOOSMALL)
    return status;
  fragment.resize(range.read);
  class_id.set(range.class_id);
  value_length.set(range.total);
  // Looked up only on request, as it pins the object a second time.
  if (version) *version = version_of(call.task(), oid);
  return status;
}

sts_status rvs_obj_write(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, const oid_t* new_class,
                         Bytes fragment, uint32_t offset, bool keep_length, int32_t wait) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_tran_attach(call, tid, wait);
  std::optional<oid_t> class_id;
  if (new_class) {
    // emplace stores the new class and hands it to the check in one step. Without `new_class` the
    // optional stays empty and no class is checked.
    const sts_status status = rur_class_check(call.task(), kSpace, class_id.emplace(*new_class));
    if (failed(status)) return status;
  }
  // An offset has no meaning without a fragment, so whatever the client sent with a null one is
  // dropped.
  if (!fragment.data()) offset = 0;
  return rur_status_map(
      objval_update(call.task(), kSpace, oid, fragment, offset, !keep_length, class_id), true);
}

// A write lock also answers a request for a read lock, so it is tested first. The task must have a
// transaction attached, as its id is read without a test.
bool is_held(rur_task& task, const rvs_obj_lock& lock) {
  const auto holds = [&](LockMode mode) {
    return rur_obj_lock_test(task, kSpace, task.tran->tid, lock.oid, mode);
  };
  return holds(LockMode::kWrite) || holds(mode_of(lock));
}

// Takes every lock or none; those held before stay either way. `versions` is filled as far as it
// has room.
sts_status lock_all(rur_task& task, Locks locks, OutBuffer<uint32_t>& versions) {
  // Holds just the locks that this call took. With A held before, B free and C refused, it ends as
  // {B}: B is released again and A stays.
  std::vector<rvs_obj_lock> taken;
  // The whole list is checked before the first lock is taken; on a bad entry the loop does not run
  // and there is nothing to undo.
  sts_status status = base_check_locks(locks);
  try {
    for (auto lock = locks.begin(); lock != locks.end() && succeeded(status); ++lock) {
      // An object listed twice in the same mode is found held the second time, so it is recorded,
      // and released, once.
      if (!is_held(task, *lock)) {
        status = rur_obj_lock(task, kSpace, lock->oid, mode_of(*lock));
        if (failed(status)) break;
        // Recorded before the version is read: if version_of throws, the new lock is already on
        // the list to be undone.
        taken.push_back(*lock);
      }
      if (!versions.full()) versions.push_back(version_of(task, lock->oid));
    }
  } catch (const sts_error& error) {
    status = rvs_map_rur_status(error.status());
  }
  if (succeeded(status)) return sts::OK;

  // Newest first: an object listed for reading and then for writing loses its write lock before
  // its read lock. A failed unlock is logged and the rest go on, so the caller gets the status
  // that stopped the locking, not that of the cleanup.
  for (auto lock = taken.rbegin(); lock != taken.rend(); ++lock) {
    const auto unlock = lock->mode == lock->kRead ? rur_obj_unlock_read : rur_obj_unlock_write;
    if (const sts_status undone = unlock(task, kSpace, lock->oid); failed(undone)) {
      msglog_putstss(task.log, {sts_msg(sts::rvs::LOCKABORTFAIL), sts_msg(undone)});
    }
  }
  return status;
}

sts_status rvs_obj_locks_versions(RPC_CALL_CONTEXT& call, tid_t tid, Locks locks,
                                  OutBuffer<uint32_t>& versions, int32_t wait) {
  // A null list is an error, while an empty one that is not null succeeds without attaching, so
  // its `tid` is not looked at.
  if (!locks.data() || versions.is_null()) return sts::rvs::NULLPTR;
  if (locks.empty()) return sts::OK;
  base_tran_attach(call, tid, wait);
  // Set only once the transaction is attached, for lock_all, which gives back on failure what it
  // took.
  call.undoes_failure = true;
  return lock_all(call.task(), locks, versions);
}

sts_status rvs_obj_locks(RPC_CALL_CONTEXT& call, tid_t tid, Locks locks, int32_t wait) {
  uint32_t unused;
  // Room for no versions, yet not a null buffer, which the shared handler would refuse with
  // NULLPTR.
  OutBuffer<uint32_t> no_versions(&unused, 0);
  return rvs_obj_locks_versions(call, tid, locks, no_versions, wait);
}

// Unlike locking, this is not all or nothing. Every lock in the list is tried even after one
// fails, and the first failure is raised at the end.
sts_status rvs_obj_unlocks(RPC_CALL_CONTEXT& call, tid_t tid, Locks locks) {
  if (!locks.data()) return sts::rvs::NULLPTR;
  base_tran_attach(call, tid, kWaitForever);
  if (const sts_status status = base_check_locks(locks); failed(status)) return status;
  sts_status first_failure = sts::OK;
  for (const rvs_obj_lock& lock : locks) {
    const auto unlock = lock.mode == lock.kRead ? rur_obj_unlock_read : rur_obj_unlock_write;
    const sts_status status = unlock(call.task(), kSpace, lock.oid);
    // WLOCKUPDATE is passed over and does not fail the call; later failures do not replace the
    // first.
    if (succeeded(first_failure) && status != sts::rur::WLOCKUPDATE) first_failure = status;
  }
  if (failed(first_failure)) sts_raise(first_failure);
  return sts::OK;
}

sts_status rvs_obj_fetch(RPC_CALL_CONTEXT& call, oid_t oid, ltime time) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_version_use(call, time);
  // Nothing is returned from the object: the pin itself is the work, and it is dropped on return.
  const ReadPin fetched(call.task(), rur_obj_pin_read(call.task(), kSpace, oid));
  return sts::OK;
}

sts_status rvs_obj_lock_info(RPC_CALL_CONTEXT& call, oid_t oid, Out<tid_t> holder,
                             Out<uint32_t> mode) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  // The writer is asked for first, so a write lock is reported ahead of a read lock. When neither
  // is found, the call succeeds and sets neither output.
  if (const tid_t writer = rur_obj_write_owner(call.task(), kSpace, oid)) {
    holder.set(writer);
    mode.set(rvs_obj_lock::kWrite);
  } else if (const tid_t reader = rur_obj_lock_owner(call.task(), kSpace, oid)) {
    holder.set(reader);
    mode.set(rvs_obj_lock::kRead);
  }
  return sts::OK;
}

sts_status rvs_obj_info(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, ltime time,
                        Out<rvs_obj_header_info> info, int32_t wait) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_select(call, tid, time, wait);
  const ReadPin object(call.task(), rur_obj_pin_read(call.task(), kSpace, oid));
  const OBJ_HEADER& header = object.header();
  *info = {header.class_id, header.version, header.sub_version, header.length()};
  return sts::OK;
}

}  // namespace

// Stops at the first bad entry, and tests the object id before the mode. An empty list passes.
sts_status base_check_locks(Locks locks) {
  for (const rvs_obj_lock& lock : locks) {
    if (lock.oid == 0) return sts::rvs::NULLOBJID;
    if (lock.mode != lock.kRead && lock.mode != lock.kWrite) return sts::rvs::INVLOCKTYPE;
  }
  return sts::OK;
}

// Ties each call's context to its handler; a handler that is not registered here cannot be reached
// through this surface.
void register_object_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_obj_make_ctx, rvs_obj_make);
  rpc_register_function(surface, rvs_obj_unmake_ctx, rvs_obj_unmake);
  rpc_register_function(surface, rvs_obj_read_ctx, rvs_obj_read);
  rpc_register_function(surface, rvs_obj_write_ctx, rvs_obj_write);
  rpc_register_function(surface, rvs_obj_locks_ctx, rvs_obj_locks);
  rpc_register_function(surface, rvs_obj_locks_versions_ctx, rvs_obj_locks_versions);
  rpc_register_function(surface, rvs_obj_unlocks_ctx, rvs_obj_unlocks);
  rpc_register_function(surface, rvs_obj_fetch_ctx, rvs_obj_fetch);
  rpc_register_function(surface, rvs_obj_lock_info_ctx, rvs_obj_lock_info);
  rpc_register_function(surface, rvs_obj_info_ctx, rvs_obj_info);
}

}  // namespace rv
