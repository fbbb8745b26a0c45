/*
 * Hands out ids from atomic counters with compare-and-swap loops. Single ids and reserved ranges
 * both go through advance(), while raise_to() moves a counter up to a given value and never down.
 */
#include "server/storage/id_counters.h"

namespace rv {
namespace {

sts_status advance(std::atomic<uint32_t>& counter, uint32_t count, uint32_t& base) {
  uint32_t last = counter;
  do {
    // Summed in 64 bits, since 0xFFFFFFFE + 3 would wrap to 1 in 32 and pass. A failed exchange
    // reloads last, so the check runs again on the new value.
    if (uint64_t{last} + count > kLargestId) return sts::rur::EXCSURROGATE;
  } while (!counter.compare_exchange_weak(last, last + count));
  base = last;
  return sts::OK;
}

sts_status next(std::atomic<uint32_t>& counter, uint32_t& id) {
  const sts_status status = advance(counter, 1, id);
  // advance() gives the id before the first new one: with the counter at 7 it returns 7, and the
  // new id is 8.
  if (succeeded(status)) ++id;
  return status;
}

bool raise_to(std::atomic<uint32_t>& counter, uint32_t value) {
  uint32_t last = counter;
  while (last < value && !counter.compare_exchange_weak(last, value)) {
  }
  // A successful exchange leaves the old value in last. From 10, raising to 12 or to 10 gives
  // true, and to 8 gives false.
  return last <= value;
}

std::atomic<oid_t>& counter_of(rur_surrogate& ids, ObjectSpace space) {
  return ids.oids[static_cast<size_t>(space)];
}

}  // namespace

sts_status rur_oid_next(rur_surrogate& ids, ObjectSpace space, oid_t& oid) {
  return next(counter_of(ids, space), oid);
}

sts_status rur_oid_reserve(rur_surrogate& ids, ObjectSpace space, uint32_t count, oid_t& base) {
  return advance(counter_of(ids, space), count, base);
}

sts_status rur_sid_next(rur_surrogate& ids, tid_t& tid) { return next(ids.tid, tid); }

bool rur_oid_raise(rur_surrogate& ids, ObjectSpace space, oid_t value) {
  return raise_to(counter_of(ids, space), value);
}

bool rur_sid_raise(rur_surrogate& ids, tid_t value) { return raise_to(ids.tid, value); }

}  // namespace rv
