#pragma once

// The table of read locks. A write lock is the object table's note of an object's writer instead.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/ids.h"
#include "server/storage/object_runs.h"
#include "server/storage/object_space.h"
#include "server/storage/server_events.h"

namespace rv {

// The read locks of one transaction; part of its tm_tran. It may also name locks since released.
struct rur_held_locks {
  ObjectRuns objects;
};

// Part of the rur_om. It is divided as the lock rows are, and every call needs the object's row.
class rur_lock_table {
 public:
  explicit rur_lock_table(uint32_t rows) : rows_(rows) {}

  void add(ObjectSpace space, oid_t oid, tid_t tid);
  // False when `tid` held no lock.
  bool remove(ObjectSpace space, oid_t oid, tid_t tid);
  bool holds(ObjectSpace space, oid_t oid, tid_t tid) const;
  // Some holder other than `except`, or 0.
  tid_t holder(ObjectSpace space, oid_t oid, tid_t except = 0) const;

  // Needs no row.
  size_t count() const;

 private:
  // One read lock; a free place has no holder, since no transaction has the tid 0.
  struct Lock {
    oid_t oid = 0;
    tid_t tid = 0;
  };

  // An open-addressed table of 8 bytes a lock. It shrinks as its locks go, so the memory of a large
  // transaction's read locks comes back while the transaction goes on, as it writes the objects.
  struct Row {
    std::unique_ptr<Lock[]> places;
    size_t capacity = 0;  // a power of two, or 0
    size_t used = 0;
    std::atomic<size_t> count = 0;  // `used`, for readers without the row

    size_t home(oid_t oid) const;
    size_t next(size_t place) const { return (place + 1) & (capacity - 1); }
    // The place of the first lock on `oid` at or after `place` whose holder passes the test, or
    // `capacity`.
    template <class Test>
    size_t find(oid_t oid, Test test) const;
    void resize(size_t new_capacity);
    void erase(size_t place);
  };

  std::vector<Row> rows_;
};

}  // namespace rv
