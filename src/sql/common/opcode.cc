/*
 * Looks names up by position, so opcodes.def must list its opcodes from 0 upwards in number order
 * without gaps.
 */
#include "sql/common/opcode.h"

#include <iterator>

namespace rv {

const char* RvSQLOpcodeName(RvSQLOpcode opcode) {
  static constexpr const char* kNames[] = {
#define RV_OPCODE(number, constant, name) name,
#include "sql/common/opcodes.def"
#undef RV_OPCODE
  };
  const auto number = static_cast<uint32_t>(opcode);
  return number > 0 && number < std::size(kNames) ? kNames[number] : "???";
}

}  // namespace rv
