/*
 * Evaluates one arithmetic or bitwise operator over one or two variables and stores the value in a
 * result variable. Calculate does the work under the context's Evaluate, and ExecuteOnClient then
 * delivers the value and continues the rest. For unary operators the planning methods and the
 * calculation ignore the right operand.
 */
#include "sql/plan/instructions/calculation.h"

#include <fmt/core.h>

#include "sql/common/nodes/expression.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

constexpr int32_t kCost = 2;
constexpr int32_t kComplexity = 3;

const char* operator_text(SqlOperator op) {
  static constexpr const char* kTexts[] = {"+", "-", "*", "/", "-",  "~",
                                           "&", "|", "^", "%", "<<", ">>"};
  const auto index = static_cast<size_t>(op);
  return index < std::size(kTexts) ? kTexts[index] : "???";
}

}  // namespace

std::vector<uint32_t> RvSQL_ICalcul::Operands() const {
  return is_unary() ? std::vector{left} : std::vector{left, right};
}

void RvSQL_ICalcul::Serialize(RvSQLPlanWriter& writer) const {
  writer.WriteNode(*this, EvalNode{.op = op, .left = left, .right = right, .result = result});
}

void RvSQL_ICalcul::Print(std::FILE* out, int indent) const {
  const std::string expression = op == SqlOperator::kNegate
                                     ? fmt::format("{}V{}", operator_text(op), left)
                                     : fmt::format("V{} {} V{}", left, operator_text(op), right);
  PrintLine(out, indent, fmt::format("RvSQL_ICalcul {} => V{}", expression, result));
}

void RvSQL_ICalcul::Calculate(RvSQLExecContext& context) const {
  const RvSQLVariable& a = context.variable(left);
  // Unary plus copies the operand without calculating.
  if (is_unary() && op == SqlOperator::kAdd) return context.variable(result).Assign(a);
  // A unary operator gets its left operand twice, so the variable numbered by right is not looked
  // up.
  const RvSQLVariable& b = is_unary() ? a : context.variable(right);
  SqlValue value;
  // A zero divisor gives NULL instead of an error, so 7 / 0 does not stop the run.
  sql_calculate(op, a.value(), b.value(), value, OnZeroDivisor::kNull);
  context.variable(result).SetComputed(std::move(value), result_type.type);
}

void RvSQL_ICalcul::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  // A failed evaluation ends this branch; the rest does not run.
  if (!context.HasCurrentResult(*this) && !context.Evaluate([&] { Calculate(context); })) return;
  RvSQLDeliverValue(*this, context, rest, context.variable(result));
  context.ContinueWithValue(result, rest);
}

int32_t RvSQL_ICalcul::ComputeCost(const RvSQLCostScope& scope) {
  // Infinite until the scope knows each operand that is read.
  return cost = scope.knows(left) && (is_unary() || scope.knows(right)) ? kCost : kCostInfinite;
}

int32_t RvSQL_ICalcul::ComputeComplexity(const RvSQLCostScope&) { return complexity = kComplexity; }

bool RvSQL_ICalcul::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_ICalcul>();
  // Operands are compared by position, so V1 + V2 and V2 + V1 count as different.
  return that && op == that->op && left == that->left && right == that->right;
}

bool RvSQL_ICalcul::ReadsVariable(uint32_t variable) const {
  return variable == left || (!is_unary() && variable == right);
}

void RvSQL_ICalcul::RenameVariable(uint32_t from, uint32_t to) {
  Rename(left, from, to);
  // For a unary operator right is no operand and keeps its number.
  if (!is_unary()) Rename(right, from, to);
}

void RvSQL_ICalcul::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(result, *this);
  for (const uint32_t operand : Operands()) uses.AddUser(operand, *this);
}

void RvSQL_ICalcul::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  // With V1 + V2 => V3 and V3 * V4 => V5, an unread V5 removes the product, and then the definer
  // of V3 is asked and can go too. Operands() returns a separate vector, which stays valid even if
  // this instruction is destroyed during the call.
  EliminateUnlessRead(list, uses, Operands(), /*cascade=*/true);
}

}  // namespace rv
