// The range of a FLOAT, one rule for every reader of a number: the SQL literal, cast and store, the
// CSV and XML imports and the schema defaults.

#pragma once

#include <cmath>

namespace rv {

// Whether `value` is a FLOAT: an infinity, a NaN, or a finite number that rounds to a finite float.
// A number just above the largest float that rounds to it (3.4028235e38, the shortest text of that
// float) is that float, not an overflow.
inline bool rv_fits_float(double value) {
  return !std::isfinite(value) || std::isfinite(static_cast<float>(value));
}

// Whether `value` is a number other than 0 so small that the nearest FLOAT is 0: a FLOAT would not
// keep it changed but lose it. A number that a FLOAT keeps as a subnormal is kept, rounded.
inline bool rv_float_underflows(double value) {
  return value != 0 && std::isfinite(value) && static_cast<float>(value) == 0;
}

// What the client's INVALID_CAST says of such a number, and of the FLOAT, in its two placeholders.
inline constexpr const char* kFloatUnderflowValue =
    "a number other than 0 too small for a FLOAT, which would make it 0,";
inline constexpr const char* kFloatUnderflowTarget = "RV_FLOAT";

}  // namespace rv
