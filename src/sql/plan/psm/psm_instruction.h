#pragma once

#include <cstdint>

#include "sql/common/nodes/psm.h"
#include "sql/plan/instruction.h"

namespace rv {

// An instruction of a block or a method. With few exceptions only the server runs them.
class RvSQLPsmInstruction : public RvSQLInstruction {
 protected:
  using RvSQLInstruction::RvSQLInstruction;

  // An operand as traces show it: kNoVariable is -1.
  static int32_t Shown(uint32_t operand) { return static_cast<int32_t>(operand); }
};

}  // namespace rv
