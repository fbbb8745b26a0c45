/*
 * Keeps a running MIN, MAX, SUM or AVG that takes values one at a time and works out its answer
 * only when asked. For sums, LONGs gather in a 128-bit integer and everything else in a SqlValue,
 * and the two meet at the end. Averages over the lists of several objects go another way: the
 * elements are counted and their type noted as the lists pass, and the finished sum is divided
 * afterwards.
 */
#include "sql/common/aggregate.h"

#include <algorithm>

#include "sql/common/arithmetic.h"
#include "sql/common/compare.h"
#include "sql/common/convert.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

RvSQLOpcode over_rows(RvSQLOpcode function) {
  switch (function) {
    case kListMin:
      return kMin;
    case kListMax:
      return kMax;
    case kListSum:
      return kSum;
    case kListAvg:
      return kAvg;
    default:
      return function;
  }
}

}  // namespace

NumericType sql_aggregate_numeric_type(bool is_average, NumericType argument) {
  if (!is_average) return {kMaxNumericPrecision, argument.scale};
  // NUMERIC(10,2) has 8 digits before the point, so its average gets 2 + 38 - 10 = 30 decimals.
  const int scale = argument.scale + kMaxNumericPrecision - argument.precision;
  return {kMaxNumericPrecision, std::clamp(scale, 0, kMaxNumericScale)};
}

void sql_note_summed_elements(const SqlValue& list, int64_t& count, NumericType& element) {
  count += static_cast<int64_t>(list.count());
  if (element.precision != 0 || !list.is(TypeCode::kNumericList) || list.count() == 0) return;
  SqlValue first;
  list.element(0, first);
  if (first.is(TypeCode::kNumeric)) element = {first.numeric().precision, first.numeric().scale};
}

void sql_average_elements(SqlValue& sum, int64_t count, NumericType element) {
  // Two LONGs would divide as integers, so a sum of 7 over 2 elements would give 3 instead of 3.5.
  if (sum.is(TypeCode::kLong)) sql_convert_number(sum, TypeCode::kDouble);
  sql_average(sum, count);
  if (!sum.is(TypeCode::kNumeric) || element.precision == 0) return;
  const NumericType type = sql_aggregate_numeric_type(true, element);
  rvs_numeric number = sum.numeric();
  sql_check(rvs_numeric_cast(number, type.precision, type.scale));
  sum.set_numeric(number);
}

SqlAggregate::SqlAggregate(RvSQLOpcode function) : function_(over_rows(function)) {}

void SqlAggregate::reset() {
  count_ = 0;
  value_.set_null();
  integer_sum_ = 0;
  numeric_type_ = {0, 0};
}

// accumulate refuses a list, whose elements are then added one by one; a NULL element is refused
// in its turn and leaves the count alone.
void SqlAggregate::add(const SqlValue& value) {
  if (accumulate(value)) {
    ++count_;
  } else if (value.is_list()) {
    SqlValue element;
    for (size_t i = 0, count = value.count(); i < count; ++i) {
      value.element(i, element);
      add(element);
    }
  }
}

void SqlAggregate::add_integer_value(int64_t value) {
  SqlValue number;
  number.set_integer(value);
  add(number);
}

// accumulate does not count, so the other's count is added here, and its summed LONGs come over in
// integer_sum_.
void SqlAggregate::merge(const SqlAggregate& other) {
  accumulate(other.value_);
  if (numeric_type_.precision == 0) numeric_type_ = other.numeric_type_;
  integer_sum_ += other.integer_sum_;
  count_ += other.count_;
}

bool SqlAggregate::accumulate(const SqlValue& value) {
  if (function_ == kMin || function_ == kMax) {
    // The first value is compared with itself, which only asks whether it has an order at all: a
    // NULL or a NaN has none and is passed over.
    const auto order = sql_order(value, value_.is_null() ? value : value_);
    if (order && (value_.is_null() || *order == (function_ == kMin ? -1 : 1))) {
      value_ = value;
      // The extreme of FLOATs is a FLOAT, and compares as one.
      const uint8_t kept = sql_is_float(value) ? value.marks().stored_type : 0;
      value_.marks() = {};
      value_.marks().stored_type = kept;
    }
    return order.has_value();
  }
  if (value.is(TypeCode::kLong)) {
    integer_sum_ += value.integer();
  } else if (!value.is_number() && !value.is(TypeCode::kInterval)) {
    return false;
  } else if (value_.is_null()) {
    value_.set_bytes(value.type(), value.bytes());
    if (value.is(TypeCode::kNumeric) && numeric_type_.precision == 0) {
      numeric_type_ = {value.numeric().precision, value.numeric().scale};
    }
  } else {
    sql_calculate(SqlOperator::kAdd, value_, value, value_);
  }
  return true;
}

void SqlAggregate::result(SqlValue& out) const {
  out = value_;
  if (count_ == 0 || function_ == kMin || function_ == kMax) return;
  if (function_ == kAvg && value_.is_null()) {
    return out.set_real(static_cast<double>(static_cast<long double>(integer_sum_) / count_));
  }

  SqlValue operand;
  operand.set_integer(static_cast<int64_t>(integer_sum_));
  // The narrowed sum differs from the wide one when it does not fit a LONG. Only the total
  // matters: the largest LONG, 1 and -1 give a valid sum in any order.
  if (operand.integer() != integer_sum_) sts_raise(sts::rvs::SQLNUMOVERFLOW);
  if (value_.is_null()) {
    out = operand;
  } else if (integer_sum_ != 0) {
    // An INTERVAL plus a LONG is NULL, so a LONG sum of zero is left out.
    sql_calculate(SqlOperator::kAdd, out, operand, out);
  }
  if (function_ == kAvg) sql_average(out, count_);
  // The sum's precision grows with the rows, and the average's scale with the digits of the sum.
  if (out.is(TypeCode::kNumeric) && numeric_type_.precision != 0) {
    const NumericType type = sql_aggregate_numeric_type(function_ == kAvg, numeric_type_);
    rvs_numeric number = out.numeric();
    sql_check(rvs_numeric_cast(number, type.precision, type.scale));
    out.set_numeric(number);
  }
}

}  // namespace rv
