// The operators of SQL expressions.

#pragma once

#include <cstdint>

#include "sql/common/value.h"

namespace rv {

// The operation of a kEval node.
enum class SqlOperator : uint32_t {
  kAdd = 0,
  kSubtract = 1,
  kMultiply = 2,
  kDivide = 3,
  kNegate = 4,
  kBitNot = 5,
  kBitAnd = 6,
  kBitOr = 7,
  kBitXor = 8,
  kMod = 9,
  kShiftLeft = 10,
  kShiftRight = 11,
};

// A condition fails on a zero divisor; a select list that the client computes shows NULL.
enum class OnZeroDivisor { kRaise, kNull };

// Numbers are computed in the widest of their types: LONG, then NUMERIC, then DOUBLE. Lists of
// numbers go element by element, as far as the shorter one. Operands that the operator does not
// take give NULL. The unary operators ignore `b`. Raises RVS-E-SQLNUMOVERFLOW, RVS-E-SQLDIVBYZERO
// and as sql_check. `result` may be one of the operands.
void sql_calculate(SqlOperator op, const SqlValue& a, const SqlValue& b, SqlValue& result,
                   OnZeroDivisor on_zero_divisor = OnZeroDivisor::kRaise);

// Turns the sum of `count` values into their average. A NUMERIC sum first keeps only the digits
// that it holds: its precision grew with each addition, and a quotient's scale is what the
// precision leaves.
void sql_average(SqlValue& sum, int64_t count);

}  // namespace rv
