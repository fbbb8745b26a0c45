/*
 * Pulls tests that all alternatives of an OR repeat out to one place before it. A list is walked
 * front to back and nested ORs are handled first, so that what comes out of an inner OR can then
 * be shared by the outer alternatives.
 */
#include "sql/plan/filters/optimizer/factoring.h"

#include <algorithm>

#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/optimizer/ordering.h"
#include "sql/plan/filters/scan.h"

namespace rv {
namespace {

// What the alternatives have in common, taken out of them. Only what can run in front of the OR is
// taken, and no scan: the alternatives may have better ways to find their objects.
RvSQLList RvSQLFactorOrOfAnds(const RvSQL_ILogique& connective, const RvSQLCostScope& scope) {
  RvSQLList common;
  // Iterates over a copy, because the removal below also takes elements out of the first
  // alternative.
  for (const RvSQLInstructionPtr& candidate :
       RvSQLList(RvSQLAlternative(connective.operands.front()))) {
    const auto is_same = [&](const RvSQLInstructionPtr& other) {
      // One instruction stands in for all of them, so a twin that fills another register does not
      // count: its readers would be left without a value.
      return other->ResultVariable() == candidate->ResultVariable() &&
             (other == candidate || other->IsSame(*candidate));
    };
    const auto has_it = [&](const RvSQLInstructionPtr& alternative) {
      return std::ranges::any_of(RvSQLAlternative(alternative), is_same);
    };
    if (!RvSQLIsMovable(*candidate) || !std::ranges::all_of(connective.operands, has_it) ||
        candidate->ComputeCost(scope) > kCostOfTest) {
      continue;
    }
    for (const RvSQLInstructionPtr& alternative : connective.operands) {
      RvSQLAlternative(alternative).remove_if(is_same);
    }
    candidate->MarkDefinedVariables(scope.defined);
    common.push_back(candidate);
  }
  return common;
}

}  // namespace

void RvSQLFactorOrFilters(RvSQLList& list, const RvSQLCostScope& scope) {
  // A copy, so that what one alternative defines does not count as defined in its siblings or in
  // the caller.
  RvSQLVarFlags defined = scope.defined;
  const RvSQLCostScope here = {scope.context, defined, scope.given, list};
  for (auto node = list.begin(); node != list.end();) {
    if (const RvSQL_ILogique* connective = RvSQLAsOr(*node)) {
      const RvSQLList& alternatives = connective->operands;
      for (const auto& alternative : alternatives) {
        RvSQLFactorOrFilters(RvSQLAlternative(alternative), here);
      }
      // The spliced tests land before `node` and are not visited by this loop; their variables
      // were marked in `defined` when they were taken.
      list.splice(node, RvSQLFactorOrOfAnds(*connective, here));
      const auto is_empty = [](const auto& operand) { return RvSQLAlternative(operand).empty(); };
      if (std::ranges::any_of(alternatives, is_empty)) {
        node = list.erase(node);
        continue;
      }
    }
    (*node++)->MarkDefinedVariables(defined);
  }
}

}  // namespace rv
