#pragma once

// The table of read locks. A write lock is the object table's note of an object's writer instead.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "runtime/ids.h"
#include "server/storage/object_space.h"
#include "server/storage/server_events.h"

namespace rv {

// The read locks of one transaction; part of its tm_tran. It may also name locks since released.
struct rur_held_locks {
  std::vector<ObjectKey> objects;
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
  struct Row {
    std::pmr::unsynchronized_pool_resource pool;
    std::pmr::unordered_multimap<oid_t, tid_t> holders{&pool};
    std::atomic<size_t> count = 0;
    size_t most = 0;  // entries at once since the pool last gave its memory back
  };

  // A pool keeps all that it has ever held. Once a row that has held many locks is empty again, its
  // memory goes back, or one transaction that read a million objects would keep it for good.
  static void give_back_if_empty(Row& row);

  std::vector<Row> rows_;
};

}  // namespace rv
