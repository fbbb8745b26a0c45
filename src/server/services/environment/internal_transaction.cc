/*
 * Sets the task's query version to 0 while an internal transaction runs, and puts it back when the
 * object goes.
 */
#include "server/services/environment/internal_transaction.h"

#include <utility>

#include "server/objman/task.h"
#include "server/objman/transaction.h"

namespace rv {

InternalTransaction::InternalTransaction(rur_task& task, int32_t priority)
    : task_(task), query_version_(std::exchange(task.query_version, 0)) {
  try {
    tid_ = rur_tran_start(task, priority).tid;
  } catch (...) {
    // The destructor does not run when a constructor throws, so the version is restored here.
    task.query_version = query_version_;
    throw;
  }
}

InternalTransaction::~InternalTransaction() {
  if (task_.tran) rur_tran_abort(task_);
  task_.query_version = query_version_;
}

ltime InternalTransaction::commit(uint32_t outcome, bool lock_version) {
  return rur_tran_commit(task_, outcome, lock_version);
}

}  // namespace rv
