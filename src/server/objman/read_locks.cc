#include "server/objman/read_locks.h"

#include <algorithm>

namespace rv {
namespace {

// A row that has held fewer keeps its pool, which later transactions reuse.
constexpr size_t kEntriesKept = 512;

// The first entry of the object whose holder passes the test, or the map's end.
template <class Map, class Test>
auto find_holder(Map& holders, oid_t oid, Test test) {
  const auto [first, last] = holders.equal_range(oid);
  const auto found = std::find_if(first, last, [&](const auto& lock) { return test(lock.second); });
  return found == last ? holders.end() : found;
}

}  // namespace

void rur_lock_table::add(ObjectSpace space, oid_t oid, tid_t tid) {
  Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  row.holders.emplace(oid, tid);
  row.most = std::max(row.most, row.holders.size());
  row.count.store(row.holders.size(), std::memory_order_relaxed);
}

bool rur_lock_table::remove(ObjectSpace space, oid_t oid, tid_t tid) {
  Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  const auto lock = find_holder(row.holders, oid, [&](tid_t holder) { return holder == tid; });
  if (lock == row.holders.end()) return false;
  row.holders.erase(lock);
  row.count.store(row.holders.size(), std::memory_order_relaxed);
  give_back_if_empty(row);
  return true;
}

bool rur_lock_table::holds(ObjectSpace space, oid_t oid, tid_t tid) const {
  const Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  return find_holder(row.holders, oid, [&](tid_t holder) { return holder == tid; }) !=
         row.holders.end();
}

tid_t rur_lock_table::holder(ObjectSpace space, oid_t oid, tid_t except) const {
  const Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  const auto lock = find_holder(row.holders, oid, [&](tid_t holder) { return holder != except; });
  return lock == row.holders.end() ? 0 : lock->second;
}

void rur_lock_table::give_back_if_empty(Row& row) {
  if (!row.holders.empty() || row.most <= kEntriesKept) return;
  // The buckets, too, came from the pool, so the map goes before the pool lets go of its memory.
  std::pmr::unordered_multimap<oid_t, tid_t>(&row.pool).swap(row.holders);
  row.pool.release();
  row.most = 0;
}

size_t rur_lock_table::count() const {
  size_t total = 0;
  for (const Row& row : rows_) total += row.count.load(std::memory_order_relaxed);
  return total;
}

}  // namespace rv
