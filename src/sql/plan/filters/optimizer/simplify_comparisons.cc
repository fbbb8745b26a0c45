/*
 * Removes comparisons that are decided in advance or implied by another, and turns a list that
 * contradicts itself into FALSE. Inner lists come first; in each list the comparisons of a value
 * with itself are decided, then pairs that test one attribute variable against constants are
 * merged. A table gives the outcome by the two operators and the order of their constants, and
 * where rounding makes that order doubtful both comparisons stay. Definers are looked up in uses
 * registered from a copy of the filter, so they are still found while the list shrinks.
 */
#include <algorithm>
#include <array>
#include <optional>

#include "sql/common/compare.h"
#include "sql/common/convert.h"
#include "sql/plan/filters/comparison.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/optimizer/simplify.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/variable.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// What "x a ca AND x b cb" comes to.
enum class Merged { kBoth, kOnlyA, kOnlyB, kEquality, kNever };
using enum Merged;

struct MergeRule {
  RvSQLOpcode a;
  RvSQLOpcode b;
  std::array<Merged, 3> outcomes;  // for ca < cb, ca = cb and ca > cb
};

// Each pair of the six operators stands here once, in one of its two orders, so a lookup may need
// the operands exchanged. For "x < 5 AND x < 9" the constants have the order ca < cb; the first
// outcome applies, kOnlyA, and "x < 5" is left.
constexpr MergeRule kMergeRules[] = {
    {kEqual, kEqual, {kNever, kOnlyA, kNever}},
    {kEqual, kNotEqual, {kBoth, kNever, kBoth}},
    {kEqual, kLess, {kOnlyA, kNever, kNever}},
    {kEqual, kLessOrEqual, {kOnlyA, kOnlyA, kNever}},
    {kEqual, kGreater, {kNever, kNever, kOnlyA}},
    {kEqual, kGreaterOrEqual, {kNever, kOnlyA, kOnlyA}},
    {kNotEqual, kNotEqual, {kBoth, kOnlyA, kBoth}},
    {kNotEqual, kLess, {kBoth, kOnlyB, kOnlyB}},
    {kNotEqual, kLessOrEqual, {kBoth, kBoth, kOnlyB}},
    {kNotEqual, kGreater, {kOnlyB, kOnlyB, kBoth}},
    {kNotEqual, kGreaterOrEqual, {kOnlyB, kBoth, kBoth}},
    {kLess, kLess, {kOnlyA, kOnlyA, kOnlyB}},
    {kLess, kLessOrEqual, {kOnlyA, kOnlyA, kOnlyB}},
    {kLess, kGreater, {kNever, kNever, kBoth}},
    {kLess, kGreaterOrEqual, {kNever, kNever, kBoth}},
    {kGreater, kGreater, {kOnlyB, kOnlyA, kOnlyA}},
    {kGreater, kGreaterOrEqual, {kOnlyB, kOnlyA, kOnlyA}},
    {kGreater, kLessOrEqual, {kBoth, kNever, kNever}},
    {kLessOrEqual, kLessOrEqual, {kOnlyA, kOnlyB, kOnlyB}},
    {kLessOrEqual, kGreaterOrEqual, {kNever, kEquality, kBoth}},
    {kGreaterOrEqual, kGreaterOrEqual, {kOnlyB, kOnlyA, kOnlyA}},
};

const MergeRule* find_rule(RvSQLOpcode a, RvSQLOpcode b) {
  const auto* found = std::ranges::find_if(
      kMergeRules, [&](const MergeRule& rule) { return rule.a == a && rule.b == b; });
  return found == std::end(kMergeRules) ? nullptr : found;
}

bool is_never_null(RvSQLOpcode read) {
  // The range test depends on the order of the opcodes in their enumeration: whatever is placed
  // between the two ends counts as never NULL.
  return (read >= kClassOid && read <= kFullClassName) || read == kOid || read == kRshpCardinality;
}

// With a DOUBLE on either side, "=" holds for a small range of numbers, and others are rounded.
bool may_compare_as_doubles(TypeCode attribute_type, const SqlValue& a, const SqlValue& b) {
  if (!a.is_number()) return false;
  const TypeCode held = RvSQLPromotedType(attribute_type);
  return (held != TypeCode::kLong && held != TypeCode::kNumeric) || a.is(TypeCode::kDouble) ||
         b.is(TypeCode::kDouble);
}

Merged RvSQLMergeComparisons(const MergeRule& rule, const SqlValue& ca, const SqlValue& cb,
                             TypeCode attribute_type) {
  const std::optional<int> order = sql_order(ca, cb);
  if (!order) return kBoth;
  // The order has to be -1, 0 or 1 to give an index from 0 to 2.
  const Merged merged = rule.outcomes[*order + 1];
  if (!may_compare_as_doubles(attribute_type, ca, cb)) return merged;

  const bool involves_equality = rule.a == kEqual || rule.a == kNotEqual || merged == kEquality;
  // The order must survive the conversion to double. Where 9007199254740992 and 9007199254740993
  // are told apart, they still become the same double, so both comparisons stay. The test of
  // involves_equality also keeps "x <= 5 AND x >= 5" from becoming "x = 5" on a DOUBLE.
  const bool rounding_keeps_order =
      ca.type() == cb.type() && (*order == 0 || sql_to_real(ca) != sql_to_real(cb));
  return !involves_equality && rounding_keeps_order ? merged : kBoth;
}

class Simplifier {
 public:
  Simplifier(const RvSQLList& filter, const RvSQLValueChain& values, const RvSQLVarFlags& assigned)
      : values_(values), assigned_(assigned) {
    RvSQLListRegisterVariableUses(filter, uses_);
  }

  void Simplify(RvSQLList& list) {
    // Runs over a copy, as eliminating an instruction takes it out of `list`.
    for (const RvSQLInstructionPtr& instruction : RvSQLList(list)) {
      if (auto* connective = instruction->As<RvSQL_ILogique>()) {
        Simplify(connective->operands);
      } else if (is_comparison(instruction->opcode)) {
        const Truth truth = DecideSelfComparison(*instruction->As<RvSQL_IComparaison>());
        if (truth == Truth::kFalse) return RvSQLMakeFalse(list);
        if (truth == Truth::kTrue) instruction->EliminateIfNoReader(list, uses_);
      }
    }
    for (auto node = list.begin(); node != list.end(); ++node) {
      if (!MergeLaterOnesInto(node, list)) return RvSQLMakeFalse(list);
    }
  }

 private:
  const SqlValue* Constant(uint32_t variable) const {
    const RvSQLInstructionPtr definer = uses_.definer(variable);
    const bool is_constant = definer && definer->opcode == kBindVal &&
                             !definer->As<RvSQL_ILierVar>()->is_named &&
                             values_[variable].is_constant && !assigned_.defines(variable);
    return is_constant ? &values_[variable].value() : nullptr;
  }

  bool IsAttribute(uint32_t variable) const {
    const RvSQLInstructionPtr definer = uses_.definer(variable);
    return definer && definer->opcode == kAttribute;
  }

  // Unknown also for "x = x" where x may be NULL.
  Truth DecideSelfComparison(const RvSQL_IComparaison& test) const {
    const RvSQLInstructionPtr left = uses_.definer(test.left);
    const RvSQLInstructionPtr right = uses_.definer(test.right);
    // Two calls of a method may give different results, so equal calls decide nothing.
    if (!left || !right || left->opcode == kCallMethod || !left->IsSame(*right)) {
      return Truth::kUnknown;
    }
    // This is right for NULL too: the comparison is then unknown, and a filter rejects that as it
    // rejects false.
    if (test.opcode == kNotEqual || test.opcode == kLess || test.opcode == kGreater) {
      return Truth::kFalse;
    }
    // "5 <= 5" is true and can go. With a NULL constant, or a read that may give NULL, the
    // comparison stays, because "x = x" rejects NULL.
    const SqlValue* constant = Constant(test.left);
    const bool holds = constant ? sql_compare(*constant, test.opcode, *constant) == Truth::kTrue
                                : is_never_null(left->opcode);
    return holds ? Truth::kTrue : Truth::kUnknown;
  }

  // A comparison of an attribute with a constant, turned so that the attribute is on the left; null
  // for any other instruction.
  RvSQL_IComparaison* RvSQLMatchAttributeBinding(RvSQLInstruction& instruction) const {
    if (!is_comparison(instruction.opcode)) return nullptr;
    auto* test = instruction.As<RvSQL_IComparaison>();
    // "5 < x" becomes "x > 5". The instruction itself is changed and stays turned even if no merge
    // follows.
    if (IsAttribute(test->right) && Constant(test->left)) test->Mirror();
    return IsAttribute(test->left) && Constant(test->right) ? test : nullptr;
  }

  // False when two of them contradict each other. What is left of a pair takes the earlier place,
  // as that comparison may have been there to protect a calculation.
  bool MergeLaterOnesInto(RvSQLListNode first, RvSQLList& list) {
    if (!RvSQLMatchAttributeBinding(**first)) return true;
    for (auto later = std::next(first); later != list.end();) {
      RvSQL_IComparaison* a = (*first)->As<RvSQL_IComparaison>();
      RvSQL_IComparaison* b = RvSQLMatchAttributeBinding(**later);
      const Merged merged = b && a->left == b->left ? Merge(a, b) : kBoth;
      if (merged == kNever) return false;
      if (merged == kBoth) {
        ++later;
        continue;
      }
      *first =
          merged == kEquality ? MakeEquality(*a) : (merged == kOnlyA ? a : b)->shared_from_this();
      // `*first` already owns the survivor, so it lives on even when it came from the node that is
      // erased here.
      list.erase(later);
      // Starts again behind `first`, as the new comparison may settle pairs that were passed over.
      // In "x > 3, x < 10, x = 5" the first two both stay; then "x = 5" replaces "x > 3", and only
      // the second pass finds that it makes "x < 10" redundant.
      later = std::next(first);
    }
    return true;
  }

  // Exchanges the two when the rule names them the other way round.
  Merged Merge(RvSQL_IComparaison*& a, RvSQL_IComparaison*& b) const {
    if (!find_rule(a->opcode, b->opcode)) std::swap(a, b);
    return RvSQLMergeComparisons(*find_rule(a->opcode, b->opcode), *Constant(a->right),
                                 *Constant(b->right), uses_.definer(a->left)->result_type.type);
  }

  RvSQLInstructionPtr MakeEquality(const RvSQL_IComparaison& test) {
    // "x <= 5 AND x >= 5" gives "x = 5"; the constants are equal, so the operands of either will
    // do. The new instruction is registered so that `uses_` knows it as a reader of both
    // variables.
    auto equality = std::make_shared<RvSQL_IComparaison>(kEqual, test.left, test.right);
    equality->RegisterVariableUses(uses_);
    return equality;
  }

  const RvSQLValueChain& values_;
  const RvSQLVarFlags& assigned_;
  RvSQLVariableUses uses_;
};

}  // namespace

void RvSQLSimplifyComparisons(RvSQLList& list, const RvSQLValueChain& values,
                              const RvSQLVarFlags& assigned) {
  // Keeps every definer alive while alternatives are being emptied.
  const RvSQLList original = RvSQLCopyFilterList(list);
  Simplifier(original, values, assigned).Simplify(list);
}

}  // namespace rv
