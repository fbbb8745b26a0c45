/*
 * Writes, runs and plans the AND and OR of a filter list. The constructor makes each operand of an
 * OR an AND, and the writer relies on that when it takes an alternative's list. What follows the
 * connective is handed on as a continuation: an AND runs it after its own operands, an OR after
 * each alternative that passes. The planning methods follow the same split, letting an AND pass
 * its state from operand to operand while the alternatives of an OR start from the same state and
 * are then combined.
 */
#include "sql/plan/filters/connective.h"

#include <fmt/core.h>

#include <optional>

#include "sql/common/nodes/predicates.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/filters/optimizer/ordering.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

// The node and the operands; gives the node's offset.
uint32_t write_group(RvSQLPlanWriter& writer, const RvSQLInstruction& group,
                     const RvSQLList& operands, uint32_t continuation) {
  // The node is ended before its operands are written, so they follow it as a list. The offset
  // returned lets a caller patch the node or point to it.
  AndNode node;
  node.continuation = continuation;
  const uint32_t at = writer.BeginNode(group, node);
  writer.EndNode(at);
  writer.WriteList(operands);
  return at;
}

}  // namespace

RvSQL_ILogique::RvSQL_ILogique(RvSQLOpcode opcode, RvSQLList list, uint32_t variable)
    : RvSQLInstruction(opcode), operands(std::move(list)), variable(variable) {
  if (!is_or()) return;
  for (RvSQLInstructionPtr& operand : operands) {
    // An alternative that is already an AND is kept as it is, so building an OR again from the
    // operands of another adds no further level.
    if (operand->opcode == RvSQLOpcode::kAnd) continue;
    operand = std::make_shared<RvSQL_ILogique>(RvSQLOpcode::kAnd, RvSQLList{operand}, variable);
  }
}

std::shared_ptr<RvSQL_ILogique> RvSQL_ILogique::With(RvSQLList other_operands) const {
  auto copy = std::make_shared<RvSQL_ILogique>(opcode, std::move(other_operands), variable);
  // The constructor does not take this flag; without the assignment a copied OR of a column filter
  // could stop after its first alternative.
  copy->is_projected = is_projected;
  return copy;
}

// -- Writing and tracing

void RvSQL_ILogique::Serialize(RvSQLPlanWriter& writer) const {
  is_or() ? SerializeAlternatives(writer) : SerializeGroup(writer);
}

void RvSQL_ILogique::SerializeGroup(RvSQLPlanWriter& writer) const {
  // The offset of the rest is not known until the operands are written, so 0 goes in first and is
  // patched below. It stays 0 when nothing follows.
  const uint32_t at = write_group(writer, *this, operands, /*continuation=*/0);
  if (!writer.next()) return writer.SkipRest();
  writer.Patch(at + offsetof(AndNode, continuation), writer.WriteRest());
}

void RvSQL_ILogique::SerializeAlternatives(RvSQLPlanWriter& writer) const {
  OrNode node;
  node.variable = variable;
  node.count = static_cast<uint32_t>(operands.size());
  node.all_alternatives = is_projected;
  const uint32_t at = writer.BeginNode(*this, node);
  // One offset for each alternative, filled in as they are written: with three of them the patches
  // go to slot, slot + 4 and slot + 8.
  uint32_t slot = writer.Reserve(operands.size() * sizeof(uint32_t));
  writer.EndNode(at);

  // The rest is written once, ahead of the alternatives, because each of their nodes takes its
  // offset. The alternatives thus share one copy of it.
  const uint32_t continuation = writer.WriteRest();
  for (const RvSQLInstructionPtr& alternative : operands) {
    writer.Align();
    writer.Patch(slot,
                 write_group(writer, *alternative, RvSQLAlternative(alternative), continuation));
    slot += sizeof(uint32_t);
  }
  writer.Align();
}

void RvSQL_ILogique::Print(std::FILE* out, int indent) const {
  PrintLine(out, indent,
            fmt::format("RvSQL_ILogique {} var{}{}", is_or() ? "OR" : "AND", variable,
                        is_projected ? " isProj=TRUE" : ""));
  RvSQLListPrint(operands, out, indent + 2);
}

// -- Running on the client

void RvSQL_ILogique::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (!is_or()) return RvSQLContinue(context, rest.After(operands));

  // With the statement's own object bound, the end of the list has to be reached only once.
  const bool once_is_enough = !is_projected && context.is_bound(variable) && !context.reached_end();
  for (const RvSQLInstructionPtr& alternative : operands) {
    alternative->ExecuteOnClient(context, rest);
    if (context.stopped() || (once_is_enough && context.reached_end())) return;
  }
}

void RvSQL_ILogique::ResetRun(RvSQLExecContext& context) { RvSQLListResetRun(operands, context); }

void RvSQL_ILogique::FreeRunResults(RvSQLExecContext& context) {
  RvSQLListFreeRunResults(operands, context);
}

// -- Planning

int32_t RvSQL_ILogique::ComputeCost(const RvSQLCostScope& scope) {
  return cost = RvSQLOrderConnective(*this, scope)->cost;
}

int32_t RvSQL_ILogique::ComputeComplexity(const RvSQLCostScope& scope) {
  // The neutral start of a sum or a product. Two operands of 2 and 4 give 6 for an OR and 8 for an
  // AND; without operands the results are 0 and 1.
  int32_t total = is_or() ? 0 : 1;
  for (const RvSQLInstructionPtr& operand : operands) {
    const int32_t own = operand->ComputeComplexity(scope);
    total = is_or() ? RvSQLAddCosts(total, own) : RvSQLMultiplyCosts(total, own);
  }
  return complexity = total;
}

void RvSQL_ILogique::MarkDefinedVariables(RvSQLVarFlags& defined) const {
  if (!is_or()) {
    for (const RvSQLInstructionPtr& operand : operands) operand->MarkDefinedVariables(defined);
    return;
  }
  // Each alternative starts from what was defined before the OR. With 1 defined before,
  // alternatives that add 3 and 4, or 4 and 5, leave 1 and 4. An OR without alternatives changes
  // nothing.
  std::optional<RvSQLVarFlags> common;
  for (const RvSQLInstructionPtr& alternative : operands) {
    RvSQLVarFlags after = defined;
    alternative->MarkDefinedVariables(after);
    if (common) after.Intersect(*common);
    common = after;
  }
  if (common) defined = *common;
}

void RvSQL_ILogique::RenameVariable(uint32_t from, uint32_t to) {
  RvSQLListRenameVariable(operands, from, to);
}

void RvSQL_ILogique::ShiftVariables(uint32_t by) { RvSQLShiftListVariables(operands, by); }

void RvSQL_ILogique::UnshiftVariables(uint32_t by) { RvSQLUnshiftListVariables(operands, by); }

void RvSQL_ILogique::RegisterVariableUses(RvSQLVariableUses& uses) {
  RvSQLListRegisterVariableUses(operands, uses);
}

// An OR ends the search whatever its alternatives hold, since what one of them does need not hold
// for the others.
RvSQLSourceTest RvSQL_ILogique::TestSourceOf(uint32_t) const {
  return is_or() ? RvSQLSourceTest::kEndsSearch : RvSQLSourceTest::kNeutral;
}

void RvSQL_ILogique::NoteSourceOrder(uint32_t source, bool& seen) {
  if (!is_or()) {
    for (const RvSQLInstructionPtr& operand : operands) operand->NoteSourceOrder(source, seen);
    return;
  }
  // The source counts as seen after the OR only if it is seen on every path through it. Each
  // alternative gets its own copy of the flag, so that one does not influence the next, and each
  // is visited even after another has failed to see the source.
  bool seen_in_all = true;
  for (const RvSQLInstructionPtr& alternative : operands) {
    bool seen_here = seen;
    alternative->NoteSourceOrder(source, seen_here);
    seen_in_all = seen_in_all && seen_here;
  }
  seen = seen_in_all;
}

bool RvSQL_ILogique::HasExit() const { return RvSQLListHasExit(operands); }

// -- Lists

RvSQL_ILogique* RvSQLAsOr(const RvSQLInstructionPtr& instruction) {
  return instruction->opcode == RvSQLOpcode::kOr ? instruction->As<RvSQL_ILogique>() : nullptr;
}

// Connectives are rebuilt at every depth, so operands can be reordered, added or dropped in the
// copy without touching the original. A change made inside any other instruction shows in both
// lists.
RvSQLList RvSQLCopyFilterList(const RvSQLList& list) {
  RvSQLList copy;
  for (const RvSQLInstructionPtr& instruction : list) {
    const auto* connective = instruction->As<RvSQL_ILogique>();
    copy.push_back(connective ? connective->With(RvSQLCopyFilterList(connective->operands))
                              : instruction);
  }
  return copy;
}

// Changes the instructions themselves. Lists made by RvSQLCopyFilterList share theirs, so shifting
// one such list shifts what the other sees, and shifting both would do it twice.
void RvSQLShiftListVariables(const RvSQLList& list, uint32_t by) {
  for (const RvSQLInstructionPtr& instruction : list) instruction->ShiftVariables(by);
}

void RvSQLUnshiftListVariables(const RvSQLList& list, uint32_t by) {
  for (const RvSQLInstructionPtr& instruction : list) instruction->UnshiftVariables(by);
}

}  // namespace rv
