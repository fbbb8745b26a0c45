/*
 * Computes the operators of SQL expressions, with a branch each for numbers, lists of numbers,
 * times with intervals, and bits. sql_calculate picks the branch by the operator first and by the
 * operand types second, and the list branch goes back to the number branch for each pair. A
 * combination that no branch takes ends as NULL, while an overflow is raised.
 */
#include "sql/common/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sql/common/convert.h"

namespace rv {
namespace {

using enum TypeCode;
using enum SqlOperator;

[[noreturn]] void overflow() { sts_raise(sts::rvs::SQLNUMOVERFLOW); }

bool is_zero(const SqlValue& number) {
  if (number.is(kNumeric)) return number.numeric().is_zero();
  return number.is(kLong) ? number.integer() == 0 : number.real() == 0;
}

// For a division `b` must not be 0, which calculate_numbers has checked. The fraction is dropped,
// so -7 / 2 is -3, and the smallest LONG / -1 is caught beforehand because its quotient does not
// fit.
int64_t calculate(SqlOperator op, int64_t a, int64_t b) {
  int64_t result = 0;
  bool overflowed;
  switch (op) {
    case kAdd:
      overflowed = __builtin_add_overflow(a, b, &result);
      break;
    case kSubtract:
      overflowed = __builtin_sub_overflow(a, b, &result);
      break;
    case kMultiply:
      overflowed = __builtin_mul_overflow(a, b, &result);
      break;
    default:
      overflowed = a == std::numeric_limits<int64_t>::min() && b == -1;
      if (!overflowed) result = a / b;
  }
  if (overflowed) overflow();
  return result;
}

double calculate(SqlOperator op, double a, double b) {
  const double result = op == kAdd        ? a + b
                        : op == kSubtract ? a - b
                        : op == kMultiply ? a * b
                                          : a / b;
  if (!std::isfinite(result)) overflow();
  return result;
}

rvs_numeric calculate(SqlOperator op, const rvs_numeric& a, const rvs_numeric& b) {
  // Indexed by the operator's value, so the order must stay that of kAdd to kDivide, 0 to 3.
  static constexpr decltype(&rvs_add_numeric) kOperations[] = {
      rvs_add_numeric, rvs_subtract_numeric, rvs_multiply_numeric, rvs_divide_numeric};
  rvs_numeric result;
  sql_check(kOperations[static_cast<size_t>(op)](a, b, result));
  return result;
}

void calculate_numbers(SqlOperator op, const SqlValue& a, const SqlValue& b, SqlValue& result,
                       OnZeroDivisor on_zero_divisor) {
  // The divisor is tested before the types part, so the test covers all three, -0.0 included.
  if (op == kDivide && is_zero(b)) {
    if (on_zero_divisor == OnZeroDivisor::kRaise) sts_raise(sts::rvs::SQLDIVBYZERO);
    result.set_null();
  } else if (a.is(kLong) && b.is(kLong)) {
    result.set_integer(calculate(op, a.integer(), b.integer()));
  } else if (a.is(kDouble) || b.is(kDouble)) {
    result.set_real(calculate(op, *sql_to_real(a), *sql_to_real(b)));
  } else {
    result.set_numeric(calculate(op, *sql_to_numeric(a), *sql_to_numeric(b)));
  }
}

// One operand may be a single number, which is used with every element of the other. [1, 2, 3] +
// [10, 20] gives [11, 22]. The elements gather in a list of their own because `result` may be one
// of the operands.
void calculate_lists(SqlOperator op, const SqlValue& a, const SqlValue& b, SqlValue& result) {
  const TypeCode left_type = RvSQLListElementType(a.type());
  const TypeCode right_type = RvSQLListElementType(b.type());
  if (!RvSQLIsNumericType(left_type) || !RvSQLIsNumericType(right_type)) return result.set_null();
  const auto either = [&](TypeCode type) { return left_type == type || right_type == type; };

  SqlValue list;
  list.reset(either(kDouble) ? kDoubleList : either(kNumeric) ? kNumericList : kLongList);
  const size_t count = std::min((a.is_list() ? a : b).count(), (b.is_list() ? b : a).count());
  SqlValue left = a;
  SqlValue right = b;
  SqlValue element;
  for (size_t i = 0; i < count; ++i) {
    if (a.is_list()) a.element(i, left);
    if (b.is_list()) b.element(i, right);
    calculate_numbers(op, left, right, element, OnZeroDivisor::kNull);
    // One zero divisor makes the whole result NULL, even when the caller of sql_calculate asked
    // for kRaise.
    if (element.is_null()) return result.set_null();
    list.append(element.bytes());
  }
  result = std::move(list);
}

void calculate_times(SqlOperator op, const SqlValue& a, const SqlValue& b, SqlValue& result) {
  const bool additive = op == kAdd || op == kSubtract;
  rvs_interval interval;
  if (additive && a.is_time() && b.is(kInterval)) {
    rvs_timestamp time;
    sql_check((op == kAdd ? rvs_time_add : rvs_time_sub)(a.time(), b.interval(), time));
    return result.set_time(a.type(), time);
  }
  // Swaps the operands once, so that the branches with the time or the INTERVAL on the left do the
  // work. INTERVAL - time and number / INTERVAL cannot be swapped and give NULL.
  if ((op == kAdd && a.is(kInterval) && b.is_time()) ||
      (op == kMultiply && a.is_number() && b.is(kInterval))) {
    return calculate_times(op, b, a, result);
  }
  if (op == kSubtract && a.is_time() && b.is_time()) {
    sql_check(rvs_time_diff(a.time(), b.time(), interval));
  } else if (additive && a.is(kInterval) && b.is(kInterval)) {
    sql_check(
        (op == kAdd ? rvs_interval_add : rvs_interval_sub)(a.interval(), b.interval(), interval));
  } else if (!additive && a.is(kInterval) && b.is_number()) {
    const int64_t number = sql_check_range(*sql_to_integer(b), kInteger);
    sql_check((op == kMultiply ? rvs_interval_multiply : rvs_interval_divide)(a.interval(), number,
                                                                              interval));
  } else {
    return result.set_null();
  }
  result.set_interval(interval);
}

void negate(const SqlValue& a, SqlValue& result) {
  // Computed as 0 - a, so that the smallest LONG, whose negative does not fit, raises an overflow.
  if (a.is(kLong)) return result.set_integer(calculate(kSubtract, int64_t{0}, a.integer()));
  if (a.is(kDouble)) {
    result.set_real(-a.real());
    return sql_keep_float(a, result);
  }
  if (a.is(kNumeric)) return result.set_numeric(rvs_negate_numeric(a.numeric()));
  result.set_null();
}

// Works on integers, whatever numbers come in. Unlike a division, a zero divisor raises nothing
// and gives back the dividend: 7 % 0 is 7.
void modulo(const SqlValue& a, const SqlValue& b, SqlValue& result) {
  const auto dividend = sql_to_integer(a);
  const auto divisor = sql_to_integer(b);
  if (!dividend || !divisor) return result.set_null();
  // The smallest LONG % -1 would trap.
  result.set_integer(*divisor == 0 ? *dividend : *divisor == -1 ? 0 : *dividend % *divisor);
}

void calculate_bits(SqlOperator op, const SqlValue& a, const SqlValue& b, SqlValue& result) {
  if (!a.is(kLong) || (op != kBitNot && !b.is(kLong))) return result.set_null();
  const int64_t x = a.integer();
  const int64_t y = b.integer();
  // C++ leaves such shifts undefined. Here they give 0, even for a negative `x`: -1 >> 63 is -1,
  // but -1 >> 64 is 0.
  const bool shifts_all_out = y < 0 || y >= std::numeric_limits<uint64_t>::digits;
  switch (op) {
    case kBitNot:
      return result.set_integer(~x);
    case kBitAnd:
      return result.set_integer(x & y);
    case kBitOr:
      return result.set_integer(x | y);
    case kBitXor:
      return result.set_integer(x ^ y);
    case kShiftLeft:
      return result.set_integer(shifts_all_out ? 0 : x << y);
    case kShiftRight:
      return result.set_integer(shifts_all_out ? 0 : x >> y);
    default:
      return result.set_null();
  }
}

}  // namespace

void sql_calculate(SqlOperator op, const SqlValue& a, const SqlValue& b, SqlValue& result,
                   OnZeroDivisor on_zero_divisor) {
  // kNegate is 4 and kMod is 9, both above kDivide, so they must be taken out before the test that
  // sends the rest to the bit operators.
  if (op == kNegate) return negate(a, result);
  if (op == kMod) return modulo(a, b, result);
  if (op > kDivide) return calculate_bits(op, a, b, result);
  if (a.is_number() && b.is_number()) return calculate_numbers(op, a, b, result, on_zero_divisor);
  if (a.is_list() || b.is_list()) return calculate_lists(op, a, b, result);
  calculate_times(op, a, b, result);
}

void sql_average(SqlValue& sum, int64_t count) {
  if (sum.is(TypeCode::kNumeric)) {
    rvs_numeric tight = sum.numeric();
    const int held = rvs_numeric_digits_held(tight);
    // The precision must not fall below the scale, nor below 1: a sum of 0.05 with scale 2 needs a
    // precision of 2, and a plain 0 needs 1.
    sql_check(rvs_numeric_cast(tight, std::max({held, int{tight.scale}, 1}), tight.scale));
    sum.set_numeric(tight);
  }
  SqlValue divisor;
  divisor.set_integer(count);
  // A LONG sum is divided as an integer, so a caller that wants decimals converts it first. With a
  // count of 0, a sum that is a number raises RVS-E-SQLDIVBYZERO.
  sql_calculate(SqlOperator::kDivide, sum, divisor, sum);
}

}  // namespace rv
