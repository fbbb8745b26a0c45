/*
 * Turns a SQL value of one type into another, and holds the checks and small conversions that the
 * cast shares with other callers. sql_cast looks at the source first: strings are parsed in
 * cast_string, other values headed for a STRING are formatted by printed, and numbers go through
 * cast_number. Numbers live in three forms only, LONG, DOUBLE and NUMERIC; a narrower integer type
 * is a range check on a 64-bit integer, and a FLOAT is a DOUBLE with a mark. Failures leave
 * through sts_raise, so an empty optional tells of an unsuitable type and not of a bad number.
 */
#include "sql/common/convert.h"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "runtime/real.h"
#include "runtime/text.h"
#include "sql/common/encoding.h"

namespace rv {
namespace {

using enum TypeCode;

[[noreturn]] void overflow() { sts_raise(sts::rvs::SQLNUMOVERFLOW); }

int64_t truncated(double value) {
  constexpr double kTwoTo63 = 0x1p63;
  // Both bounds are exact doubles, and 2^63 itself is excluded because the largest LONG is 2^63 -
  // 1. The negated test also catches NaN, for which each comparison is false; converting such a
  // value to an integer would be undefined behaviour.
  if (!(value >= -kTwoTo63 && value < kTwoTo63)) overflow();
  return static_cast<int64_t>(value);
}

// Literals are ASCII: any other UTF-16 unit becomes a character that no parser accepts.
std::string literal_text(const SqlValue& string) {
  if (string.encoding() != SqlEncoding::kUtf16) return std::string(string.text());
  constexpr char16_t kLastAscii = 0x7F;
  std::string text;
  // Stops when fewer than two bytes are left, so an odd byte at the end is not read.
  for (ByteReader units(string.bytes()); units.remaining() >= sizeof(char16_t);) {
    const auto unit = units.read<char16_t>();
    text += unit <= kLastAscii ? static_cast<char>(unit) : '?';
  }
  return text;
}

// Expects ASCII, whose bytes are the same in the 8-bit encodings; only UTF-16 needs them
// rewritten.
void set_ascii(SqlValue& result, std::string_view text, SqlEncoding encoding) {
  result.set_string(text);
  if (encoding == SqlEncoding::kUtf16) sql_recode(result, encoding);
}

// Codes from -128 to 255 pass, so 200 and -56 both give the byte 0xC8.
void set_character(SqlValue& result, int64_t code) {
  const auto character = static_cast<char>(sql_check_range(code, kChar));
  result.set_string({&character, 1});
}

double parse_real(std::string_view text) {
  text = aoctrimleft(text);
  // std::from_chars accepts no plus sign, so one is dropped here. "+-5" keeps its plus and is
  // refused; otherwise it would read as -5.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  double value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) overflow();
  // The end must be reached, which refuses "12x". The test for a finite value refuses "inf" and
  // "nan", which std::from_chars reads without an error.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    sts_raise(sts::rvs::SQLINVALCASTNUM);
  }
  return value;
}

int64_t parse_integer(std::string_view text) {
  int64_t value;
  // A prefix selects the base, so '0x10' gives 16.
  ParseResult result = aocstrtoint64(text, value, 0);
  if (result == ParseResult::kOutOfRange) {
    // All 64 bits may be given, as in '0xFFFFFFFFFFFFFFFF'.
    uint64_t bits;
    // This result replaces the first one, so a text that is too large even for 64 unsigned bits
    // still raises the overflow below. '0xFFFFFFFFFFFFFFFF' ends up as -1.
    result = aocstrtouint64(text, bits, 0);
    value = static_cast<int64_t>(bits);
  }
  if (result == ParseResult::kOutOfRange) overflow();
  if (result != ParseResult::kOk) sts_raise(sts::rvs::SQLINVALCASTNUM);
  return value;
}

// Takes just these two words, in upper or lower case; "yes" or "1" raises.
bool parse_boolean(std::string_view text) {
  if (equal_ignoring_case(text, "TRUE")) return true;
  if (equal_ignoring_case(text, "FALSE")) return false;
  sts_raise(sts::rvs::SQLINVALCASTBOOL);
}

rvs_numeric parse_numeric(std::string_view text, const CastTarget& target) {
  rvs_numeric value;
  const NumericResult result = rvs_numeric_build(text, target.precision, target.scale, value);
  // Must come before sql_check, which would raise the numeric module's own code for a bad format
  // instead of the cast's status.
  if (result == NumericResult::kBadFormat) sts_raise(sts::rvs::SQLINVALCASTNUM);
  sql_check(result);
  return value;
}

rvs_timestamp parse_time(std::string_view text) {
  rvs_time_fields fields;
  rvs_timestamp time;
  // The text is first split into fields and then built into a time; a failure of either step is
  // raised before the next one uses its output.
  sql_check(rvs_time_parse_ascii(fields, text));
  sql_check(rvs_time_build(fields, time));
  return time;
}

rvs_interval parse_interval(std::string_view text) {
  rvs_interval_fields fields;
  rvs_interval interval;
  sql_check(rvs_interval_parse_ascii(fields, text));
  sql_check(rvs_interval_build(fields, interval));
  return interval;
}

void cast_string(const SqlValue& source, const CastTarget& target, SqlValue& result) {
  switch (target.type) {
    case kString:
      // Only a STRING is checked; it then shares the copying and recoding of a TEXT.
      if (sql_holds_byte_zero(source)) sts_raise(sts::rvs::SQLSTRINGNUL);
      [[fallthrough]];
    case kText:
      result.set_string(source.text(), source.encoding());
      if (target.encoding != SqlEncoding::kNone) sql_recode(result, target.encoding);
      return;
    case kChar:
      // Takes the first byte alone, so 'abc' gives 'a'; an empty string gives a space.
      return set_character(result, source.bytes().empty() ? ' ' : source.bytes()[0]);
    case kBoolean:
      return result.set_boolean(parse_boolean(literal_text(source)));
    case kDouble:
      return result.set_real(parse_real(literal_text(source)));
    case kFloat:
      return sql_set_float(result, parse_real(literal_text(source)));
    case kDate:
      return result.set_time(kDate, sql_date_of(parse_time(literal_text(source))));
    case kTimestamp:
      return result.set_time(kTimestamp, parse_time(literal_text(source)));
    case kInterval:
      return result.set_interval(parse_interval(literal_text(source)));
    case kByte:
    case kShort:
    case kInteger:
    case kLong: {
      // A string marked as coming from a CHAR stands for its code: the CHAR '7' gives 55, while
      // the string '7' is parsed and gives 7.
      const bool is_code = source.marks().from_char && !source.bytes().empty();
      return result.set_integer(sql_check_range(
          is_code ? source.bytes()[0] : parse_integer(literal_text(source)), target.type));
    }
    case kNumeric:
      return result.set_numeric(parse_numeric(literal_text(source), target));
    default:
      return result.set_null();
  }
}

// The source must be a number: the optionals below are dereferenced without a test, and they are
// empty for any other type.
void cast_number(const SqlValue& source, const CastTarget& target, SqlValue& result) {
  switch (target.type) {
    case kChar:
      // The number is a character code here, not digits to print: 65 gives 'A'.
      return set_character(result, *sql_to_integer(source));
    case kDouble:
      return result.set_real(*sql_to_real(source));
    case kFloat:
      return sql_set_float(result, *sql_to_real(source));
    case kByte:
    case kShort:
    case kInteger:
    case kLong:
      return result.set_integer(sql_check_range(*sql_to_integer(source), target.type));
    case kNumeric: {
      rvs_numeric value = *sql_to_numeric(source);
      // With precision 5 and scale 2, 2.005 becomes 2.01, while 12345 overflows because only three
      // digits fit before the point.
      sql_check(rvs_numeric_cast(value, target.precision, target.scale));
      return result.set_numeric(value);
    }
    default:
      return result.set_null();
  }
}

std::optional<std::string> printed(const SqlValue& value) {
  switch (value.type()) {
    case kBoolean:
      return value.boolean() ? "TRUE" : "FALSE";
    case kLong:
      return std::to_string(value.integer());
    case kDouble:
      // One digit before the point and 16 after it make 17 significant digits, enough to read the
      // same double back. 100000.0 prints as 1.0000000000000000E+05.
      return fmt::format("{:.16E}", value.real());
    case kNumeric:
      return rvs_print_numeric(value.numeric());
    case kDate:
      return rvs_time_ascii(value.time(), kDateFormat);
    case kTimestamp:
      return rvs_time_ascii(value.time(), kTimestampFormat);
    case kInterval:
      return rvs_interval_ascii(value.interval(), kIntervalFormat);
    default:
      return std::nullopt;
  }
}

}  // namespace

void sql_check(TimeResult result) {
  if (result == TimeResult::kDivisionByZero) sts_raise(sts::rvs::SQLDIVBYZERO);
  if (result != TimeResult::kOk) sts_raise(static_cast<sts_status>(result));
}

void sql_check(NumericResult result) {
  if (result == NumericResult::kOverflow) overflow();
  if (result == NumericResult::kDivisionByZero) sts_raise(sts::rvs::SQLDIVBYZERO);
  if (result != NumericResult::kOk) sts_raise(static_cast<sts_status>(result));
}

std::optional<double> sql_to_real(const SqlValue& value) {
  if (value.is(kDouble)) return value.real();
  // A LONG beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (value.is(kLong)) return static_cast<double>(value.integer());
  if (value.is(kNumeric)) return rvs_numeric_to_double(value.numeric());
  return std::nullopt;
}

std::optional<int64_t> sql_to_integer(const SqlValue& value) {
  if (value.is(kLong)) return value.integer();
  if (value.is(kDouble)) return truncated(value.real());
  if (!value.is(kNumeric)) return std::nullopt;
  int64_t integer = 0;
  sql_check(rvs_numeric_to_long(integer, value.numeric()));
  return integer;
}

std::optional<rvs_numeric> sql_to_numeric(const SqlValue& value) {
  if (value.is(kNumeric)) return value.numeric();
  if (value.is(kLong)) return rvs_rv64_to_numeric(value.integer());
  if (!value.is(kDouble)) return std::nullopt;
  rvs_numeric numeric;
  sql_check(rvs_double_to_numeric(numeric, value.real()));
  return numeric;
}

int64_t sql_check_range(int64_t value, TypeCode type) {
  // A BYTE holds 0 to 255; a character code may be given signed or unsigned.
  const bool fits = type == kByte    ? std::in_range<uint8_t>(value)
                    : type == kChar  ? std::in_range<int8_t>(value) || std::in_range<uint8_t>(value)
                    : type == kShort ? std::in_range<int16_t>(value)
                    : type == kInteger ? std::in_range<int32_t>(value)
                                       : true;
  if (!fits) overflow();
  return value;
}

// An infinity or a NaN is a float as well; only a finite value that rounds beyond the largest float
// is not.
double sql_check_float_range(double value) {
  if (!rv_fits_float(value)) overflow();
  // A value such as 1e-50 raises here instead of silently turning into 0.
  if (rv_float_underflows(value)) sts_raise(sts::rvs::SQLFLOATUNDERFLOW);
  return value;
}

void sql_set_float(SqlValue& result, double value) {
  // Rounds to the nearest float and widens again, so 0.1 is held as about 0.10000000149. The type
  // stays DOUBLE, and the mark below is what sql_is_float looks for.
  result.set_real(static_cast<float>(sql_check_float_range(value)));
  result.marks().stored_type = static_cast<uint8_t>(kFloat);
}

bool sql_is_float(const SqlValue& value) {
  return value.is(kDouble) && value.marks().stored_type == static_cast<uint8_t>(kFloat);
}

void sql_keep_float(const SqlValue& source, SqlValue& result) {
  // Tests the range beforehand, so that sql_set_float does not raise: a result of 1e39 or 1e-50
  // just stays a DOUBLE. The negated comparison keeps a NaN out as well.
  if (!sql_is_float(source) || !result.is(kDouble) ||
      !(std::abs(result.real()) <= std::numeric_limits<float>::max()) ||
      rv_float_underflows(result.real())) {
    return;
  }
  sql_set_float(result, result.real());
}

void sql_convert_number(SqlValue& value, TypeCode type) {
  if (!value.is_number() || value.is(type)) return;
  // The new number is computed before the value is overwritten, so a conversion that raises leaves
  // it as it was. The tests look at the wanted type, so at most one of them applies.
  if (type == kLong) value.set_integer(*sql_to_integer(value));
  if (type == kDouble) value.set_real(*sql_to_real(value));
  if (type == kNumeric) value.set_numeric(*sql_to_numeric(value));
}

rvs_timestamp sql_date_of(rvs_timestamp time) {
  // Subtracts the minutes since midnight and zeroes the part below a minute: with 1440 minutes in
  // a day, 1500 becomes 1440.
  return {time.minutes - time.minutes % kMinutesPerDay, 0};
}

bool sql_holds_byte_zero(const SqlValue& string) {
  if (!string.is_string()) return false;
  if (string.encoding() != SqlEncoding::kUtf16)
    return string.text().find('\0') != std::string_view::npos;
  // UTF-16 is searched by unit, since an ordinary 'a' already contains a zero byte.
  for (ByteReader units(string.bytes()); units.remaining() >= sizeof(char16_t);) {
    if (units.read<char16_t>() == 0) return true;
  }
  return false;
}

std::optional<size_t> sql_excess_length(const SqlValue& result, uint32_t max_length) {
  if (max_length == 0 || !result.is_string()) return std::nullopt;
  // Counts units of the encoding: six bytes of UTF-16 are three. With a limit of 3, 'abcd' gives 4
  // and 'abc' gives nothing.
  const size_t length = result.bytes().size() / character_size(result.encoding());
  return length > max_length ? std::optional(length) : std::nullopt;
}

void sql_cast(const SqlValue& source, const CastTarget& target, SqlValue& result) {
  if (source.is_string()) return cast_string(source, target, result);
  // Must precede the branch for numbers, as cast_number has no case for a STRING and would give
  // NULL.
  if (target.type == kString) {
    const auto text = printed(source);
    return text ? set_ascii(result, *text, target.encoding) : result.set_null();
  }
  if (source.is_number()) return cast_number(source, target, result);
  if (source.is_time() && target.type == kDate) {
    return result.set_time(kDate, sql_date_of(source.time()));
  }
  if (source.is_time() && target.type == kTimestamp)
    return result.set_time(kTimestamp, source.time());
  if (source.is(kBoolean) || source.is(kDate) || source.is(kInterval)) {
    return result.set_bytes(source.type(), source.bytes());
  }
  result.set_null();
}

std::optional<oid_t> sql_parse_oid(const SqlValue& text) {
  constexpr int kHexadecimal = 16;
  uint64_t id;
  // The tests run in order, so the id is read only after it has been parsed. It is parsed as 64
  // bits and then checked against the narrower type; "0x10a4" gives 4260.
  if (!text.is_string() ||
      aocstrtouint64(literal_text(text), id, kHexadecimal) != ParseResult::kOk ||
      !std::in_range<oid_t>(id)) {
    return std::nullopt;
  }
  return static_cast<oid_t>(id);
}

}  // namespace rv
