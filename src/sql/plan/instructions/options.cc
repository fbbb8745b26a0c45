#include "sql/plan/instructions/options.h"

#include <fmt/core.h>

#include "sql/common/nodes/expression.h"
#include "sql/plan/plan_writer.h"

namespace rv {

void RvSQL_ISetOptions::Serialize(RvSQLPlanWriter& writer) const {
  writer.WriteNode(*this, OptionNode{.value = value, .offset = offset});
}

void RvSQL_ISetOptions::Print(std::FILE* out, int indent) const {
  const std::string option = opcode == RvSQLOpcode::kSetLimit
                                 ? fmt::format("SET_LIMIT limit={} offset={}", value, offset)
                                 : "UnknownOp";
  PrintLine(out, indent, "RvSQL_ISetOptions " + option);
}

bool RvSQL_ISetOptions::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_ISetOptions>();
  return that && opcode == that->opcode && value == that->value && offset == that->offset;
}

}  // namespace rv
