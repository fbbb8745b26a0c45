/*
 * Takes and releases locks on objects for a client's transaction. An object is locked in two
 * spaces, attributes and relationships, so one request may add several locks. Taking is all or
 * nothing: the locks a call adds are noted as it goes, and on failure just these are released,
 * while those that the transaction held before stay. Releasing checks the whole list first and
 * only then unlocks.
 */
#include <ranges>
#include <vector>

#include "runtime/msglog.h"
#include "server/objman/locks.h"
#include "server/runtime/status_map.h"
#include "server/services/base/base_services.h"
#include "server/services/oos/handlers.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/support.h"

namespace rv {
namespace {

// The locks that one call has added to its transaction's.
class TakenLocks {
 public:
  explicit TakenLocks(rur_task& task) : task_(task) {}

  // Attributes come first, and the check that the object is an instance is part of that step, so a
  // lock taken before the check fails is noted as well. Relationships are locked only after it
  // passes.
  sts_status lock_object(oid_t oid, LockMode mode) {
    sts_status status = noting(ObjectSpace::kAttributes, oid, [&] {
      const sts_status locked = rur_obj_lock(task_, ObjectSpace::kAttributes, oid, mode);
      return succeeded(locked) ? oos_check_instance(task_, oid) : locked;
    });
    if (failed(status)) return status;
    return noting(ObjectSpace::kRelationships, oid,
                  [&] { return rur_obj_lock(task_, ObjectSpace::kRelationships, oid, mode); });
  }

  // Goes backwards through what was noted. A lock that cannot be released is logged and the rest
  // are still tried.
  void release_all() {
    if (!task_.tran) return;
    for (const auto& [space, oid, mode] : std::views::reverse(taken_)) {
      const sts_status status = mode == LockMode::kRead ? rur_obj_unlock_read(task_, space, oid)
                                                        : rur_obj_unlock_write(task_, space, oid);
      if (failed(status)) msglog_putsts(task_.log, sts::rvs::LOCKABORTFAIL);
    }
  }

 private:
  struct Lock {
    ObjectSpace space;
    oid_t oid;
    LockMode mode;
  };

  // Runs a step and notes the locks that it added: reading an object may add a read lock too.
  template <class Step>
  sts_status noting(ObjectSpace space, oid_t oid, Step step) {
    const auto holds = [&](LockMode mode) {
      return task_.tran && rur_obj_lock_test(task_, space, task_.tran->tid, oid, mode);
    };
    // Held locks are compared before and after the step. If the transaction had a read lock and
    // asks for a write lock, only the write lock is noted; an object listed twice adds nothing the
    // second time.
    const bool had_read = holds(LockMode::kRead);
    const bool had_write = holds(LockMode::kWrite);
    const sts_status status = step();
    // Noted even when the step failed, since it may have added a lock before failing.
    if (!had_write && holds(LockMode::kWrite)) taken_.push_back({space, oid, LockMode::kWrite});
    if (!had_read && holds(LockMode::kRead)) taken_.push_back({space, oid, LockMode::kRead});
    return status;
  }

  rur_task& task_;
  std::vector<Lock> taken_;
};

}  // namespace

sts_status rvs_mob_locks(RPC_CALL_CONTEXT& call, tid_t tid, std::span<const rvs_obj_lock> locks,
                         int32_t wait) {
  if (locks.data() == nullptr) return sts::rvs::NULLPTR;
  if (locks.empty()) return sts::OK;
  base_tran_attach(call, tid, wait);
  if (const sts_status status = base_check_locks(locks); failed(status)) return status;

  call.undoes_failure = true;
  TakenLocks taken(call.task());
  sts_status status = sts::OK;
  try {
    for (const auto& [oid, mode] : locks) {
      status = taken.lock_object(oid, static_cast<LockMode>(mode));
      if (failed(status)) break;
    }
  } catch (const sts_error& error) {
    // An exception becomes a status here so that the locks are released on this way out too.
    status = rvs_map_rur_status(error.status());
  }
  if (failed(status)) taken.release_all();
  return status;
}

sts_status rvs_mob_release_read_locks(RPC_CALL_CONTEXT& call, tid_t tid, Ids objects) {
  if (objects.data() == nullptr) return sts::rvs::NULLPTR;
  base_tran_attach(call, tid, kWaitForever);
  rur_task& task = call.task();
  // A separate pass before the unlocking: a null id or a failed check at the end of the list must
  // not leave the earlier objects unlocked.
  for (const oid_t oid : objects) {
    if (oid == 0) return sts::rvs::NULLOBJID;
    if (const sts_status status = oos_check_instance(task, oid); failed(status)) return status;
  }

  // Only the last object's outcome is reported.
  sts_status status = sts::OK;
  for (const oid_t oid : objects) {
    const sts_status attributes = rur_obj_unlock_read(task, ObjectSpace::kAttributes, oid);
    const sts_status relationships = rur_obj_unlock_read(task, ObjectSpace::kRelationships, oid);
    status = failed(attributes) ? attributes : relationships;
  }
  raise_on_failure(status);
  return sts::OK;
}

}  // namespace rv
