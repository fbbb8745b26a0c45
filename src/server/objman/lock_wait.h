#pragma once

// Waiting for another transaction's lock, and finding deadlocks. See LOCKING.md.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/read_locks.h"

namespace rv {

struct tm_manager;
struct tm_tran;
struct tm_waiter;

enum class LockMode : uint8_t { kRead = 1, kWrite = 2 };

// Who waits for whom. Part of the tm_manager.
struct tm_wait_graph {
  std::mutex mutex;                               // taken inside a lock row, never the other way
  std::unordered_map<tid_t, tm_waiter*> waiters;  // by the waiting transaction

  std::atomic<uint32_t> waiting = 0;  // the size of `waiters`
  std::atomic<uint32_t> deadlocks = 0;
  std::atomic<bool> log_deadlocks = false;
};

// One request for a lock, which may have to wait for several holders in turn.
struct LockRequest {
  ObjectSpace space;
  oid_t oid;
  LockMode mode;
  // When the first wait began; the transaction's wait time covers all of them.
  std::optional<std::chrono::steady_clock::time_point> since = {};
};

// Sleeps until `holder` lets go. `row` is the object's lock row, held since the conflict was seen;
// it is released meanwhile. Returns
//   sts::OK           look at the lock again;
//   rur::DEADLOCK     this transaction is the victim of a cycle, and the caller has to abort it;
//   rur::WAITTIMEOUT  its wait time ran out, or its client is gone;
//   rur::TRANABORTED  its abort was posted; the task carries that out when the call ends.
sts_status tm_lock_wait(tm_manager& tm, tm_tran& tran, tid_t holder, LockRequest& request,
                        RowLock& row);

// The transaction whose lock `tid` is waiting for; 0 when it is not waiting.
tid_t tm_awaited_tid(tm_manager& tm, tid_t tid);

struct tm_wait_info {
  tid_t holder = 0;
  oid_t oid = 0;
  LockMode mode = LockMode::kRead;
};
// All waits at one moment, by the waiting transaction.
std::map<tid_t, tm_wait_info> tm_current_waits(tm_manager& tm);

// Wakes those who wait for `holder`. To be called after its locks are gone, whenever a transaction
// commits, aborts or is resolved. Returns how many there were.
uint32_t tm_tran_wake_all(tm_manager& tm, tid_t holder);

// The same for one lock that `holder` has released.
void tm_wake_object_waiters(tm_manager& tm, tid_t holder, ObjectSpace space, oid_t oid);

}  // namespace rv
