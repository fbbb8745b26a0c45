/*
 * Takes node locks for a task and remembers them in a small array ordered by last use, so that a
 * repeated request is answered without touching a lock row. lock_cached() does the work for the
 * three public lock functions: it looks in the cache, then at the lock's present state, and
 * flushes the cache before a wait. An entry stands for a lock that the cache must release;
 * dropping the entry alone leaves the lock to the transaction.
 */
#include "server/objman/lock_cache.h"

#include <algorithm>
#include <span>

#include "server/objman/environment.h"
#include "server/objman/locks.h"
#include "server/objman/task.h"

namespace rv {
namespace {

using Entry = rur_lockcache::Entry;

constexpr ObjectSpace kNodeSpace = ObjectSpace::kGeneral;

std::span<Entry> used(rur_lockcache& cache) { return std::span(cache.entries).first(cache.count); }

// Makes the node's entry the most recently used; null when it has none.
Entry* touch(rur_lockcache& cache, oid_t oid) {
  const std::span<Entry> entries = used(cache);
  const auto found = std::ranges::find(entries, oid, &Entry::oid);
  if (found == entries.end()) return nullptr;
  // Touching B in [A, B, C, D] gives [A, C, D, B]. Entries move, so a reference into the cache is
  // good only until the next touch.
  std::rotate(found, found + 1, entries.end());
  return &entries.back();
}

// The statuses do not matter: a lock that cannot be released ends with the transaction.
void release(rur_task& task, const Entry& entry) {
  if (entry.write) rur_obj_unlock_write(task, kNodeSpace, entry.oid);
  if (entry.read) rur_obj_unlock_read(task, kNodeSpace, entry.oid);
}

Entry& rur_lockcache_slot(rur_task& task, oid_t oid) {
  rur_lockcache& cache = task.lock_cache;
  if (Entry* entry = touch(cache, oid)) return *entry;
  if (cache.count == cache.entries.size()) {
    // Release comes first, while the entry still tells which locks there are; forgetting it then
    // frees the last place.
    release(task, cache.entries.front());
    rur_lockcache_forget(task, cache.entries.front().oid);
  }
  return cache.entries[cache.count++] = {oid};
}

NodeLock lock_cached(rur_task& task, oid_t oid, LockMode mode, bool may_wait = true) {
  const bool writing = mode == LockMode::kWrite;
  const Entry* cached = touch(task.lock_cache, oid);
  if (cached && (cached->write || !writing)) return NodeLock::kHeld;

  if (!task.tran) sts_raise(sts::rur::NULLTRAN);
  rur_om& om = task.env.om;
  const tid_t self = task.tran->tid;
  RowLock row = om.sot.rows.lock(kNodeSpace, oid);
  const tid_t writer = sot_current_location(om.sot, kNodeSpace, oid);
  // Held from outside the cache, so it gets no entry: a flush would otherwise release a lock that
  // the transaction means to keep.
  if (writer == self || (!writing && om.locks.holds(kNodeSpace, oid, self))) return NodeLock::kHeld;

  const bool conflict = writer != 0 || (writing && om.locks.holder(kNodeSpace, oid, self) != 0);
  if (conflict && !may_wait) return NodeLock::kBusy;
  if (conflict) {
    row.unlock();
    rur_lockcache_flush(task);
    row.lock();
  }
  const sts_status status =
      (writing ? rur_om_lock_write : rur_om_lock_read)(kNodeSpace, om, *task.tran, oid, row);
  // A new entry may push out an old one, whose release locks another row; this row must not be
  // held then.
  row.unlock();

  if (succeeded(status)) {
    // Also after a wait: let go now, the node would be taken again before the walk came back to it.
    Entry& entry = rur_lockcache_slot(task, oid);
    (writing ? entry.write : entry.read) = true;
  } else {
    // While this task waited, the holder may have deleted the node. The walk restarts and need not
    // find it again; without a wait the same status is raised.
    const bool merged_away =
        conflict && (status == sts::rur::OBJDELETED || status == sts::rur::OBJNOTFOUND);
    if (!merged_away) sts_raise(status, oid);
  }
  return conflict ? NodeLock::kRestart : NodeLock::kHeld;
}

}  // namespace

NodeLock rur_obj_lock_read_cached(rur_task& task, oid_t oid) {
  return lock_cached(task, oid, task.update_lock_mode ? LockMode::kWrite : LockMode::kRead);
}

NodeLock rur_obj_lock_write_cached(rur_task& task, oid_t oid) {
  return lock_cached(task, oid, LockMode::kWrite);
}

NodeLock rur_obj_try_lock_write_cached(rur_task& task, oid_t oid) {
  return lock_cached(task, oid, LockMode::kWrite, false);
}

void rur_lockcache_flush(rur_task& task) {
  for (const Entry& entry : used(task.lock_cache)) release(task, entry);
  task.lock_cache.count = 0;
}

void rur_lockcache_forget(rur_task& task, oid_t oid) {
  // touch() has moved the entry to the end, so a smaller count drops exactly that one.
  if (touch(task.lock_cache, oid)) --task.lock_cache.count;
}

}  // namespace rv
