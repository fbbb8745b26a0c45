/*
 * Evaluates one built-in function call. The entry point first deals with a `result` that is also
 * an argument, because the handlers write to `result` while they may still be reading their
 * arguments. Dispatch then goes by opcode: the string range goes to the string family, the list,
 * date and conditional functions are handled here, and whatever is left goes to the number family.
 * Nothing is kept between calls.
 */
#include "sql/common/functions.h"

#include <algorithm>

#include "sql/common/aggregate.h"
#include "sql/common/arithmetic.h"
#include "sql/common/compare.h"
#include "sql/common/functions/families.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

void coalesce(const SqlCall& call, SqlValue& result) {
  const auto first = std::ranges::find_if(
      call.arguments, [](const SqlValue* argument) { return argument && !argument->is_null(); });
  if (first == call.arguments.end()) return result.set_null();
  result = **first;
}

// Only a comparison that is definitely true gives NULL. One that comes out unknown returns `a`
// just as an unequal one does.
void null_if(const SqlValue& a, const SqlValue& b, SqlValue& result) {
  if (sql_compare(a, kEqual, b) == Truth::kTrue) return result.set_null();
  result = a;
}

// An argument that is not a list adds nothing, so the result is then whatever the aggregate gives
// for no input at all.
void aggregate_list(RvSQLOpcode function, const SqlValue& list, SqlValue& result) {
  SqlAggregate aggregate(function);
  if (list.is_list()) aggregate.add(list);
  aggregate.result(result);
}

void element(RvSQLOpcode function, const SqlValue& list, const SqlValue& position,
             SqlValue& result) {
  if (!list.is_list() || !position.is(TypeCode::kLong)) return result.set_null();
  const auto count = static_cast<int64_t>(list.count());
  // A subscript has to lie within 1 to count, or it raises. kElement passes on to the index below,
  // where a negative position counts from the end: in a list of 3, position -1 is index 2,
  // position 0 is index 0, and -4 gives index -1 and so NULL.
  if (function == kSubscript && (position.integer() < 1 || position.integer() > count)) {
    sts_raise(sts::rvs::SQLOUTOFBOUNDS);
  }
  const int64_t index = index_of_position(position.integer(), count);
  if (index < 0 || index >= count) return result.set_null();
  list.element(index, result);
}

void sublist(const Arguments& args, SqlValue& result) {
  const SqlValue& list = args[0];
  const bool bad_length = args.has(2) && (!args[2].is(TypeCode::kLong) || args[2].integer() < 0);
  if (!list.is_list() || !args[1].is(TypeCode::kLong) || bad_length) return result.set_null();
  const auto count = static_cast<int64_t>(list.count());
  // A start before the list is moved to its first element without shortening the length: in a list
  // of 3, position -5 gives -2, which becomes 0.
  const int64_t first = std::max<int64_t>(0, index_of_position(args[1].integer(), count));
  if (first >= count) return result.set_null();
  // The length is cut to what remains before it is added, so that a huge one cannot overflow the
  // sum. With 5 elements, first 3 and a length of 100, the end is 3 + min(2, 100) = 5.
  const int64_t end = first + std::min(count - first, args.has(2) ? args[2].integer() : count);
  const size_t start = list.element_offset(first);
  // The elements are copied as one range of encoded bytes instead of one by one, which is why the
  // list's encoding has to be carried over too.
  result.set_bytes(list.type(), slice(list.bytes(), start, list.element_offset(end) - start));
  result.set_encoding(list.encoding());
}

// The initializer lists below must keep the order of ExtractField, because the field's distance
// from kYear is the index. A `field` left at its default of 0 wraps round to a huge index and
// gives 0.
void extract(ExtractField field, const SqlValue& value, SqlValue& result) {
  const auto choose = [&](int sign, std::initializer_list<int64_t> fields) {
    const size_t index = static_cast<size_t>(field) - static_cast<size_t>(ExtractField::kYear);
    result.set_integer(index < fields.size() ? sign * fields.begin()[index] : 0);
  };
  if (value.is_time()) {
    const rvs_time_fields t = rvs_time_split(value.time());
    choose(1, {t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond});
  } else if (value.is(TypeCode::kInterval)) {
    const rvs_interval_fields i = rvs_interval_split(value.interval());
    // An interval has no years or months, so these are 0. The sign is kept apart from the fields
    // and is applied to whichever one is chosen.
    choose(i.sign, {0, 0, i.days, i.hours, i.minutes, i.seconds, i.microseconds});
  } else {
    result.set_null();
  }
}

void dispatch(const SqlCall& call, SqlValue& result) {
  const Arguments args(call.arguments);
  // This test relies on the string opcodes lying together from kLength to kLocate. A string
  // function numbered outside that range would end up in the switch below.
  if (call.function >= kLength && call.function <= kLocate) {
    return call_string_function(call.function, args, result);
  }
  switch (call.function) {
    case kListCount:
      return args[0].is_list() ? result.set_integer(args[0].count()) : result.set_null();
    case kCoalesce:
      return coalesce(call, result);
    case kNullIf:
      return null_if(args[0], args[1], result);
    case kMod:
      return sql_calculate(SqlOperator::kMod, args[0], args[1], result);
    case kListMin:
    case kListMax:
    case kListSum:
    case kListAvg:
      return aggregate_list(call.function, args[0], result);
    case kElement:
    case kSubscript:
      return element(call.function, args[0], args[1], result);
    case kSublist:
      return sublist(args, result);
    case kCast:
      return sql_cast(args[0], call.target, result);
    case kExtract:
      return extract(call.field, args[0], result);
    case kCurrentDate:
      return result.set_time(TypeCode::kDate, sql_date_of(rvs_time_get()));
    case kCurrentTimestamp:
      return result.set_time(TypeCode::kTimestamp, rvs_time_get());
    default:
      return call_number_function(call.function, args, result);
  }
}

}  // namespace

bool is_scalar_function(RvSQLOpcode function) {
  return function >= kListCount && function <= kRound && function != kRef;
}

void sql_call_function(const SqlCall& call, SqlValue& result) {
  // Compares addresses, not values: what matters is whether `result` is the very object that an
  // argument points to.
  if (std::ranges::find(call.arguments, &result) == call.arguments.end()) {
    return dispatch(call, result);
  }
  // Text built up in a loop, by s = concat(s, t), would otherwise be copied at every turn.
  const Arguments args(call.arguments);
  // Appending in place needs `result` to be the first operand. When the second operand is `result`
  // as well, as in concat(s, s), the bytes to append would belong to the value that is growing, so
  // that case takes the slower way below, as do NULLs and mixed encodings.
  if (call.function == kConcat && &args[1] != &result && result.is(TypeCode::kString) &&
      args[1].is_string() && result.encoding() == args[1].encoding()) {
    result.append(args[1].bytes());
    result.marks() = {};
    return;
  }
  // The arguments stay intact until the whole result exists, and only then is the one that doubles
  // as `result` overwritten.
  SqlValue apart;
  dispatch(call, apart);
  result = std::move(apart);
}

}  // namespace rv
