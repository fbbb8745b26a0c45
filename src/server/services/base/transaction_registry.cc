/*
 * Lends listed transactions to the tasks of calls. A call attaches one by id, works, and detaches
 * it at its end, unless a commit has taken it off the list first. The map and the attachments
 * change under one mutex, and a transaction missing from the map at detach is one whose abort was
 * asked for meanwhile.
 */
#include "server/services/base/transaction_registry.h"

#include "server/objman/environment.h"
#include "server/objman/task.h"
#include "server/runtime/rpc_task.h"
#include "server/runtime/status_map.h"

namespace rv {

bool TransactionRegistry::is_owner(const RPC_TASK& caller, const Entry& entry) const {
  // By the account, so that whoever takes a dropped user's name does not take its transactions.
  return !access_control_ || (caller.port.user == entry.user && caller.account == entry.account);
}

void TransactionRegistry::add(RPC_TASK& caller) {
  tm_tran* tran = caller.task->tran;
  std::scoped_lock lock(mutex_);
  open_.emplace(tran->tid, Entry{tran, caller.number, caller.port.user, caller.account});
}

sts_status TransactionRegistry::attach(RPC_TASK& caller, tid_t tid) {
  rur_task& task = *caller.task;
  std::scoped_lock lock(mutex_);
  const auto found = open_.find(tid);
  if (found == open_.end()) return sts::rvs::INVTRANID;
  if (!is_owner(caller, found->second)) return sts::rvs::OPDENIED;
  tm_tran* tran = found->second.tran;
  // A call may attach its own transaction again without harm.
  if (tran == task.tran) return sts::OK;
  // Under a query transaction it would change trees by what their nodes held in the past.
  if (task.tran || tran->owner || task.query_version != 0) return sts::rvs::NONESTTRAN;
  rur_task_attach_tran(task, tran);
  return sts::OK;
}

sts_status TransactionRegistry::detach(RPC_TASK& caller) {
  rur_task& task = *caller.task;
  if (!task.tran) return sts::OK;
  rur_lockcache_flush(task);
  std::unique_lock lock(mutex_);
  // Still listed means that nobody asked for an abort, and the lock must cover both the test and
  // the detach, or a request could slip in between.
  if (open_.contains(task.tran->tid)) return rvs_map_rur_status(rur_task_detach_tran(task));
  // The abort itself runs without the lock, so other calls are not held up by it.
  lock.unlock();
  rur_tran_abort(task);
  return sts::rvs::TRANABORTED;
}

sts_status TransactionRegistry::remove_current(RPC_TASK& caller) {
  const tm_tran* tran = caller.task->tran;
  std::scoped_lock lock(mutex_);
  return tran && open_.erase(tran->tid) == 1 ? sts::OK : sts::rvs::INVTRANID;
}

sts_status TransactionRegistry::abort(RPC_TASK& caller, tid_t tid) {
  rur_task& task = *caller.task;
  std::unique_lock lock(mutex_);
  const auto found = open_.find(tid);
  if (found == open_.end()) return sts::rvs::INVTRANID;
  // Being an administrator helps here only; attach makes no such exception.
  if (!is_owner(caller, found->second) && caller.privileges != RpcAccess::kAdminister) {
    return sts::rvs::OPDENIED;
  }
  tm_tran* tran = found->second.tran;
  open_.erase(found);
  // The lock keeps another owner from letting go before it has been told.
  if (const rur_task* owner = tran->owner; !owner || owner == &task) lock.unlock();
  rur_tran_abort_given(task, tran);
  return sts::OK;
}

std::vector<tid_t> TransactionRegistry::started_by(const RPC_TASK& connection) const {
  std::scoped_lock lock(mutex_);
  std::vector<tid_t> tids;
  for (const auto& [tid, entry] : open_) {
    if (entry.started_by == connection.number) tids.push_back(tid);
  }
  return tids;
}

tid_t TransactionRegistry::next_after(tid_t tid) const {
  std::scoped_lock lock(mutex_);
  // Strictly above: with 3 and 7 open, 3 gives 7 and 7 gives 0.
  const auto next = open_.upper_bound(tid);
  return next == open_.end() ? 0 : next->first;
}

}  // namespace rv
