#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/storage/object_space.h"

namespace rv {

inline constexpr uint32_t kLargestId = 0xFFFFFFFE;

// The sources of object and transaction ids. Each counter holds the last id handed out. Any thread
// may use them.
struct rur_surrogate {
  std::array<std::atomic<oid_t>, kObjectSpaces> oids{};
  std::atomic<tid_t> tid{1};

  oid_t last_oid(ObjectSpace space) const { return oids[static_cast<size_t>(space)]; }
};

// These three return RUR-F-EXCSURROGATE, and change nothing, when the ids have run out.
sts_status rur_oid_next(rur_surrogate& ids, ObjectSpace space, oid_t& oid);
// Reserves the ids base + 1 to base + count.
sts_status rur_oid_reserve(rur_surrogate& ids, ObjectSpace space, uint32_t count, oid_t& base);
sts_status rur_sid_next(rur_surrogate& ids, tid_t& tid);

// Moves the counter up to the value; false when it was beyond it.
bool rur_oid_raise(rur_surrogate& ids, ObjectSpace space, oid_t value);
bool rur_sid_raise(rur_surrogate& ids, tid_t value);

}  // namespace rv
