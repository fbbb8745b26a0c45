#pragma once

#include "sql/plan/instruction.h"

namespace rv {

// Gives the server the statement's row limit and offset (kSetLimit) or the connection's memory
// quota (kSetMemQuota).
class RvSQL_ISetOptions final : public RvSQLInstruction {
 public:
  explicit RvSQL_ISetOptions(RvSQLOpcode opcode, int32_t value = 0, int32_t offset = 0)
      : RvSQLInstruction(opcode), value(value), offset(offset) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  bool IsSame(const RvSQLInstruction& other) const override;

  int32_t value;
  int32_t offset;
};

}  // namespace rv
