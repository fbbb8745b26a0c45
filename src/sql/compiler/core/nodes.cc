/*
 * Finds the opposite of a comparison in a table of pairs, so negating twice gives the first
 * operator back.
 */
#include "sql/compiler/core/nodes.h"

#include <utility>

namespace rv {

RvSQLCompareOp RvSQLNegateCompareOp(RvSQLCompareOp op) {
  using enum RvSQLCompareOp;
  constexpr std::pair<RvSQLCompareOp, RvSQLCompareOp> kOpposites[] = {
      {kEqual, kNotEqual},
      {kLess, kGreaterOrEqual},
      {kLessOrEqual, kGreater},
      {kEntryPointEqual, kEntryPointNotEqual},
      {kEntryPointLike, kEntryPointNotLike},
      {kLike, kNotLike},
      {kAllIn, kNotAllIn},
      {kAnyIn, kNotAnyIn},
      {kIn, kNotIn},
      {kIsOf, kIsNotOf},
  };
  // Each pair is read both ways: kLess gives kGreaterOrEqual, and kGreaterOrEqual gives kLess.
  for (const auto& [one, other] : kOpposites) {
    if (op == one) return other;
    if (op == other) return one;
  }
  return op;
}

}  // namespace rv
