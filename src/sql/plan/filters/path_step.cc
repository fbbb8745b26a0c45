/*
 * Runs, writes, prints and costs a path step, whose work depends on which of its two registers are
 * bound when it is reached. On the client, a step with just its source bound either visits all
 * successors in one call or, in a select list, hands out one per row from a walk it keeps between
 * calls. Each object is bound and passed on with the rest of the plan, while flags in the context
 * tell whether more successors follow. Planning looks at the same cases and gives infinite cost to
 * a step that has no known register to start from.
 */
#include "sql/plan/filters/path_step.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "client/objects/session/user_appli.h"
#include "sql/plan/filters/client_run.h"
#include "sql/plan/filters/path_values.h"
#include "sql/plan/filters/scan.h"
#include "sql/plan/instructions/group.h"
#include "sql/plan/plan_writer.h"
#include "sql/plan/run/drivers.h"

namespace rv {
namespace {

constexpr int32_t kCostOfStep = kCostOfTest;
constexpr int32_t kComplexityOfLinkTest = 14;
constexpr int32_t kComplexityOfForwardStep = 16;
constexpr int32_t kComplexityOfBackwardStep = 22;

std::string describe_flags(uint8_t flags) {
  static constexpr std::pair<PsNode::Flags, const char*> kNames[] = {
      {PsNode::kYes, "YES"},
      {PsNode::kAssoc, " ASSOC"},
      {PsNode::kSingleValued, " COMP"},
      {PsNode::kNoProjection, " NOPRJ"},
  };
  if (flags == 0) return {};
  std::string text = " projFltrg=[";
  // Names after the first bring their own space: kYes with kSingleValued gives " projFltrg=[YES
  // COMP]".
  for (const auto& [flag, name] : kNames) text += (flags & flag) != 0 ? name : "";
  return text + "]";
}

// The steps before this one in a path have lower levels. Their flags say "last" only while this
// step is at its last successor too, so the flag of the first step tells the end of the whole path.
class LastSuccessorFlags {
 public:
  LastSuccessorFlags(RvSQLExecContext& context, uint32_t level) : context_(context), level_(level) {
    // Lower steps that are not at their last successor are left alone. At level 2, with flag 0 set
    // and flag 1 clear, Set switches flags 0 and 2.
    for (uint32_t lower = 0; lower < level; ++lower) {
      if (context.instruction_flag(lower)) set_on_entry_.push_back(lower);
    }
  }
  // Gives the steps before this one their flags back on every way out, as they are still at their
  // last successor.
  ~LastSuccessorFlags() { Set(true); }

  void Set(bool is_last) {
    for (const uint32_t lower : set_on_entry_) context_.set_instruction_flag(lower, is_last);
    context_.set_instruction_flag(level_, is_last);
  }

 private:
  RvSQLExecContext& context_;
  uint32_t level_;
  std::vector<uint32_t> set_on_entry_;
};

}  // namespace

RvSQL_IPs::RvSQL_IPs(RvContext api, uint32_t source, uint32_t target, oid_t relationship,
                     uint32_t level, uint32_t enclosing, bool oid_in_variable)
    : RvSQLInstruction(RvSQLOpcode::kPs),
      source(source),
      target(target),
      relationship(relationship),
      level(level),
      enclosing(enclosing),
      oid_in_variable(oid_in_variable) {
  // On one register `relationship` is an object id or a variable, so there is no shape to look up
  // and `inverse` stays 0.
  if (!is_navigation()) return;
  const RelationshipShape shape = relationship_shape(api, relationship);
  inverse = shape.inverse;
  if (shape.single_valued) flags |= PsNode::kSingleValued;
}

bool RvSQL_IPs::IsSameStep(const RvSQL_IPs& other) const {
  return source == other.source && target == other.target && relationship == other.relationship;
}

bool RvSQL_IPs::IsBare() const {
  // kSingleValued is masked out because it describes the relationship and asks for no extra work.
  // The flattening of filter lists relies on this test to drop a repeated step, so a new field
  // that makes a step do more has to be tested here too.
  return (flags & ~PsNode::kSingleValued) == 0 && !keep_empty && !all_at_once &&
         successor_list.empty() && group_list.empty() && sort_selection == 0;
}

void RvSQL_IPs::SetSuccessorList(RvSQLList list, uint32_t sort_selection_variable) {
  successor_list = std::move(list);
  sort_selection = sort_selection_variable;
}

void RvSQL_IPs::UseGroupSuccessors(uint32_t group_selection) {
  if (RvSQLInstruction* read = RvSQLListFind(successor_list, RvSQLOpcode::kGetSuccs)) {
    read->opcode = RvSQLOpcode::kGetGrpSuccs;
    read->As<RvSQL_ISuccs>()->group_selection = group_selection;
  }
}

uint32_t RvSQLFindGroupCollect(const RvSQL_IPs& step) {
  const RvSQLInstruction* collect = RvSQLListFind(step.group_list, RvSQLOpcode::kGroupCollect);
  return collect ? collect->As<RvSQL_IGroup>()->result : 0;
}

// -- Writing and tracing

void RvSQL_IPs::Serialize(RvSQLPlanWriter& writer) const {
  PsNode node;
  node.source = source;
  node.target = target;
  node.level = level;
  node.enclosing = enclosing;
  node.sort_selection = sort_selection;
  node.dependent_count = writer.DependentCount(*this);
  node.keep_empty = keep_empty;
  node.relationship = relationship;
  node.inverse = inverse;
  node.value_variable = static_cast<uint16_t>(value_variable);
  node.oid_in_variable = oid_in_variable;
  node.flags = flags;
  // Steps are numbered from 1, so 0 is free to stand for a number too large for the node.
  node.step_number = step_number <= PsNode::kMaxStepNumber ? static_cast<uint8_t>(step_number) : 0;
  node.after_source = after_source_.value_or(false);

  // The node is written first and its lists behind it, so where a list lies is known only
  // afterwards and is patched into the field. An empty list leaves its field at the default.
  const uint32_t at = writer.BeginNode(*this, node);
  writer.ReserveDependents(*this);
  const auto write_list = [&](size_t field, const RvSQLList& list) {
    if (list.empty()) return;
    writer.Patch(at + field, writer.WriteList(list));
    writer.Align();
  };
  write_list(offsetof(PsNode, successor_list), successor_list);
  write_list(offsetof(PsNode, group_list), group_list);
  writer.EndNode(at);
}

std::string RvSQL_IPs::Describe() const {
  if (is_navigation()) {
    return fmt::format("PS var{} rshp=0x{:x} irshp=0x{:x} var{} addr={:X}", source, relationship,
                       inverse, target, reinterpret_cast<uintptr_t>(this));
  }
  if (IsPlainOid()) return fmt::format("OID (ps) var{} V{}", source, value_variable);
  return fmt::format("OID COMP var{} {}{:x}", source, oid_in_variable ? "oid in V" : "oid=0x",
                     relationship);
}

void RvSQL_IPs::Print(std::FILE* out, int indent) const {
  std::string text = "RvSQL_IPs " + Describe();
  if (sort_selection != 0) text += fmt::format(" sortSel=V{}", sort_selection);
  PrintLine(out, indent, text + describe_flags(flags));
  if (!successor_list.empty()) RvSQLPrintInstructionList(successor_list, out, indent + 2);
  if (!group_list.empty()) RvSQLPrintInstructionList(group_list, out, indent + 2);
  PrintDependents(out, indent + 2);
}

// -- Running on the client

void RvSQL_IPs::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (!is_navigation()) return RunObjectId(context, rest);

  if (!context.is_bound(source)) {
    return context.is_bound(target) ? RunBackward(context, rest) : context.FailSQL();
  }
  if (context.is_bound(target)) return RunLinkTest(context, rest);

  // A step that keeps empty sources feeds a selection, which is one value.
  const bool row_by_row =
      context.is_projecting() && rest.depth() == 0 && !all_at_once && !keep_empty;
  return row_by_row ? RunNextSuccessor(context, rest) : RunAllSuccessors(context, rest);
}

void RvSQL_IPs::RunObjectId(RvSQLExecContext& context, const RvSQLRest& rest) const {
  if (IsPlainOid()) {
    if (!context.is_bound(source)) return context.FailSQL();
    RvSQLVariable& value = context.variable(value_variable);
    value.SetOidText(context.object(source));
    context.SetCurrentValue(&value);
    return context.ContinueWithValue(value_variable, rest);
  }

  const oid_t wanted =
      oid_in_variable ? RvSQLObjectOf(context.variable(relationship).value()) : relationship;
  // An id of 0 gives no row, even if the register is bound to object 0, as the comparison below is
  // not reached.
  if (wanted == 0) return;
  if (!context.is_bound(source)) return RvSQLContinueWithObject(context, source, wanted, rest);
  if (context.object(source) == wanted) RvSQLContinue(context, rest);
}

bool RvSQL_IPs::ReadSuccessors(RvSQLExecContext& context, OidList& successors) const {
  const oid_t object = context.object(source);
  // Object 0, which a step with keep_empty passes on, has no successors and is not read. The list
  // is then left untouched, so callers hand in an empty one; a false result means that the read
  // failed.
  return object == 0 ||
         context.Check(read_successors(context.api(), object, relationship, successors));
}

void RvSQL_IPs::RunBackward(RvSQLExecContext& context, const RvSQLRest& rest) const {
  OidList predecessors;
  if (context.Check(
          read_predecessors(context.api(), context.object(target), relationship, predecessors))) {
    RvSQLForEachObject(context, source, predecessors, rest);
  }
}

void RvSQL_IPs::RunLinkTest(RvSQLExecContext& context, const RvSQLRest& rest) const {
  OidList successors;
  if (ReadSuccessors(context, successors) &&
      std::ranges::find(successors, context.object(target)) != successors.end()) {
    RvSQLContinue(context, rest);
  }
}

void RvSQL_IPs::RunAllSuccessors(RvSQLExecContext& context, const RvSQLRest& rest) const {
  OidList successors;
  if (!ReadSuccessors(context, successors)) return;
  // Done before the successors are looked at, so a source without any leaves NULL here and not the
  // value of the source before it.
  if (reset_variable != 0) context.variable(reset_variable).SetNull();

  LastSuccessorFlags last_flags(context, level);
  if (successors.empty()) {
    last_flags.Set(true);
    if (keep_empty) RvSQLContinueWithObject(context, target, 0, rest);
    return;
  }
  const std::span<const oid_t> all = successors;
  last_flags.Set(false);
  // Of the successors 7, 8 and 9, the first two are visited with the flags clear and 9 with them
  // set. The empty case has to return above, as size() - 1 would wrap around for it.
  RvSQLForEachObject(context, target, all.first(all.size() - 1), rest);
  last_flags.Set(true);
  RvSQLForEachObject(context, target, all.last(1), rest);
}

// The columns of a select list advance side by side, and one whose path is used up shows NULL. A
// step stays where it is while a step or a list behind it, in any column, has more to give. A
// to-one step stays for all rows of its source, as an attribute does.
void RvSQL_IPs::RunNextSuccessor(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (!walk_ || walk_->source != context.object(source)) {
    walk_.emplace().source = context.object(source);
    if (!ReadSuccessors(context, walk_->successors)) return;
  }
  const OidList& successors = walk_->successors;
  size_t& given = walk_->given;

  // A step cannot stay before it has given something. One flagged as single-valued that still
  // finds several successors is walked like any other.
  const bool stays = given > 0 && (hold_this_row_ || (IsSingleValued() && successors.size() == 1));
  if (!stays) {
    if (given == successors.size()) return;
    // With 100 ids per request and 250 successors, this prefetches when 0, 100 and 200 have been
    // given, each time passing those still to come. A lone successor is not prefetched.
    if (successors.size() > 1 && given % context.app().max_ids_per_request() == 0) {
      context.Check(
          RvSQLPrefetch(context, std::span(successors).subspan(given), RvSQLFetch::kObjects));
    }
    ++given;
    // The steps behind may still hold the walk of the previous successor. Where two successors
    // lead to the same object, that walk would pass for the current one and seem used up.
    for (const RvSQLInstructionPtr& instruction : rest) instruction->ResetRun(context);
  }

  // `given` is at least 1 here, as the step either stays or has just moved on, and the current
  // successor is at given - 1. With 7 and 8, the first row gets 7 with the flag clear, the second
  // 8 with the flag set.
  const bool is_last = given == successors.size();
  context.set_instruction_flag(level, is_last);
  if (!is_last) {
    context.dependents_run = true;
    HoldDependents();
  }
  RvSQLContinueWithObject(context, target, successors[given - 1], rest);
}

void RvSQL_IPs::ResetRun(RvSQLExecContext& context) {
  RvSQLInstruction::ResetRun(context);
  walk_.reset();
}

// A hold that is requested during one row counts for the next and then lapses unless it is
// requested again, which takes two flags.
void RvSQL_IPs::EndRow() { hold_this_row_ = std::exchange(hold_next_row_, false); }

// -- Planning

int32_t RvSQL_IPs::ReverseCost() const {
  return relationship == 0 || inverse != 0 ? kCostOfStep : kCostInfinite;
}

int32_t RvSQL_IPs::ComputeCost(const RvSQLCostScope& scope) {
  if (!is_navigation()) {
    const bool is_ready =
        IsPlainOid() ? scope.knows(source) : !oid_in_variable || scope.knows(relationship);
    return cost = is_ready ? 1 : kCostInfinite;
  }
  // Tested before the source: with an aggregate, a known target rules the step out even when the
  // source is known too.
  if (scope.knows(target) && scope.context.has_aggregate) return cost = kCostInfinite;
  if (scope.knows(source)) return cost = kCostOfStep;
  // From the target alone the step costs as much as a forward one, but it needs an inverse
  // relationship.
  return cost = scope.knows(target) && inverse != 0 ? kCostOfStep : kCostInfinite;
}

int32_t RvSQL_IPs::ComputeComplexity(const RvSQLCostScope& scope) {
  const bool has_target = scope.defined.defines(target);
  if (scope.defined.defines(source)) {
    // On one register source and target are the same, so such a step gets the value of a link test
    // once the register is defined and is infinite before.
    return complexity = has_target ? kComplexityOfLinkTest : kComplexityOfForwardStep;
  }
  return complexity = has_target ? kComplexityOfBackwardStep : kComplexityInfinite;
}

void RvSQL_IPs::MarkDefinedVariables(RvSQLVarFlags& defined) const {
  defined.Define(source);
  defined.Define(target);
  if (IsPlainOid()) defined.Define(value_variable);
}

bool RvSQL_IPs::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_IPs>();
  // Flags and lists are not compared, so two steps that are the same here can still do different
  // work. Whoever drops one of them has to ask IsBare as well.
  return that && IsSameStep(*that) && oid_in_variable == that->oid_in_variable &&
         keep_empty == that->keep_empty &&
         (!IsPlainOid() || value_variable == that->value_variable);
}

void RvSQL_IPs::ShiftVariables(uint32_t by) {
  // Both registers move by the same distance, so a step on one register stays one; is_navigation
  // depends on that.
  source += by;
  target += by;
}

void RvSQL_IPs::UnshiftVariables(uint32_t by) {
  Unshift(source, by);
  Unshift(target, by);
}

// A step can stand in several alternatives of an OR, and the mark has to be true of each.
void RvSQL_IPs::NoteSourceOrder(uint32_t variable, bool& seen) {
  // Reads `seen` before this step updates it, so the step that binds the variable does not count
  // as standing after it. Once false, the mark stays false: with `seen` true, false and true in
  // three alternatives it becomes true, false and false.
  after_source_ = seen && after_source_.value_or(true);
  seen = seen || source == variable || target == variable;
}

}  // namespace rv
