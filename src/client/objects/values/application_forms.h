// The public records of times and numerics are the runtime's, under names that C can use.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "ravonel/types.h"
#include "runtime/numeric.h"
#include "runtime/status.h"
#include "runtime/time.h"

namespace rv {

// std::bit_cast asks only for equal sizes and trivially copyable types, so it would accept two
// records whose fields lie in a different order. Each check pins one field to the same offset in
// both, and moving it on one side stops the build.
static_assert(offsetof(RvTimestamp, microsecond) == offsetof(rvs_time_fields, microsecond));
static_assert(offsetof(RvNumeric, digits) == offsetof(rvs_numeric, digits));

inline rvs_numeric to_runtime(const RvNumeric& value) { return std::bit_cast<rvs_numeric>(value); }
inline RvNumeric to_public(const rvs_numeric& value) { return std::bit_cast<RvNumeric>(value); }

inline rvs_time_fields to_runtime(const RvTimestamp& value) {
  return std::bit_cast<rvs_time_fields>(value);
}
inline RvTimestamp to_public(const rvs_time_fields& value) {
  return std::bit_cast<RvTimestamp>(value);
}

// Built field by field rather than by bit_cast. The sign travels as 16 bits: a public 65535
// becomes -1 here, and copy_to_public turns -1 back into 65535.
inline rvs_interval_fields to_runtime(const RvInterval& value) {
  return {static_cast<int16_t>(value.sign),
          value.days,
          value.hours,
          value.minutes,
          value.seconds,
          value.microseconds};
}
// Zeroes the padding, so that equal intervals are equal bytes.
inline void copy_to_public(const rvs_interval_fields& value, RvInterval& out) {
  std::memset(&out, 0, sizeof(out));
  out.sign = static_cast<uint16_t>(value.sign);
  out.days = value.days;
  out.hours = value.hours;
  out.minutes = value.minutes;
  out.seconds = value.seconds;
  out.microseconds = value.microseconds;
}

constexpr sts_status to_status(NumericResult result) {
  switch (result) {
    case NumericResult::kOk:
      return sts::SUCCESS;
    case NumericResult::kOverflow:
      return sts::NUMERICOVERFLOW;
    case NumericResult::kBadFormat:
      return sts::INVALNUMFORMAT;
    case NumericResult::kDivisionByZero:
      return sts::DIVISION_BY_ZERO;
  }
  // Reached only by a value outside the four cases, since the switch has no default.
  return sts::ERROR;
}

constexpr sts_status to_status(TimeResult result) {
  switch (result) {
    case TimeResult::kOk:
      return sts::SUCCESS;
    case TimeResult::kInvalidInterval:
      return sts::INVALID_TIMEINTERVAL;
    case TimeResult::kDivisionByZero:
      return sts::DIVISION_BY_ZERO;
    // Leaves the switch for the shared return, so a value outside the enumerators also reads as
    // INVALID_TIMESTAMP.
    case TimeResult::kInvalidTime:
      break;
  }
  return sts::INVALID_TIMESTAMP;
}

}  // namespace rv
