#include "sql/common/compare.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sql/common/convert.h"

namespace rv {
namespace {

using enum TypeCode;

template <class T>
int order_of(const T& a, const T& b) {
  return (a > b) - (a < b);
}

bool same_character_size(const SqlValue& a, const SqlValue& b) {
  return character_size(a.encoding()) == character_size(b.encoding());
}

// Holds every LONG and every DOUBLE exactly.
long double widened(const SqlValue& number) {
  return number.is(kLong) ? static_cast<long double>(number.integer()) : *sql_to_real(number);
}

std::optional<int> order_numbers(const SqlValue& a, const SqlValue& b) {
  if (a.is(kDouble) || b.is(kDouble)) {
    const long double left = widened(a);
    const long double right = widened(b);
    if (std::isunordered(left, right)) return std::nullopt;
    return order_of(left, right);
  }
  return rvs_compare_numeric(*sql_to_numeric(a), *sql_to_numeric(b));
}

std::optional<float> as_normal_float(const SqlValue& number) {
  const double value = *sql_to_real(number);
  const double magnitude = std::abs(value);
  if (magnitude < std::numeric_limits<float>::min() ||
      magnitude > std::numeric_limits<float>::max()) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

// A FLOAT holds only the nearest FLOAT to what was written, so it is ordered among the numbers as
// that FLOAT: it equals what rounds to it, and lies beyond all that rounds below or above it. A
// DOUBLE is ordered exactly. Nothing when neither operand was stored as a FLOAT, or when one is no
// normal FLOAT (zero, subnormal or beyond the range), which is ordered exactly.
std::optional<int> order_as_floats(const SqlValue& a, const SqlValue& b) {
  if (!sql_is_float(a) && !sql_is_float(b)) return std::nullopt;
  if (!a.is_number() || !b.is_number()) return std::nullopt;
  const auto left = as_normal_float(a);
  const auto right = as_normal_float(b);
  if (!left || !right) return std::nullopt;
  return order_of(*left, *right);
}

// Whether `value` is what `test` asks for; nothing when `test` is an ordinary value.
std::optional<bool> passes(const SqlValue& value, const SqlValue& test) {
  switch (test.type()) {
    case kIsNull:
      return value.is_null();
    case kProjAtt:
      return value.is(kIsUnknown);
    case kDefaultTest:
      return value.marks().is_default;
    default:
      return std::nullopt;
  }
}

Truth compare_unordered(const SqlValue& a, RvSQLOpcode comparison, const SqlValue& b) {
  auto passed = passes(a, b);
  if (!passed) passed = passes(b, a);
  if (!passed || (a.is(kIsUnknown) && !b.is(kProjAtt))) return Truth::kUnknown;
  return truth_of(comparison == (*passed ? RvSQLOpcode::kEqual : RvSQLOpcode::kNotEqual));
}

bool is_element_like(const SqlValue& list, const SqlValue& value) {
  const TypeCode element = RvSQLListElementType(list.type());
  if (value.is_number()) return RvSQLIsNumericType(element);
  if (value.is_time()) return element == kDate || element == kTimestamp;
  if (value.is_string()) return element == kString && same_character_size(list, value);
  return value.is(element);
}

// Two lists are equal when they hold equal elements in the same order; an element that is NULL
// leaves the answer unknown unless another pair differs. Lists have no order.
Truth compare_lists(const SqlValue& a, RvSQLOpcode comparison, const SqlValue& b) {
  if (comparison != RvSQLOpcode::kEqual && comparison != RvSQLOpcode::kNotEqual) {
    return Truth::kUnknown;
  }
  Truth equal = truth_of(a.count() == b.count());
  SqlValue left;
  SqlValue right;
  for (size_t i = 0; equal != Truth::kFalse && i < a.count(); ++i) {
    a.element(i, left);
    b.element(i, right);
    const Truth pair = sql_compare(left, RvSQLOpcode::kEqual, right);
    if (pair != Truth::kTrue) equal = pair;
  }
  if (equal == Truth::kUnknown || comparison == RvSQLOpcode::kEqual) return equal;
  return truth_of(equal == Truth::kFalse);
}

Truth truth_of_order(int order, RvSQLOpcode comparison) {
  switch (comparison) {
    case RvSQLOpcode::kEqual:
      return truth_of(order == 0);
    case RvSQLOpcode::kNotEqual:
      return truth_of(order != 0);
    case RvSQLOpcode::kLess:
      return truth_of(order < 0);
    case RvSQLOpcode::kLessOrEqual:
      return truth_of(order <= 0);
    case RvSQLOpcode::kGreater:
      return truth_of(order > 0);
    case RvSQLOpcode::kGreaterOrEqual:
      return truth_of(order >= 0);
    default:
      return Truth::kFalse;
  }
}

}  // namespace

int sql_compare_text(Bytes a, Bytes b, SqlEncoding encoding) {
  const size_t common = std::min(a.size(), b.size());
  if (encoding != SqlEncoding::kUtf16) {
    const int difference = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (difference != 0) return order_of(difference, 0);
  } else {
    for (size_t at = 0; at + sizeof(char16_t) <= common; at += sizeof(char16_t)) {
      const int order = order_of(load<char16_t>(a, at), load<char16_t>(b, at));
      if (order != 0) return order;
    }
  }
  return order_of(a.size(), b.size());
}

std::optional<int> sql_order(const SqlValue& a, const SqlValue& b) {
  const auto both = [&](TypeCode type) { return a.is(type) && b.is(type); };
  if (both(kLong) || both(kBoolean)) return order_of(a.integer(), b.integer());
  if (a.is_string() && b.is_string() && same_character_size(a, b)) {
    return sql_compare_text(a.bytes(), b.bytes(), a.encoding());
  }
  if (a.is_number() && b.is_number()) return order_numbers(a, b);
  if (a.is_time() && b.is_time()) return rvs_time_compare(a.time(), b.time());
  if (both(kInterval)) return rvs_interval_compare(a.interval(), b.interval());
  if (both(kOid)) return order_of(a.oid(), b.oid());
  if (both(kBytes)) return sql_compare_text(a.bytes(), b.bytes(), SqlEncoding::kNone);
  return std::nullopt;
}

Truth sql_compare(const SqlValue& a, RvSQLOpcode comparison, const SqlValue& b) {
  // Two integers, what a filter over stored integers meets most, are neither lists nor floats.
  if (a.is(kLong) && b.is(kLong))
    return truth_of_order(order_of(a.integer(), b.integer()), comparison);
  if (a.is_list() && b.is_list()) return compare_lists(a, comparison, b);
  std::optional<int> order = sql_order(a, b);
  if (!order) return compare_unordered(a, comparison, b);
  if (const std::optional<int> as_floats = order_as_floats(a, b)) order = as_floats;
  return truth_of_order(*order, comparison);
}

Truth sql_list_contains(const SqlValue& list, const SqlValue& value) {
  if (!list.is_list()) return Truth::kUnknown;
  const size_t count = list.count();
  if (count > 0 && !is_element_like(list, value)) return Truth::kUnknown;
  SqlValue element;
  for (size_t i = 0; i < count; ++i) {
    list.element(i, element);
    if (sql_compare(value, RvSQLOpcode::kEqual, element) == Truth::kTrue) return Truth::kTrue;
  }
  return Truth::kFalse;
}

}  // namespace rv
