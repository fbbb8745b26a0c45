#include "sql/plan/instructions/make_selection.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>

#include "sql/common/nodes/grouping.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;
using IdList = std::vector<oid_t>;

constexpr int32_t kComplexity = 10;

const char* operation_name(RvSQLOpcode opcode) {
  static constexpr const char* kNames[] = {"SEL_MAKE", "SEL_APPEND", "SEL_UNION", "SEL_EXCEPT",
                                           "SEL_INTERSECT"};
  const uint32_t index = static_cast<uint32_t>(opcode) - static_cast<uint32_t>(kSelMake);
  return index < std::size(kNames) ? kNames[index] : "UnknownOp";
}

// One object counts as a selection of it, and any other value as an empty one.
IdList ids_in(const RvSQLExecContext& context, uint32_t variable) {
  if (variable == kNoVariable) return {};
  const SqlValue& value = context.variable(variable).value();
  if (!value.is(TypeCode::kSelection) && !value.is(TypeCode::kOid)) return {};
  return {value.ids().begin(), value.ids().end()};
}

// Unlike the server's operations, these keep an id that an operand has twice, and EXCEPT keeps the
// order of its first operand: the result may become the successors of a relationship.
IdList combine(RvSQLOpcode operation, IdList a, IdList b) {
  if (operation == kSelAppend) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::ranges::sort(b);
  if (operation == kSelExcept) {
    std::erase_if(a, [&](oid_t id) { return std::ranges::binary_search(b, id); });
    return a;
  }
  std::ranges::sort(a);
  IdList merged;
  if (operation == kSelUnion) {
    std::ranges::set_union(a, b, std::back_inserter(merged));
  } else {
    std::ranges::set_intersection(a, b, std::back_inserter(merged));
  }
  return merged;
}

}  // namespace

void RvSQL_IMakeSelection::Serialize(RvSQLPlanWriter& writer) const {
  writer.WriteNode(*this, MakeSelectionNode{.variable = variable,
                                            .first = first,
                                            .second = second,
                                            .result = result,
                                            .complete_flag = complete_flag});
}

void RvSQL_IMakeSelection::Print(std::FILE* out, int indent) const {
  PrintLine(out, indent,
            fmt::format("RvSQL_IMakeSelection {} v{} V{} V{} result:V{}", operation_name(opcode),
                        static_cast<int32_t>(variable), static_cast<int32_t>(first),
                        static_cast<int32_t>(second), result));
}

bool RvSQL_IMakeSelection::IsComplete(const RvSQLExecContext& context) const {
  return complete_flag == kNoVariable || context.instruction_flag(complete_flag);
}

void RvSQL_IMakeSelection::ResetRun(RvSQLExecContext& context) {
  RvSQLInstruction::ResetRun(context);
  if (IsComplete(context)) context.variable(result).SetSelection({});
}

// Tells whether the selection is complete.
bool RvSQL_IMakeSelection::Collect(RvSQLExecContext& context) const {
  RvSQLVariable& selection = context.variable(result);
  if (variable == kNoVariable) {
    IdList ids = ids_in(context, first);
    ids.resize(std::min<size_t>(ids.size(), 1));
    selection.SetSelection(ids);
    return true;
  }
  if (selection.type() != TypeCode::kSelection) selection.SetSelection({});
  // A path step without successors gives the id 0.
  if (const oid_t object = context.object(variable)) selection.mutable_value().append_id(object);
  return IsComplete(context);
}

void RvSQL_IMakeSelection::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (opcode != kSelMake) {
    context.variable(result).SetSelection(
        combine(opcode, ids_in(context, first), ids_in(context, second)));
  } else if (!Collect(context)) {
    return;
  }
  context.SetCurrentValue(&context.variable(result));
  context.ContinueWithValue(result, rest);
}

// The values that it reads.
std::vector<uint32_t> RvSQL_IMakeSelection::Operands() const {
  std::vector operands = {first, second};
  std::erase(operands, kNoVariable);
  return operands;
}

// Those, and the object register.
std::vector<uint32_t> RvSQL_IMakeSelection::Inputs() const {
  std::vector inputs = Operands();
  if (variable != kNoVariable) inputs.push_back(variable);
  return inputs;
}

int32_t RvSQL_IMakeSelection::ComputeCost(const RvSQLCostScope& scope) {
  const auto known = [&](uint32_t input) { return scope.knows(input); };
  return cost = known(result) || std::ranges::all_of(Inputs(), known) ? 1 : kCostInfinite;
}

int32_t RvSQL_IMakeSelection::ComputeComplexity(const RvSQLCostScope& scope) {
  const auto defined = [&](uint32_t input) { return scope.defined.defines(input); };
  return complexity = std::ranges::all_of(Inputs(), defined) ? kComplexity : kComplexityInfinite;
}

bool RvSQL_IMakeSelection::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_IMakeSelection>();
  return that && opcode == that->opcode && first == that->first && second == that->second &&
         variable == that->variable;
}

void RvSQL_IMakeSelection::RenameVariable(uint32_t from, uint32_t to) {
  Rename(first, from, to);
  Rename(second, from, to);
}

void RvSQL_IMakeSelection::ShiftVariables(uint32_t by) {
  if (variable != kNoVariable) variable += by;
}

void RvSQL_IMakeSelection::UnshiftVariables(uint32_t by) {
  if (variable != kNoVariable) Unshift(variable, by);
}

void RvSQL_IMakeSelection::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(result, *this);
  for (const uint32_t operand : Operands()) uses.AddUser(operand, *this);
}

void RvSQL_IMakeSelection::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  EliminateUnlessRead(list, uses, Operands(), /*cascade=*/false);
}

}  // namespace rv
