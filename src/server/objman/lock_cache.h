#pragma once

// Short locks on tree nodes. A walk takes them through its task's lock cache, which releases them
// when it is flushed, and before any wait: walks in opposite directions cannot deadlock on them.

#include <array>
#include <cstddef>

#include "runtime/ids.h"

namespace rv {

struct rur_task;

struct rur_lockcache {
  // The locks that the cache has to release: never one that the transaction held before.
  struct Entry {
    oid_t oid = 0;
    bool read = false;
    bool write = false;
  };

  std::array<Entry, 16> entries;  // the least recently used first
  size_t count = 0;
};

enum class NodeLock {
  kHeld,
  kRestart,  // it had to wait and gave up its other cached locks: the walk starts from the root
  kBusy,     // another transaction holds it, and the caller would rather not wait
};

// Both need a transaction, and raise a failure to lock. In update-lock mode a read is a write.
[[nodiscard]] NodeLock rur_obj_lock_read_cached(rur_task& task, oid_t oid);
[[nodiscard]] NodeLock rur_obj_lock_write_cached(rur_task& task, oid_t oid);

// The write lock, when it can be had without a wait: kHeld, or kBusy with the cache and every lock
// as they were. Raises a failure to lock. For work that may as well be left undone.
[[nodiscard]] NodeLock rur_obj_try_lock_write_cached(rur_task& task, oid_t oid);

// Releases every cached lock. A node that the transaction has written keeps its write lock.
void rur_lockcache_flush(rur_task& task);

// Takes a node out of the cache, so that its locks last until the transaction ends.
void rur_lockcache_forget(rur_task& task, oid_t oid);

}  // namespace rv
