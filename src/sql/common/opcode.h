#pragma once

#include <cstdint>

namespace rv {

// The first word of every plan node.
enum class RvSQLOpcode : uint32_t {
#define RV_OPCODE(number, constant, name) constant = number,
#include "sql/common/opcodes.def"
#undef RV_OPCODE
};

// "???" for a number that is no opcode, and for kFalse, which also stands for "no opcode".
const char* RvSQLOpcodeName(RvSQLOpcode opcode);

constexpr bool is_comparison(RvSQLOpcode opcode) {
  return opcode >= RvSQLOpcode::kEqual && opcode <= RvSQLOpcode::kGreaterOrEqual;
}

// MIN, MAX, SUM or AVG over rows, as opposed to over the elements of a list.
constexpr bool is_row_aggregate(RvSQLOpcode opcode) {
  return opcode >= RvSQLOpcode::kMin && opcode <= RvSQLOpcode::kAvg;
}

}  // namespace rv
