/*
 * Runs two plan instructions that turn what a path reaches into one value: an aggregate computed
 * by a nested instruction list, and a selection of all successors of an object. On the client,
 * each fills its result variable, makes that the current value and goes on with the rest of the
 * plan. For the planner, each costs infinity as long as neither its result nor its input is known,
 * and offers its variables for renaming, shifting and use tracking. For the server, each becomes a
 * plan node in which variable numbers are narrowed to 16 bits.
 */
#include "sql/plan/filters/path_values.h"

#include <fmt/core.h>

#include "client/api/sql/type_names.h"
#include "sql/common/aggregate.h"
#include "sql/common/arithmetic.h"
#include "sql/common/convert.h"
#include "sql/common/nodes/paths.h"
#include "sql/plan/filters/client_run.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

constexpr int32_t kComplexityOfKnownAggregate = 14;
constexpr int32_t kComplexityOfAggregate = 16;

// The average of the elements of lists is gathered as their sum and their number.
void finish_list_average(RvSQLVariable& sum) {
  // The division works on a separate value, so the variable holds the sum until the average is
  // ready.
  SqlValue average = sum.value();
  sql_average_elements(average, sum.summed_elements, sum.summed_type);
  sum.Set(std::move(average));
}

}  // namespace

RvSQL_IPsAggr::RvSQL_IPsAggr(uint32_t predicate, RvSQLList instructions, RvSQLOpcode aggregate,
                             TypeCode aggregate_type)
    : RvSQLInstruction(RvSQLOpcode::kPsAggr),
      predicate(predicate),
      aggregate(aggregate),
      aggregate_type(aggregate_type),
      instructions(std::move(instructions)) {}

void RvSQL_IPsAggr::Serialize(RvSQLPlanWriter& writer) const {
  PsAggrNode node;
  node.predicate = static_cast<uint16_t>(predicate);
  node.result = static_cast<uint16_t>(result);
  node.aggregate = static_cast<uint16_t>(aggregate);
  node.result_type = static_cast<uint16_t>(aggregate_type);

  // The nested list is written between BeginNode and EndNode so that it belongs to this node; `at`
  // has to be kept until then to close it.
  const uint32_t at = writer.BeginNode(*this, node);
  if (!instructions.empty()) {
    writer.WriteList(instructions);
    writer.Align();
  }
  writer.EndNode(at);
}

void RvSQL_IPsAggr::Print(std::FILE* out, int indent) const {
  PrintLine(out, indent,
            fmt::format("RvSQL_IPsAggr PSAGGR pred=var{} res=V{} resType={} aggrOp={}", predicate,
                        result, RvSQLTypeName(aggregate_type), RvSQLOpcodeName(aggregate)));
  RvSQLListPrint(instructions, out, indent + 2);
}

void RvSQL_IPsAggr::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  RvSQLVariable& value = context.variable(result);
  // An earlier run may have left current results in the nested instructions, so they are cleared
  // before the list starts again.
  RvSQLListResetRun(instructions, context);
  // A count of no successors is 0; the other functions of nothing are NULL.
  if (aggregate == RvSQLOpcode::kCountStar) {
    value.SetLong(0);
  } else {
    value.SetNull();
  }
  // These two would otherwise carry over from the last run, and a leftover number of elements
  // would make the step below divide a value that is no list sum.
  value.summed_elements = 0;
  value.summed_type = {0, 0};
  // The rest is narrowed to the nested list, so control comes back here once that list has run for
  // everything the path reaches, and `value` is complete only then.
  RvSQLContinue(context, rest.Within(instructions));

  // Where the path reached nothing, a sum is still NULL and the plan does not go on from here,
  // while COUNT(*) is 0 and does go on.
  if (context.stopped() || value.value().is_null()) return;
  // Elements are counted only while a list average is gathered, so a number above 0 means that the
  // value is still a sum: 15 from 3 elements becomes 5. If the division fails, the plan does not
  // go on.
  if (value.summed_elements > 0 && !context.Evaluate([&] { finish_list_average(value); })) return;
  context.SetCurrentValue(&value);
  context.ContinueWithValue(result, rest);
}

void RvSQL_IPsAggr::FreeRunResults(RvSQLExecContext& context) {
  RvSQLListFreeRunResults(instructions, context);
}

// The list may read values from outside it. What it binds is free again once it has run.
int32_t RvSQL_IPsAggr::ComputeCost(const RvSQLCostScope& scope) {
  // A known result needs no look at the list. Otherwise the register has to be known, as the path
  // starts from it.
  if (scope.knows(result)) return cost = 1;
  if (!scope.knows(predicate)) return cost = kCostInfinite;

  // A copy, so that what the list binds does not count as defined outside it. The loop adds the
  // variables of each instruction after costing it, so an instruction can rely on those before it
  // but not on those behind it.
  RvSQLVarFlags inside = scope.defined;
  const RvSQLCostScope inner = {scope.context, inside, scope.given, instructions};
  for (const RvSQLInstructionPtr& instruction : instructions) {
    if (instruction->ComputeCost(inner) == kCostInfinite) return cost = kCostInfinite;
    instruction->MarkDefinedVariables(inside);
  }
  // The list costs what its first instruction costs, not the total: costs of 1, 2 and 2 give 1.
  // Even so, one instruction that cannot run makes the whole aggregate infinite.
  return cost = instructions.empty() ? 1 : instructions.front()->cost;
}

int32_t RvSQL_IPsAggr::ComputeComplexity(const RvSQLCostScope& scope) {
  // A bound result leaves only a comparison with the aggregate, which ranks below computing it for
  // a bound register: 14 against 16.
  if (scope.defined.defines(result)) return complexity = kComplexityOfKnownAggregate;
  return complexity =
             scope.defined.defines(predicate) ? kComplexityOfAggregate : kComplexityInfinite;
}

void RvSQL_IPsAggr::RenameVariable(uint32_t from, uint32_t to) {
  Rename(result, from, to);
  Rename(predicate, from, to);
  RvSQLListRenameVariable(instructions, from, to);
}

void RvSQL_IPsAggr::ShiftVariables(uint32_t by) {
  // Only register numbers move, here and in the nested list. `result` numbers a value and stays:
  // shifted by 2, register 1 becomes 3 while result 5 is still 5.
  predicate += by;
  RvSQLShiftListVariables(instructions, by);
}

void RvSQL_IPsAggr::UnshiftVariables(uint32_t by) {
  Unshift(predicate, by);
  RvSQLUnshiftListVariables(instructions, by);
}

void RvSQL_IPsAggr::RegisterVariableUses(RvSQLVariableUses& uses) {
  // The nested list goes first because it ends with the built-in that accumulates into `result`.
  // Should that one register as the definer too, the aggregate still has the last word.
  RvSQLListRegisterVariableUses(instructions, uses);
  uses.SetDefiner(result, *this);
  uses.AddUser(predicate, *this);
}

RvSQL_ISuccs::RvSQL_ISuccs(uint32_t source, uint32_t result, oid_t relationship,
                           bool source_is_object)
    : RvSQLInstruction(RvSQLOpcode::kGetSuccs),
      source(source),
      result(result),
      relationship(relationship),
      source_is_object(source_is_object) {}

void RvSQL_ISuccs::Serialize(RvSQLPlanWriter& writer) const {
  SuccsNode node;
  node.source = static_cast<uint16_t>(source);
  node.result = static_cast<uint16_t>(result);
  node.relationship = relationship;
  node.group_selection = static_cast<uint16_t>(group_selection);
  node.source_is_object = source_is_object;
  writer.WriteNode(*this, node);
}

void RvSQL_ISuccs::Print(std::FILE* out, int indent) const {
  if (opcode != RvSQLOpcode::kGetSuccs && opcode != RvSQLOpcode::kGetGrpSuccs) {
    return RvSQLPrintIndented(
        out, indent, fmt::format("({} RvSQL_ISuccs UnknownOp)", weak_from_this().use_count()));
  }
  std::string text =
      fmt::format("RvSQL_ISuccs {} {}{} rshp=0x{:x} res=V{}", RvSQLOpcodeName(opcode),
                  source_is_object ? "var" : "V", source, relationship, result);
  if (group_selection != 0) text += fmt::format(" selGrp=V{}", group_selection);
  PrintLine(out, indent, text);
}

void RvSQL_ISuccs::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  // `source` numbers either a register, which holds an object directly, or a value, from which the
  // object has to be taken.
  const oid_t object =
      source_is_object ? context.object(source) : RvSQLObjectOf(context.variable(source).value());
  OidList successors;
  // Without an object nothing is read and the selection stays empty, but the plan still goes on
  // with it. Only a failed read ends the run here.
  if (object != 0 &&
      !context.Check(read_successors(context.api(), object, relationship, successors))) {
    return;
  }
  RvSQLVariable& value = context.variable(result);
  value.SetSelection(successors);
  context.SetCurrentValue(&value);
  context.ContinueWithValue(result, rest);
}

int32_t RvSQL_ISuccs::ComputeCost(const RvSQLCostScope& scope) {
  // It works in one direction only: known successors do not lead back to an unknown source.
  return cost = scope.knows(result) || scope.knows(source) ? 1 : kCostInfinite;
}

bool RvSQL_ISuccs::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_ISuccs>();
  // `result` is left out on purpose of the comparison: two instructions that read the same
  // successors into different variables count as the same.
  return that && opcode == that->opcode && source == that->source &&
         source_is_object == that->source_is_object && relationship == that->relationship;
}

void RvSQL_ISuccs::RenameVariable(uint32_t from, uint32_t to) {
  Rename(result, from, to);
  Rename(source, from, to);
}

void RvSQL_ISuccs::ShiftVariables(uint32_t by) {
  // A source that is a value has a number of the other kind, which a shift of the registers must
  // not touch.
  if (source_is_object) source += by;
}

void RvSQL_ISuccs::UnshiftVariables(uint32_t by) {
  if (source_is_object) Unshift(source, by);
}

void RvSQL_ISuccs::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(result, *this);
  uses.AddUser(source, *this);
}

void RvSQL_ISuccs::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  // Without the cascade, the instruction that defines `source` stays in the list even if this was
  // its last reader.
  const uint32_t operands[] = {source};
  EliminateUnlessRead(list, uses, operands, /*cascade=*/false);
}

}  // namespace rv
