// The numbers of schema literals in the numeric type of the attribute or property that takes them:
// one rule for the parse and the load.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdl/model/values.h"

namespace rv {

// The precision and scale of a Numeric that its type does not size.
inline constexpr uint32_t kOdlUnsizedPrecision = 19;
inline constexpr uint32_t kOdlUnsizedScale = 2;

// Byte, Short, Integer, Long, Float, Double and Numeric.
bool odl_is_number_type(int32_t type);

// The number's decimal text.
std::string odl_number_text(const OdlLiteralValue& literal);

// `value` as a Numeric of `precision` and `scale`, when that type holds it exactly: nothing when it
// would be rounded or is out of its range.
std::optional<RvNumeric> odl_numeric_exactly(const RvNumeric& value, uint32_t precision,
                                             uint32_t scale);

// `literal`, a single number, in the numeric type `basic` (a Numeric of `precision` and `scale`):
// nothing when it is of that type already or either is no number, and nothing with `refused` set
// when the number cannot be held in that type exactly. A Numeric of another precision or scale than
// `precision` and `scale` is of that type, and is kept as it is, unless that type would round it.
std::unique_ptr<OdlLiteralValue> odl_number_of_type(const OdlLiteralValue& literal, int32_t basic,
                                                    uint32_t precision, uint32_t scale,
                                                    bool& refused);

}  // namespace rv
