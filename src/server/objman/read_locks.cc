#include "server/objman/read_locks.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace rv {
namespace {

// A row's table never has fewer places than this once it has had a lock.
constexpr size_t kLeastCapacity = 16;

// It doubles beyond three quarters full, which probing needs, and halves below an eighth full.
// Either leaves it between a quarter and three eighths full, so a few locks more or less never
// resize it.
bool is_crowded(size_t used, size_t capacity) { return used * 4 > capacity * 3; }
bool is_sparse(size_t used, size_t capacity) { return used * 8 < capacity; }

// Fibonacci hashing; the ids of a row differ by multiples of the number of rows, and are dense.
constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;

}  // namespace

size_t rur_lock_table::Row::home(oid_t oid) const {
  const uint64_t spread = (uint64_t{oid / SM_LOCK_ARRAY::kRowsPerSpace} + 1) * kGoldenRatio;
  return static_cast<size_t>(spread >> (64 - std::countr_zero(capacity)));
}

template <class Test>
size_t rur_lock_table::Row::find(oid_t oid, Test test) const {
  if (capacity == 0) return capacity;
  for (size_t place = home(oid);; place = next(place)) {
    const Lock& lock = places[place];
    if (lock.tid == 0) return capacity;
    if (lock.oid == oid && test(lock.tid)) return place;
  }
}

void rur_lock_table::Row::resize(size_t new_capacity) {
  std::unique_ptr<Lock[]> old = std::exchange(places, nullptr);
  const size_t old_capacity = std::exchange(capacity, new_capacity);
  if (new_capacity != 0) places = std::make_unique<Lock[]>(new_capacity);
  for (size_t from = 0; from < old_capacity; ++from) {
    const Lock& lock = old[from];
    if (lock.tid == 0) continue;
    size_t place = home(lock.oid);
    while (places[place].tid != 0) place = next(place);
    places[place] = lock;
  }
}

// Moves back the locks after the place that would no longer be found past the gap.
void rur_lock_table::Row::erase(size_t place) {
  places[place] = {};
  for (size_t gap = place, at = next(place); places[at].tid != 0; at = next(at)) {
    const size_t wanted = home(places[at].oid);
    // Whether `wanted` lies cyclically in (gap, at]: then the lock is found before the gap.
    const bool beyond_gap = gap < at ? gap < wanted && wanted <= at : gap < wanted || wanted <= at;
    if (beyond_gap) continue;
    places[gap] = std::exchange(places[at], {});
    gap = at;
  }
  --used;
}

void rur_lock_table::add(ObjectSpace space, oid_t oid, tid_t tid) {
  Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  if (is_crowded(row.used + 1, row.capacity))
    row.resize(std::max(kLeastCapacity, row.capacity * 2));
  size_t place = row.home(oid);
  while (row.places[place].tid != 0) place = row.next(place);
  row.places[place] = {oid, tid};
  ++row.used;
  row.count.store(row.used, std::memory_order_relaxed);
}

bool rur_lock_table::remove(ObjectSpace space, oid_t oid, tid_t tid) {
  Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  const size_t place = row.find(oid, [&](tid_t holder) { return holder == tid; });
  if (place == row.capacity) return false;
  row.erase(place);
  size_t capacity = row.capacity;
  while (capacity > kLeastCapacity && is_sparse(row.used, capacity)) capacity /= 2;
  if (capacity != row.capacity) row.resize(capacity);
  row.count.store(row.used, std::memory_order_relaxed);
  return true;
}

bool rur_lock_table::holds(ObjectSpace space, oid_t oid, tid_t tid) const {
  const Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  return row.find(oid, [&](tid_t holder) { return holder == tid; }) != row.capacity;
}

tid_t rur_lock_table::holder(ObjectSpace space, oid_t oid, tid_t except) const {
  const Row& row = rows_[SM_LOCK_ARRAY::row(space, oid)];
  const size_t place = row.find(oid, [&](tid_t holder) { return holder != except; });
  return place == row.capacity ? 0 : row.places[place].tid;
}

size_t rur_lock_table::count() const {
  size_t total = 0;
  for (const Row& row : rows_) total += row.count.load(std::memory_order_relaxed);
  return total;
}

}  // namespace rv
