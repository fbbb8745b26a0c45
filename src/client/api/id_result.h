// Where an exported call delivers a list of ids.

#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "client/objects/session/rvs.h"
#include "client/objects/values/oid_array.h"

namespace rv {

// Made before anything can fail, since it resets the outputs. A null `oids` asks for the count
// alone; a null `count` is for the frame to refuse.
class IdResult {
 public:
  // What ARRAYTOOSMALL leaves in the count.
  enum class Overflow { kCountZero, kCountNeeded };

  // Into the caller's array, whose capacity is in `count`.
  IdResult(uint32_t* count, oid_t* oids) : count_(count), array_(oids) {
    const uint32_t capacity = count ? std::exchange(*count, 0) : 0;
    if (oids) capacity_ = capacity;
  }
  // Into an array for RvMFree.
  IdResult(uint32_t* count, oid_t** oids) : count_(count), allocated_(oids) {
    if (count) *count = 0;
    if (oids) *oids = nullptr;
  }

  uint32_t* count() const { return count_; }
  bool wants_ids() const { return array_ || allocated_; }
  size_t capacity() const { return capacity_; }

  sts_status Deliver(Rvs& context, Ids ids, Overflow overflow = Overflow::kCountZero) const {
    if (ids.size() > capacity_) return Refuse(context, ids.size(), overflow);
    if (array_) std::ranges::copy(ids, array_);
    if (allocated_) *allocated_ = MCopy(ids);
    *count_ = static_cast<uint32_t>(ids.size());
    return sts::SUCCESS;
  }

  sts_status Refuse(Rvs& context, size_t needed, Overflow overflow) const {
    if (overflow == Overflow::kCountNeeded) *count_ = static_cast<uint32_t>(needed);
    return context.Fail(sts::ARRAYTOOSMALL, needed);
  }

 private:
  uint32_t* count_;
  oid_t* array_ = nullptr;
  oid_t** allocated_ = nullptr;
  size_t capacity_ = std::numeric_limits<uint32_t>::max();
};

}  // namespace rv
