/*
 * Keeps locks on hashed index keys purely as entries of the read-lock table, with no writer
 * recorded for them. Look-ups add their entry at once. The waiting functions sleep in
 * tm_lock_wait() until no other transaction has one; rur_key_lock_own() then adds its own, while
 * rur_key_lock_await() takes nothing. An entry is also listed in the transaction's held_locks,
 * from which rur_om_locks_release_all() removes it.
 */
#include "server/objman/key_locks.h"

#include "server/objman/environment.h"
#include "server/objman/task.h"

namespace rv {
namespace {

constexpr ObjectSpace kKeySpace = ObjectSpace::kTransactions;

// The 32-bit FNV-1a hash.
constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

bool takes_key_locks(const rur_task& task) { return task.takes_locks() && !task.unlocked_reads; }

}  // namespace

oid_t rur_key_lock_id(oid_t root, Bytes key) {
  uint32_t hash = kFnvOffsetBasis;
  const auto mix = [&](uint8_t byte) { hash = (hash ^ byte) * kFnvPrime; };
  for (const uint8_t byte : bytes_of(root)) mix(byte);
  for (const uint8_t byte : key) mix(byte);
  return hash == 0 ? 1 : hash;
}

void rur_key_lock_read(rur_task& task, oid_t key) {
  if (!takes_key_locks(task)) return;
  rur_om& om = task.env.om;
  tm_tran& tran = *task.tran;
  const RowLock row = om.sot.rows.lock(kKeySpace, key);
  if (om.locks.holds(kKeySpace, key, tran.tid)) return;
  tran.held_locks.objects.push_back({kKeySpace, key});
  om.locks.add(kKeySpace, key, tran.tid);
}

bool rur_key_lock_shared(rur_task& task, oid_t key) {
  if (!takes_key_locks(task)) return false;
  rur_om& om = task.env.om;
  const RowLock row = om.sot.rows.lock(kKeySpace, key);
  return om.locks.holder(kKeySpace, key, task.tran->tid) != 0;
}

NodeLock rur_key_lock_await(rur_task& task, oid_t key) {
  if (!rur_key_lock_shared(task, key)) return NodeLock::kHeld;
  rur_lockcache_flush(task);
  rur_om& om = task.env.om;
  tm_tran& tran = *task.tran;
  RowLock row = om.sot.rows.lock(kKeySpace, key);
  LockRequest request{kKeySpace, key, LockMode::kWrite};
  while (const tid_t reader = om.locks.holder(kKeySpace, key, tran.tid)) {
    const sts_status waited = tm_lock_wait(om.tm, tran, reader, request, row);
    if (failed(waited)) sts_raise(waited, key);
  }
  // Even if the reader had left before the loop looked: the flush has dropped the node locks that
  // the walk relied on.
  return NodeLock::kRestart;
}

NodeLock rur_key_lock_own(rur_task& task, oid_t key, oid_t raised) {
  if (!takes_key_locks(task)) return NodeLock::kHeld;
  rur_om& om = task.env.om;
  tm_tran& tran = *task.tran;
  RowLock row = om.sot.rows.lock(kKeySpace, key);
  if (om.locks.holds(kKeySpace, key, tran.tid)) return NodeLock::kHeld;
  NodeLock outcome = NodeLock::kHeld;
  if (om.locks.holder(kKeySpace, key, tran.tid) != 0) {
    // The flush locks the rows of the cached nodes, so this row is let go meanwhile; the loop
    // below asks for the holder afresh.
    row.unlock();
    rur_lockcache_flush(task);
    row.lock();
    outcome = NodeLock::kRestart;
  }
  LockRequest request{kKeySpace, key, LockMode::kWrite};
  // With holders 7 and 9 it waits for one, asks again and waits for the other; both waits count
  // from the request's one start time.
  while (const tid_t holder = om.locks.holder(kKeySpace, key, tran.tid)) {
    const sts_status waited = tm_lock_wait(om.tm, tran, holder, request, row);
    if (failed(waited)) sts_raise(waited, raised);
  }
  tran.held_locks.objects.push_back({kKeySpace, key});
  om.locks.add(kKeySpace, key, tran.tid);
  return outcome;
}

void rur_writing_scan_lock(rur_task& task, oid_t class_id) {
  // After kRestart the lock is held as well, so the outcome is dropped; node locks cached before
  // the call may be gone.
  const oid_t lock = rur_key_lock_id(class_id, text_bytes("writing scan"));
  (void)rur_key_lock_own(task, lock, class_id);
}

}  // namespace rv
