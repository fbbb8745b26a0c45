/*
 * Runs and plans the tests on two value variables: comparisons, list containment and pattern
 * matching. On the client a test that holds calls the rest of its list, and one that does not hold
 * simply returns, which drops the current combination. The planner gives a test a finite cost only
 * when both of its variables are known. It can also offer the test to an index candidate, as a
 * bound on a key. Variable uses are registered once for each operand, and elimination takes back
 * the same registrations.
 */
#include "sql/plan/filters/comparison.h"

#include <fmt/core.h>

#include <algorithm>

#include "sql/common/compare.h"
#include "sql/common/like.h"
#include "sql/common/nodes/predicates.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/filters/optimizer/index_candidate.h"
#include "sql/plan/filters/scan.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

constexpr int32_t kComplexityOfLike = 14;

// One row for each opcode: the opcode that holds once the operands change places, the planner's
// weight and the name in traces.
struct Operation {
  RvSQLOpcode opcode;
  RvSQLOpcode mirrored;
  int32_t complexity;
  const char* name;
};

constexpr Operation kOperations[] = {
    {kEqual, kEqual, 2, "EQUAL"},
    {kNotEqual, kNotEqual, 3, "DIFFERENT"},
    {kLess, kGreater, 4, "INFERIOR"},
    {kLessOrEqual, kGreaterOrEqual, 5, "INFERIOR_OR_EQUAL"},
    {kGreater, kLess, 4, "SUPERIOR"},
    {kGreaterOrEqual, kLessOrEqual, 5, "SUPERIOR_OR_EQUAL"},
    {kListContain, kListContain, 1, "LIST_CONTAIN"},
    {kListNotContain, kListNotContain, 1, "LIST_NOT_CONTAIN"},
};

// An opcode without a row is its own mirror and weighs 1, so callers need no check for a missing
// entry.
Operation operation_of(RvSQLOpcode opcode) {
  const auto* found = std::ranges::find(kOperations, opcode, &Operation::opcode);
  return found != std::end(kOperations) ? *found : Operation{opcode, opcode, 1, "Unknown op"};
}

// A comparison has to come out as kTrue; an answer of any other kind fails it, for kNotEqual as
// well. For lists the right operand is the list and the left one the element sought.
bool passes(const SqlValue& left, RvSQLOpcode opcode, const SqlValue& right) {
  if (is_comparison(opcode)) return sql_compare(left, opcode, right) == Truth::kTrue;
  return sql_list_contains(right, left) == truth_of(opcode == kListContain);
}

// Bindings stay behind: constants are shared, also with instructions that are in no table of uses.
void eliminate_test(RvSQLInstruction& test, std::initializer_list<uint32_t> operands,
                    RvSQLList& list, RvSQLVariableUses& uses) {
  // The list may hold the last reference to the test, which is still used after it has been
  // removed.
  const RvSQLInstructionPtr keep_alive = test.shared_from_this();
  if (!RvSQLListRemoveInstruction(list, test)) return;
  // Both operands give up the test before either definer is asked, so no read stays because of a
  // test that is already gone.
  for (const uint32_t operand : operands) uses.RemoveUser(operand, test);
  for (const uint32_t operand : operands) {
    const RvSQLInstructionPtr definer = uses.definer(operand);
    if (definer && definer->As<RvSQL_IAttribute>()) definer->EliminateIfNoReader(list, uses);
  }
}

}  // namespace

RvSQLOpcode RvSQLMirroredComparison(RvSQLOpcode comparison) {
  return operation_of(comparison).mirrored;
}

// V3 < V5 becomes V5 > V3. The two list opcodes are their own mirrors, so exchanging their
// operands would put the list where the element belongs.
void RvSQL_IComparaison::Mirror() {
  std::swap(left, right);
  opcode = RvSQLMirroredComparison(opcode);
}

void RvSQL_IComparaison::Serialize(RvSQLPlanWriter& writer) const {
  writer.WriteNode(*this, ComparisonNode{.head = {}, .left = left, .right = right});
}

void RvSQL_IComparaison::Print(std::FILE* out, int indent) const {
  PrintLine(out, indent,
            fmt::format("RvSQL_IComparaison {} V{} V{}", operation_of(opcode).name, left, right));
}

void RvSQL_IComparaison::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  // A variable that was not set is an error of the statement, not a test that fails.
  if (!context.is_set(left) || !context.is_set(right)) return context.FailSQL();
  bool passed = false;
  context.Evaluate([&] {
    passed = passes(context.variable(left).value(), opcode, context.variable(right).value());
  });
  // The rest runs outside Evaluate, which covers the comparison alone.
  if (passed) RvSQLContinue(context, rest);
}

int32_t RvSQL_IComparaison::ComputeCost(const RvSQLCostScope& scope) {
  return cost = scope.knows(left) && scope.knows(right) ? kCostOfTest : kCostInfinite;
}

int32_t RvSQL_IComparaison::ComputeComplexity(const RvSQLCostScope&) {
  return complexity = operation_of(opcode).complexity;
}

// Operands are compared in place: V1 < V2 and V2 > V1 count as different until one of them is
// mirrored.
bool RvSQL_IComparaison::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_IComparaison>();
  return that && opcode == that->opcode && left == that->left && right == that->right;
}

bool RvSQL_IComparaison::ReadsVariable(uint32_t variable) const {
  return variable == left || variable == right;
}

void RvSQL_IComparaison::RenameVariable(uint32_t from, uint32_t to) {
  Rename(left, from, to);
  Rename(right, from, to);
}

void RvSQL_IComparaison::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.AddUser(left, *this);
  uses.AddUser(right, *this);
}

void RvSQL_IComparaison::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  eliminate_test(*this, {left, right}, list, uses);
}

bool RvSQL_IComparaison::MatchIndexPredicate(RvSQLIndexCandidate& candidate,
                                             const RvSQLList& filter, RvSQLExecContext& context) {
  // These leave keys on both sides of the value, while an index scan holds a single range for each
  // criterion.
  if (opcode == kNotEqual || opcode == kListNotContain) return false;
  // Either operand may be the indexed one. For V1 < V2 the first call offers V1 with an upper
  // bound, the second V2 with kGreater and V1 as its lower bound. The second is made only if the
  // first finds no match.
  return candidate.Match(*this, left, opcode, right, filter, context.values()) ||
         candidate.Match(*this, right, RvSQLMirroredComparison(opcode), left, filter,
                         context.values());
}

void RvSQL_ILike::Serialize(RvSQLPlanWriter& writer) const {
  LikeNode node;
  node.value = value;
  node.pattern = pattern;
  node.encoding = static_cast<uint32_t>(encoding);
  writer.WriteNode(*this, node);
}

void RvSQL_ILike::Print(std::FILE* out, int indent) const {
  PrintLine(out, indent,
            fmt::format("RvSQL_ILike LIKE{} V{} V{}",
                        encoding == SqlEncoding::kUtf16 ? "(UTF16)" : "", value, pattern));
}

void RvSQL_ILike::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  const SqlValue& text = context.variable(value).value();
  const SqlValue& prepared = context.variable(pattern).value();
  // This has to come before the match result is compared with the opcode: a plain "no match" for a
  // number would let kNotLike pass.
  if (!text.is_string() || !prepared.is_string()) return;
  if (sql_like_match(text.bytes(), prepared.bytes(), encoding) == (opcode == kLike)) {
    RvSQLContinue(context, rest);
  }
}

int32_t RvSQL_ILike::ComputeCost(const RvSQLCostScope& scope) {
  return cost = scope.knows(value) && scope.knows(pattern) ? kCostOfTest : kCostInfinite;
}

// Stays infinite until the tested value is defined; the pattern has no say here, though the cost
// waits for both.
int32_t RvSQL_ILike::ComputeComplexity(const RvSQLCostScope& scope) {
  return complexity = scope.defined.defines(value) ? kComplexityOfLike : kComplexityInfinite;
}

bool RvSQL_ILike::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_ILike>();
  return that && opcode == that->opcode && value == that->value && pattern == that->pattern;
}

bool RvSQL_ILike::ReadsVariable(uint32_t variable) const {
  return variable == value || variable == pattern;
}

void RvSQL_ILike::RenameVariable(uint32_t from, uint32_t to) {
  Rename(value, from, to);
  Rename(pattern, from, to);
}

void RvSQL_ILike::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.AddUser(value, *this);
  uses.AddUser(pattern, *this);
}

void RvSQL_ILike::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  eliminate_test(*this, {value, pattern}, list, uses);
}

bool RvSQL_ILike::MatchIndexPredicate(RvSQLIndexCandidate& candidate, const RvSQLList& filter,
                                      RvSQLExecContext& context) {
  // No mirrored attempt as in a comparison: only the value can be the key, since the pattern is
  // what the range is made from. kNotLike would leave the keys outside that range.
  return opcode == kLike && candidate.Match(*this, value, kLike, pattern, filter, context.values());
}

}  // namespace rv
