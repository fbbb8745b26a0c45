/*
 * Computes the numeric functions. The real-valued ones work on doubles and hand back an optional,
 * in which nothing stands for NULL and a value that is not finite raises an overflow. Absolute
 * value, ceiling, floor and rounding instead have separate paths for LONG, DOUBLE and NUMERIC, and
 * the NUMERIC path of the rounding functions casts its result to a type worked out from the
 * argument's type alone. The entry point rejects arguments that are not numbers before it calls
 * the one-argument handlers, which rely on that.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

#include "sql/common/arithmetic.h"
#include "sql/common/compare.h"
#include "sql/common/functions/families.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// The most places left of the point that a LONG has, and that rounding looks at.
constexpr int64_t kMaxWholePlaces = 19;

// Nothing outside the function's domain.
std::optional<double> real_function(RvSQLOpcode function, double x) {
  // `y` has already been computed when `defined` is looked at, so outside the domain it may be
  // infinite or not a number. It is dropped here and never reaches the overflow check: ln(-1) is
  // NULL, not an error.
  const auto where = [](bool defined, double y) {
    return defined ? std::optional(y) : std::nullopt;
  };
  switch (function) {
    case kAcos:
      return where(std::abs(x) <= 1, std::acos(x));
    case kAsin:
      return where(std::abs(x) <= 1, std::asin(x));
    case kAtan:
      return std::atan(x);
    case kCos:
      return std::cos(x);
    case kSin:
      return std::sin(x);
    case kTan:
      return std::tan(x);
    case kCot:
      return where(std::tan(x) != 0, 1 / std::tan(x));
    case kDegrees:
      return x * kDegreesPerRadian;
    case kRadians:
      return x * kRadiansPerDegree;
    case kExp:
      return std::exp(x);
    case kLn:
      return where(x > 0, std::log(x));
    case kLog10:
      return where(x > 0, std::log10(x));
    case kLog2:
      return where(x > 0, std::log2(x));
    case kSqrt:
      return where(x >= 0, std::sqrt(x));
    default:
      return std::nullopt;
  }
}

// kAtan2, kPower or kLog.
std::optional<double> real_function(RvSQLOpcode function, const SqlValue& a, const SqlValue& b) {
  if (a.is_null() || b.is_null()) return std::nullopt;
  const double x = sql_to_real(a).value_or(0);
  const double y = sql_to_real(b).value_or(0);
  // The first argument is the ordinate, as in std::atan2.
  if (function == kAtan2) return std::atan2(x, y);
  if (function == kPower) return std::pow(x, y);
  // The first argument is the base: log(2, 8) is ln 8 / ln 2 = 3. A base of 1 or less, or a value
  // that is not positive, gives NULL.
  return x > 1 && y > 0 ? std::optional(std::log(y) / std::log(x)) : std::nullopt;
}

// A result that is no number overflows, as it does in arithmetic.
void set_real_or_null(SqlValue& result, std::optional<double> value) {
  // This catches results within the domain that a double cannot hold, such as exp(1000), and also
  // power(0, -1), which is infinite, and power(-8, 0.5), which is not a number.
  if (value && !std::isfinite(*value)) sts_raise(sts::rvs::SQLNUMOVERFLOW);
  return value ? result.set_real(*value) : result.set_null();
}

// Comparing with a LONG zero serves every numeric type. A value that has no order relative to zero
// counts as 0.
int sign_of(const SqlValue& number) {
  SqlValue zero;
  zero.set_integer(0);
  return sql_order(number, zero).value_or(0);
}

void absolute(const SqlValue& x, SqlValue& result) {
  if (x.is(TypeCode::kDouble)) return result.set_real(std::abs(x.real()));
  // Negation goes through the SQL arithmetic for LONG and NUMERIC alike; `x` is passed twice only
  // because sql_calculate takes two operands. Values that are not negative are copied byte for
  // byte below with their type.
  if (sign_of(x) < 0) return sql_calculate(SqlOperator::kNegate, x, x, result);
  result.set_bytes(x.type(), x.bytes());
}

NumericType type_of(const rvs_numeric& value) { return {value.precision, value.scale}; }

// kCeiling or kFloor.
void round_to_whole(RvSQLOpcode function, const SqlValue& x, SqlValue& result) {
  if (x.is(TypeCode::kLong)) return result.set_integer(x.integer());
  if (x.is(TypeCode::kDouble)) {
    return result.set_real(function == kCeiling ? std::ceil(x.real()) : std::floor(x.real()));
  }
  rvs_numeric whole;
  sql_check(
      (function == kCeiling ? rvs_ceiling_numeric : rvs_floor_numeric)(whole, x.numeric(), 0));
  // Going up to a whole number can add a digit: the ceiling of 9.5, a NUMERIC(2,1), is 10, and 2 -
  // 1 + 1 = 2 digits hold it.
  sql_check(rvs_numeric_cast(whole, RvSQLWholeNumericType(type_of(x.numeric())).precision, 0));
  result.set_numeric(whole);
}

// Adds half a unit away from zero, then divides and multiplies to clear the last digits. For 1250
// and -2 the unit is 100, and (1250 + 50) / 100 * 100 = 1300; -1250 gives -1300.
int64_t round_integer(int64_t value, int64_t places, bool truncate) {
  if (places >= 0) return value;
  // From 20 places on, half a unit is at least 5 * 10^19, more than any LONG, so the answer is 0.
  // At 19 places a large value can still round up to 10^19.
  if (places < -kMaxWholePlaces) return 0;
  // The unit reaches 10^19, which does not fit in 64 bits. The wider type also keeps the sum below
  // from overflowing before the final range check.
  __int128 unit = 1;
  for (int64_t i = places; i < 0; ++i) unit *= 10;
  const __int128 half = truncate ? 0 : value < 0 ? -unit / 2 : unit / 2;
  const __int128 rounded = (value + half) / unit * unit;
  if (rounded != static_cast<int64_t>(rounded)) sts_raise(sts::rvs::SQLNUMOVERFLOW);
  return static_cast<int64_t>(rounded);
}

// Left of the point, rounding is adding half a unit to the magnitude and clearing the last digits.
rvs_numeric round_numeric(const rvs_numeric& value, int64_t places, bool truncate) {
  rvs_numeric result;
  if (places >= 0) {
    const auto scale = static_cast<int>(std::min<int64_t>(places, kMaxNumericScale));
    sql_check((truncate ? rvs_truncate_numeric : rvs_round_numeric)(result, value, scale));
    return result;
  }
  // Returning here keeps the negation below from overflowing and the half unit within the digits
  // that a NUMERIC can have.
  if (places <= -kMaxNumericPrecision) return result;
  const auto cleared = static_cast<size_t>(-places);
  // The fraction can go first because half a unit is a whole number here. For 149.9 and -2: 149,
  // plus 50 is 199, and with two digits cleared 100.
  sql_check(rvs_truncate_numeric(result, value, 0));
  if (!truncate) {
    rvs_numeric half;
    const std::string text = (value.is_negative() ? "-5" : "5") + std::string(cleared - 1, '0');
    sql_check(rvs_numeric_build(text, kMaxNumericPrecision, 0, half));
    sql_check(rvs_add_numeric(result, half, result));
  }
  std::string digits = rvs_print_numeric(result);
  // When there are fewer characters than digits to clear, the whole text, a sign included, is
  // replaced by zeros: "7" with 3 to clear becomes "000".
  digits.replace(digits.size() - std::min(cleared, digits.size()), cleared, cleared, '0');
  sql_check(rvs_numeric_build(digits, kMaxNumericPrecision, 0, result));
  return result;
}

// kRound or kTruncate.
void round_to_places(RvSQLOpcode function, const Arguments& args, SqlValue& result) {
  const SqlValue& x = args[0];
  const int64_t places = args[1].is(TypeCode::kLong) ? args[1].integer() : 0;
  const bool truncate = function == kTruncate;
  if (x.is(TypeCode::kLong))
    return result.set_integer(round_integer(x.integer(), places, truncate));
  if (x.is(TypeCode::kDouble)) return result.set_real(RvSQLRoundDouble(x.real(), places, truncate));
  rvs_numeric rounded = round_numeric(x.numeric(), places, truncate);
  // The type depends on the argument's type and `places`, not on the digits of this value, so rows
  // of one column all get the same type.
  const NumericType type = RvSQLRoundedNumericType(type_of(x.numeric()), places, truncate);
  sql_check(rvs_numeric_cast(rounded, type.precision, type.scale));
  result.set_numeric(rounded);
}

}  // namespace

// Rounding a NUMERIC(5,2) to 1 place gives 5 - 2 + 1 + 1 = 5 digits with 1 decimal, enough for
// 999.96 to become 1000.0. Truncating needs no carry and gives 4 digits. Asking for more places
// than the argument has does not add decimals.
NumericType RvSQLRoundedNumericType(NumericType argument, int64_t places, bool truncate) {
  const int scale = static_cast<int>(std::clamp<int64_t>(places, 0, argument.scale));
  const int carry = truncate ? 0 : 1;
  const int precision = argument.precision - argument.scale + scale + carry;
  return {std::clamp(precision, 1, kMaxNumericPrecision), scale};
}

NumericType RvSQLWholeNumericType(NumericType argument) {
  return {std::clamp(argument.precision - argument.scale + 1, 1, kMaxNumericPrecision), 0};
}

double RvSQLRoundDouble(double value, int64_t places, bool truncate) {
  const auto whole = [&](double x) { return truncate ? std::trunc(x) : std::round(x); };
  const double unit = std::pow(10.0, std::abs(static_cast<double>(places)));
  // With a unit too large for a double, dividing and multiplying back would give 0 times infinity,
  // which is not a number, so 0 is returned directly.
  if (places < 0) return std::isinf(unit) ? 0 : whole(value / unit) * unit;
  // If scaling up leaves the range of a double, `value` is returned as it is. That includes 0
  // times an infinite unit.
  return std::isfinite(value * unit) ? whole(value * unit) / unit : value;
}

void call_number_function(RvSQLOpcode function, const Arguments& args, SqlValue& result) {
  const SqlValue& x = args[0];
  // kPi and the two-argument functions have to come before the test of `x`: kPi has no argument,
  // so that test would turn it into NULL.
  if (function == kPi) return result.set_real(std::numbers::pi);
  if (function == kAtan2 || function == kPower || function == kLog) {
    return set_real_or_null(result, real_function(function, x, args[1]));
  }
  if (!x.is_number()) return result.set_null();
  switch (function) {
    case kBitCount:
      if (!x.is(TypeCode::kLong)) return result.set_null();
      // The unsigned cast counts the bits of the two's complement form, so -1 gives 64.
      return result.set_integer(std::popcount(static_cast<uint64_t>(x.integer())));
    case kAbs:
      absolute(x, result);
      return sql_keep_float(x, result);
    case kSign:
      return result.set_integer(sign_of(x));
    case kCeiling:
    case kFloor:
      round_to_whole(function, x, result);
      return sql_keep_float(x, result);
    case kRound:
    case kTruncate:
      round_to_places(function, args, result);
      return sql_keep_float(x, result);
    default:
      return set_real_or_null(result, real_function(function, *sql_to_real(x)));
  }
}

}  // namespace rv
