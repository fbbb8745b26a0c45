// The range of a FLOAT, one rule for every reader of a number: the SQL literal and cast, the CSV
// and XML imports and the schema defaults.

#pragma once

#include <cmath>

namespace rv {

// Whether `value` is a FLOAT: an infinity, a NaN, or a finite number that rounds to a finite float.
// A number just above the largest float that rounds to it (3.4028235e38, the shortest text of that
// float) is that float, not an overflow.
inline bool rv_fits_float(double value) {
  return !std::isfinite(value) || std::isfinite(static_cast<float>(value));
}

}  // namespace rv
