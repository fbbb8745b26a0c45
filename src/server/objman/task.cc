/*
 * Gives a thread its task and runs that task's calls, transactions and version reads. The thread's
 * slot holds the task from creation until it is freed, and a transaction can be detached from it
 * and attached again later. Starting a transaction or a query transaction is refused while
 * anything is open, but an internal version read may lie over either. An abort posted by another
 * thread takes effect when the transaction is attached or detached.
 */
#include "server/objman/task.h"

#include <fmt/core.h>

#include <cstdio>
#include <utility>

#include "runtime/msglog.h"
#include "server/objman/environment.h"
#include "server/runtime/rpc_task.h"
#include "server/runtime/status_map.h"

namespace rv {
namespace {

constexpr uint32_t kMessagesPerCall = 1;
constexpr uint32_t kMessagesPerTask = 100;
constexpr uint32_t kNullTranWarningsPerTask = 10;

// A database without a log has its tasks' complaints on standard error.
msglog* log_of(const rur_task& task) {
  static msglog standard_error(stderr);
  return task.log ? task.log : &standard_error;
}

tm_tran& required_tran(const rur_task& task) {
  if (!task.tran) sts_raise(sts::rur::NULLTRAN);
  return *task.tran;
}

bool has_anything_open(const rur_task& task) { return task.tran != nullptr || task.version() != 0; }

ltime lock_for_query(rur_task& task, ltime version) {
  vc_manager& vc = task.env.vc;
  if (version == 0) return vc_lock_current_version(vc, &task, VersionUse::kQuery);
  if (!vc_lock_version(vc, version, VersionUse::kQuery, &task)) sts_raise(sts::rur::INVQTRAN);
  return version;
}

// Clearing the caller's field after the unlock makes a second end raise NULLTRAN instead of
// unlocking twice.
void unlock_after_query(rur_task& task, ltime& version) {
  if (version == 0) sts_raise(sts::rur::NULLTRAN);
  vc_unlock_version(task.env.vc, version, VersionUse::kQuery, &task);
  version = 0;
}

// The transaction's end releases every lock, cached or not.
void prepare_end_of_tran(rur_task& task) {
  rur_pinlist_release_all(task.env.om, task.write_pins);
  task.lock_cache.count = 0;
}

}  // namespace

// The write list is a copy of the still empty read list, so read_pins must stay declared before
// write_pins.
rur_task::rur_task(SOMENV& environment)
    : env(environment),
      log(environment.log),
      connection(rpc_task_self()),
      read_pins(rur_pinlist_make(environment.pin_list_size, environment.bm.pages)),
      write_pins(read_pins) {}

rur_task* rur_task_self() { return rvx_thread_slot_get<rur_task>(RvxSlot::kTask); }

rur_task& rur_task_current() {
  rur_task* task = rur_task_self();
  if (!task) sts_raise(sts::rur::NULLTASK);
  return *task;
}

rur_task& rur_task_create(SOMENV& env) {
  if (rur_task_self()) sts_raise(sts::rur::TASKCTXSET);
  // The thread's slot owns it until rur_task_free.
  rvx_thread_slot_set(RvxSlot::kTask, std::make_unique<rur_task>(env).release());
  return rur_task_current();
}

rur_task& rur_task_create_internal(SOMENV& env) {
  rur_task& task = rur_task_create(env);
  task.internal = true;
  return task;
}

// Streams close first because they may hold version locks in the task, and the higher layers'
// states go while the task is still whole.
void rur_task_free(rur_task& task) {
  task.active = true;
  rur_stream_free_all(task);
  task.states.clear();
  if (task.tran) {
    rur_tran_abort(task);
    rur_task_log_exception(task, sts::rur::TASKABORT);
  }
  if (task.internal_version != 0) rur_task_version_end(task);
  if (task.query_version != 0) rur_qtran_end(task);
  rur_pinlist_unpin_all(task.env.om, task.read_pins);

  // Deletes the task on return, once the slot is empty, so the caller's reference is dead
  // afterwards.
  const std::unique_ptr<rur_task> owned(&task);
  rvx_thread_slot_set(RvxSlot::kTask, nullptr);
}

void rur_task_begin(rur_task& task) {
  if (task.active) sts_raise(sts::rur::TASKACTIVE);
  task.active = true;
  task.call_log_count = 0;
  if (task.internal) return;
  // The event is copied under the mutex but awaited outside it; rur_task_synch_release takes the
  // same mutex and could otherwise never let the waiters through.
  std::unique_lock lock(task.env.mutex);
  const RVX_EVENT opened = task.env.task_synch;
  lock.unlock();
  if (opened) rvx_event_wait(opened);
}

// Ends a version read but leaves a query transaction open for later calls. Write pins may be left
// over only while a transaction is attached, so with any remaining it must not be detached before
// this.
void rur_task_end(rur_task& task) {
  if (!task.active) sts_raise(sts::rur::INACTIVETASK);
  task.active = false;
  if (task.internal_version != 0) rur_task_version_end(task);
  rur_pinlist_unpin_all(task.env.om, task.read_pins);
  if (!task.write_pins.empty() && !task.tran) sts_raise(sts::rur::INVWPIN);
  rur_pinlist_release_all(task.env.om, task.write_pins);
}

rur_internal_task::rur_internal_task(SOMENV& env) : task_(rur_task_create_internal(env)) {
  rur_task_begin(task_);
}

rur_internal_task::~rur_internal_task() { rur_task_free(task_); }

void rur_task_synch_make(SOMENV& env) {
  std::scoped_lock lock(env.mutex);
  if (!env.task_synch) env.task_synch = rvx_event_make("rur_task_synch", 1);
}

void rur_task_synch_release(SOMENV& env) {
  std::scoped_lock lock(env.mutex);
  if (!env.task_synch) sts_raise(sts::rur::INVTASKSYNCH);
  rvx_event_trigger(env.task_synch);
  rvx_event_unmake(env.task_synch);
}

void rur_task_synch_unmake(SOMENV& env) {
  std::scoped_lock lock(env.mutex);
  rvx_event_unmake(env.task_synch);
}

// The old transaction is detached first, and if that aborts it, the new one is not attached. A
// posted abort of `tran` is acted on only after attaching, since rur_task_detach_tran aborts just
// the task's current transaction.
void rur_task_attach_tran(rur_task& task, tm_tran* tran) {
  if (tran != task.tran) {
    if (const sts_status status = rur_task_detach_tran(task); failed(status)) sts_raise(status);
  }
  if (!tran) return;
  tran->owner = &task;
  task.tran = tran;
  if (task.abort_request == tran) sts_raise(rur_task_detach_tran(task));
}

sts_status rur_task_detach_tran(rur_task& task) {
  if (!task.tran) return sts::OK;
  if (task.abort_request == task.tran) {
    rur_tran_abort(task);
    return sts::rur::TRANABORTED;
  }
  // The lock cache is flushed while the task still has its transaction.
  rur_lockcache_flush(task);
  std::exchange(task.tran, nullptr)->owner = nullptr;
  return sts::OK;
}

tm_tran& rur_tran_start(rur_task& task, int32_t priority) {
  if (has_anything_open(task)) {
    msglog_putmsg(log_of(task),
                  fmt::format(" struct tran={:X} qtran= {}\n",
                              reinterpret_cast<uintptr_t>(task.tran), task.version()));
    sts_raise(sts::rur::NONESTTRAN);
  }
  tm_tran& tran = tm_tran_begin(task.env.tm, priority);
  rur_task_attach_tran(task, &tran);
  // A mode left by the previous transaction must not carry over to this one.
  task.update_lock_mode = false;
  return tran;
}

ltime rur_tran_commit(rur_task& task, uint32_t outcome, bool lock_version) {
  tm_tran& tran = required_tran(task);
  // Leftover write pins are logged but do not stop the commit; the next step releases them.
  if (!task.write_pins.empty()) rur_task_log_exception(task, sts::rur::UNEXPWPIN);
  prepare_end_of_tran(task);
  return tm_tran_commit(&task, task.env.tm, tran, outcome, lock_version);
}

void rur_tran_abort(rur_task& task) {
  tm_tran& tran = required_tran(task);
  prepare_end_of_tran(task);
  tm_tran_abort(task.env.tm, tran);
}

void rur_tran_abort_given(rur_task& task, tm_tran* tran) {
  if (!tran) sts_raise(sts::rur::NULLTRAN);
  // Aborting some other transaction leaves this task's pins and lock cache alone.
  if (tran == task.tran) prepare_end_of_tran(task);
  tm_tran_abort(task.env.tm, *tran);
}

void rur_task_set_wait_time(rur_task& task, int32_t milliseconds) {
  required_tran(task).wait_time = milliseconds;
}

ltime rur_qtran_start(rur_task& task, ltime version) {
  if (has_anything_open(task)) sts_raise(sts::rur::NONESTTRAN);
  return task.query_version = lock_for_query(task, version);
}

void rur_qtran_end(rur_task& task) { unlock_after_query(task, task.query_version); }

// Begins are not counted: one end closes the version however often it was begun. With version 57
// open, beginning 57 again does nothing, but beginning 0 raises, because 0 is compared as it
// stands.
void rur_task_version_begin(rur_task& task, ltime version) {
  if (task.internal_version == 0) {
    task.internal_version = lock_for_query(task, version);
  } else if (version != task.internal_version) {
    sts_raise(sts::rur::NONESTTRAN);
  }
}

void rur_task_version_end(rur_task& task) { unlock_after_query(task, task.internal_version); }

// A transaction with a version read over it gives NONESTTRAN; no transaction gives NULLTRAN, even
// during a version read.
void rur_task_require_update(const rur_task& task) {
  if (!task.takes_locks()) sts_raise(task.tran ? sts::rur::NONESTTRAN : sts::rur::NULLTRAN);
}

rur_stable_view::rur_stable_view(rur_task& task) {
  // Before the first commit there is no version, and nothing to read.
  if (has_anything_open(task) || rur_ltime_get(task.env.clock) == 0) return;
  rur_task_version_begin(task, 0);
  opened_ = &task;
}

rur_stable_view::~rur_stable_view() {
  // The version may have been ended already, for instance by rur_task_end; ending it twice would
  // raise inside a destructor.
  if (opened_ && opened_->internal_version != 0) rur_task_version_end(*opened_);
}

uint32_t rur_rpc_buffer_size(const rur_task& task) {
  if (!task.connection) sts_raise(sts::rur::NULLTASK);
  return task.connection->port.message_size;
}

void rur_task_log_exception(rur_task& task, sts_status status) {
  rur_task_log_exception(task, sts_error(status));
}

// A call logs one message, then an EXCLLOGTHR notice in place of the second, then nothing. Over
// the task's life the 101st entry becomes EXCGLOGTHR and later ones are dropped; notices count
// towards that total. RNULLTRAN is logged only as a call's first message, and no longer once the
// total exceeds 10.
void rur_task_log_exception(rur_task& task, const sts_error& error) {
  sts_status status = error.status();
  if (task.call_log_count > kMessagesPerCall || task.total_log_count > kMessagesPerTask) return;
  if (status == sts::rur::RNULLTRAN &&
      (task.call_log_count > 0 || task.total_log_count > kNullTranWarningsPerTask)) {
    return;
  }
  if (task.call_log_count++ == kMessagesPerCall) status = sts::rur::EXCLLOGTHR;
  if (task.total_log_count++ == kMessagesPerTask) status = sts::rur::EXCGLOGTHR;
  const std::string message = status == error.status() ? error.what() : sts_msg(status);

  if (!task.connection) return msglog_putmsg(log_of(task), message);
  const RPC_SERVER_PORT& port = task.connection->port;
  msglog_putstss(log_of(task), {sts_msg(sts::rur::TASKEXCEP, task.connection->function.load(),
                                        port.node, port.database, port.number),
                                message});
}

sts_status rur_status_map(sts_status status, bool raise) {
  if (succeeded(status)) return status;
  // A failure that comes back unchanged has no client status of its own.
  const sts_status mapped = rvs_map_rur_status(status);
  if (mapped == status && raise) sts_raise(status);
  return mapped;
}

}  // namespace rv
