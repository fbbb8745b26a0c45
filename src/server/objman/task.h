#pragma once

// The task: all that the object manager keeps for one connection, or for one of the server's own
// threads. It belongs to that thread; others touch only its atomic fields. Misuse is raised.

#include <atomic>
#include <cstdint>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/lock_cache.h"
#include "server/objman/object_manager.h"
#include "server/objman/task_streams.h"
#include "server/objman/transaction.h"
#include "server/objman/version_locks.h"

namespace rv {

class msglog;
struct RPC_TASK;
struct SOMENV;

struct rur_task {
  explicit rur_task(SOMENV& environment);

  // The time that the task reads at; 0 is through its transaction, or else the newest commit.
  ltime version() const { return internal_version != 0 ? internal_version : query_version; }
  // In an update transaction that is not reading a version.
  bool takes_locks() const { return tran != nullptr && version() == 0; }

  // What a higher layer keeps for the task: made on first use, destroyed with the task.
  template <class State>
  State& state() {
    std::shared_ptr<void>& slot = states[typeid(State)];
    if (!slot) slot = std::make_shared<State>();
    return *static_cast<State*>(slot.get());
  }

  SOMENV& env;
  msglog* const log;
  RPC_TASK* const connection;  // null on the server's own threads

  tm_tran* tran = nullptr;
  ltime query_version = 0;
  ltime internal_version = 0;
  rur_pinlist read_pins;
  rur_pinlist write_pins;

  bool active = false;            // during a call
  bool internal = false;          // never waits for the database to open
  bool update_lock_mode = false;  // reads are made for update, so they take write locks
  bool unlocked_reads = false;    // see rur_unlocked_reads
  // The index searches are for the entries of one whole key: they lock the key, not the leaves
  // (key_locks.h).
  bool key_lookup = false;
  // The index searches are for the entries of a range whose every key the caller has locked: they
  // lock neither keys nor leaves.
  bool keys_locked = false;
  uint32_t call_log_count = 0;
  uint32_t total_log_count = 0;

  std::atomic<tm_tran*> abort_request = nullptr;  // posted by another thread
  std::atomic<bool> killed = false;               // by an operator

  rur_lockcache lock_cache;
  vc_task_versions versions;
  std::vector<std::unique_ptr<rur_stream>> streams;  // by id - 1
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
};

// The calling thread's task: null, or rur::NULLTASK raised, when it has none.
rur_task* rur_task_self();
rur_task& rur_task_current();

// Makes the calling thread's task; rur::TASKCTXSET when it has one.
rur_task& rur_task_create(SOMENV& env);
rur_task& rur_task_create_internal(SOMENV& env);
// Aborts the task's transaction, closes its streams, releases all it holds and destroys it.
void rur_task_free(rur_task& task);

// Starts a call. A client's task first waits until the database is open.
void rur_task_begin(rur_task& task);
// Ends a call, and with it the version read and the pins that it left.
void rur_task_end(rur_task& task);

// An internal task, inside a call, for the life of this object.
class rur_internal_task {
 public:
  explicit rur_internal_task(SOMENV& env);
  rur_internal_task(const rur_internal_task&) = delete;
  rur_internal_task& operator=(const rur_internal_task&) = delete;
  ~rur_internal_task();

  rur_task& operator*() const { return task_; }
  rur_task* operator->() const { return &task_; }

 private:
  rur_task& task_;
};

// The event that holds clients back until the database is open.
void rur_task_synch_make(SOMENV& env);
// Lets them through; rur::INVTASKSYNCH when there is no event.
void rur_task_synch_release(SOMENV& env);
void rur_task_synch_unmake(SOMENV& env);

// Makes `tran`, which may be null, the task's. When an abort was posted for it or for the one it
// replaces, that one is aborted and rur::TRANABORTED raised.
void rur_task_attach_tran(rur_task& task, tm_tran* tran);
// Lets go of the transaction after a call. Returns rur::TRANABORTED after a posted abort.
sts_status rur_task_detach_tran(rur_task& task);

// rur::NONESTTRAN while a transaction, query transaction or version read is open.
tm_tran& rur_tran_start(rur_task& task, int32_t priority);
// These raise rur::NULLTRAN without a transaction.
ltime rur_tran_commit(rur_task& task, uint32_t outcome = 0, bool lock_version = false);
void rur_tran_abort(rur_task& task);
void rur_tran_abort_given(rur_task& task, tm_tran* tran);
void rur_task_set_wait_time(rur_task& task, int32_t milliseconds);

// A query transaction at `version` (0: the current one), which is returned. rur::INVQTRAN when that
// version may have been collected.
ltime rur_qtran_start(rur_task& task, ltime version);
void rur_qtran_end(rur_task& task);

// Reads at `version` (0: the current one) until ended, whatever else is open. Beginning the same
// version again does nothing; another raises rur::NONESTTRAN.
void rur_task_version_begin(rur_task& task, ltime version);
void rur_task_version_end(rur_task& task);

// For code that reads objects in order to change them, and would lose updates if it read the past.
// Raises rur::NULLTRAN without a transaction and rur::NONESTTRAN during a version read.
void rur_task_require_update(const rur_task& task);

// For reading several objects that must fit together. A task that has neither a transaction nor a
// version reads the current version for the life of this object.
class rur_stable_view {
 public:
  explicit rur_stable_view(rur_task& task);
  rur_stable_view(const rur_stable_view&) = delete;
  rur_stable_view& operator=(const rur_stable_view&) = delete;
  ~rur_stable_view();

 private:
  rur_task* opened_ = nullptr;
};

// Gives a field another value for a scope.
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& field, T value) : field_(field), saved_(std::exchange(field, value)) {}
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  ~ScopedValue() { field_ = saved_; }

 private:
  T& field_;
  T saved_;
};

// For estimates, which must neither wait nor keep others waiting: while this lives, the task's
// reads take no locks, and a transaction reads its own versions or else the newest committed ones.
// Reads of a version are as they were.
class rur_unlocked_reads {
 public:
  explicit rur_unlocked_reads(rur_task& task) : task_(task), before_(task.unlocked_reads) {
    task.unlocked_reads = true;
  }
  rur_unlocked_reads(const rur_unlocked_reads&) = delete;
  rur_unlocked_reads& operator=(const rur_unlocked_reads&) = delete;
  ~rur_unlocked_reads() { task_.unlocked_reads = before_; }

 private:
  rur_task& task_;
  const bool before_;
};

// The message size agreed with the task's client.
uint32_t rur_rpc_buffer_size(const rur_task& task);

// Logs a status, unless the task has had its share for this call or for its life.
void rur_task_log_exception(rur_task& task, sts_status status);
// The same, with the message that the status was raised with.
void rur_task_log_exception(rur_task& task, const sts_error& error);

// The client's status for `status`. A failure that has none is raised when asked, else returned.
sts_status rur_status_map(sts_status status, bool raise);

}  // namespace rv
