// How nodes say that an operand is absent.

#pragma once

#include <cstddef>
#include <cstdint>

namespace rv {

inline constexpr uint32_t kNoVariable = 0xFFFFFFFF;  // -1 in a signed field
inline constexpr uint16_t kNoParameter = 0xFFFF;
// In the place of the variable that holds an attribute's default value.
inline constexpr uint16_t kNoDefaultVariable = 9999;

inline constexpr size_t kMaxGroupKeys = 16;

}  // namespace rv
