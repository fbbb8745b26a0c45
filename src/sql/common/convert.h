// Conversions between the types of SQL values. Failures are raised as the server's statuses; the
// client maps them as it maps a failed run.

#pragma once

#include <cstdint>
#include <optional>

#include "runtime/status.h"
#include "sql/common/value.h"

namespace rv {

// A failure of the time or the numeric module is raised with the module's own code as its status,
// except that a numeric overflow is RVS-E-SQLNUMOVERFLOW and a zero divisor RVS-E-SQLDIVBYZERO.
void sql_check(TimeResult result);
void sql_check(NumericResult result);

// By value; nothing for a value that is no number. Decimals are dropped toward zero, and what does
// not fit raises RVS-E-SQLNUMOVERFLOW.
std::optional<double> sql_to_real(const SqlValue& value);
std::optional<int64_t> sql_to_integer(const SqlValue& value);
std::optional<rvs_numeric> sql_to_numeric(const SqlValue& value);

// Gives `value`, which must fit the integer type or CHAR `type`, else RVS-E-SQLNUMOVERFLOW.
int64_t sql_check_range(int64_t value, TypeCode type);
// Likewise for FLOAT; a number that a FLOAT would make 0 raises RVS-E-SQLFLOATUNDERFLOW.
double sql_check_float_range(double value);
// Makes `result` the FLOAT nearest to `value`, held as a DOUBLE and marked as a FLOAT, so that it
// compares as a FLOAT attribute holding it would. Raises as sql_check_float_range.
void sql_set_float(SqlValue& result, double value);
// Whether `value` is a FLOAT: a DOUBLE marked as one.
bool sql_is_float(const SqlValue& value);
// Makes `result`, which a function that keeps its argument's type made from `source`, a FLOAT
// when `source` is one and `result` lies in the FLOAT's range.
void sql_keep_float(const SqlValue& source, SqlValue& result);

// Makes a number a LONG, DOUBLE or NUMERIC. Leaves any other value, and any other `type`, alone.
void sql_convert_number(SqlValue& value, TypeCode type);

// The time of day cleared.
rvs_timestamp sql_date_of(rvs_timestamp time);

struct CastTarget {
  TypeCode type = TypeCode::kNull;
  uint8_t precision = 0;  // of a NUMERIC
  uint8_t scale = 0;
  SqlEncoding encoding = SqlEncoding::kNone;  // of a string; with kNone, one keeps its own
};

// The length in characters beyond which a CAST to a string refuses its result, which the precision
// and scale bytes of the plan's CAST node hold together, low byte first. The compiler sets it only
// where a value reaches a declared VARCHAR(n); a CAST written in a statement has none (0).
inline constexpr unsigned kBitsPerByte = 8;
inline constexpr uint32_t kMaxCheckedCastLength = 0xFFFF;

constexpr uint32_t sql_cast_max_length(TypeCode type, uint8_t precision, uint8_t scale) {
  if (type != TypeCode::kString && type != TypeCode::kText) return 0;
  return precision | static_cast<uint32_t>(scale) << kBitsPerByte;
}

// The precision and scale bytes that carry a VARCHAR(n)'s n, when it can be carried.
struct CastLengthBytes {
  uint8_t precision = 0;
  uint8_t scale = 0;
};
constexpr std::optional<CastLengthBytes> sql_cast_length_bytes(TypeCode type, int32_t length) {
  if (sql_cast_max_length(type, 1, 0) == 0 || length < 1 ||
      static_cast<uint32_t>(length) > kMaxCheckedCastLength) {
    return std::nullopt;
  }
  const auto n = static_cast<uint32_t>(length);
  return CastLengthBytes{static_cast<uint8_t>(n & 0xFFu), static_cast<uint8_t>(n >> kBitsPerByte)};
}

// The length of a CAST's string result, in characters, when it exceeds `max_length` (not 0).
std::optional<size_t> sql_excess_length(const SqlValue& result, uint32_t max_length);

// Whether a string or a text holds a character of code 0, which a text may hold and a string,
// stored or handed out as the C string of the exported calls, cannot.
bool sql_holds_byte_zero(const SqlValue& string);

// CAST. NULL for a pair of types that has no conversion. Raises RVS-E-SQLINVALCASTNUM,
// RVS-E-SQLINVALCASTBOOL, RVS-E-SQLNUMOVERFLOW, RVS-E-SQLSTRINGNUL for a STRING of a text that
// holds byte 0, and as sql_check. `result` is another value.
void sql_cast(const SqlValue& source, const CastTarget& target, SqlValue& result);

// The object id in a hexadecimal text such as "0x10a4"; nothing when it holds none.
std::optional<oid_t> sql_parse_oid(const SqlValue& text);

}  // namespace rv
