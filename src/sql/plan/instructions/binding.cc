/*
 * Passes on a value that already sits in its context variable, so a run computes nothing and
 * continues the rest exactly once. For the planner it is the definer of that variable and reads no
 * other.
 */
#include "sql/plan/instructions/binding.h"

#include <fmt/core.h>

#include "sql/common/nodes/expression.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {

void RvSQL_ILierVar::Serialize(RvSQLPlanWriter& writer) const {
  const uint32_t node =
      writer.BeginNode(*this, BindNode{.variable = variable,
                                       .dependent_count = writer.DependentCount(*this),
                                       .column = column,
                                       .encoding = encoding,
                                       .escape = escape});
  // Space for the dependents belongs inside the node, between its begin and its end, and matches
  // the count written in its header.
  writer.ReserveDependents(*this);
  writer.EndNode(node);
}

void RvSQL_ILierVar::Print(std::FILE* out, int indent) const {
  std::string text = fmt::format("RvSQL_ILierVar {} V{}", RvSQLOpcodeName(opcode), variable);
  if (opcode == RvSQLOpcode::kSetPattern) {
    // The string is built from a repeat count and a character, so an escape of 0 prints as '' and
    // not as a zero byte.
    text += fmt::format(" encoding={} escape='{}'", RvSQLEncodingName(encoding),
                        std::string(escape != 0, static_cast<char>(escape)));
  }
  if (opcode == RvSQLOpcode::kBindRowVal) text += fmt::format(" colNumber={}", column);
  PrintLine(out, indent, text);
  PrintDependents(out, indent + 2);
}

void RvSQL_ILierVar::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  RvSQLDeliverValue(*this, context, rest, context.variable(variable));
  context.ContinueWithValue(variable, rest);
}

int32_t RvSQL_ILierVar::ComputeCost(const RvSQLCostScope&) {
  // The result is stored as well as returned. A pattern costs kCostInfinite, any other binding 1.
  return cost = opcode == RvSQLOpcode::kSetPattern ? kCostInfinite : 1;
}

bool RvSQL_ILierVar::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_ILierVar>();
  return that && opcode == that->opcode && variable == that->variable;
}

void RvSQL_ILierVar::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(variable, *this);
}

void RvSQL_ILierVar::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  // There are no operands to pass, hence nothing to cascade to.
  EliminateUnlessRead(list, uses, {}, /*cascade=*/false);
}

}  // namespace rv
