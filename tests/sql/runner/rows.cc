/*
 * Turns the result of a client's current statement into lines of text that can be compared with
 * those of a case file. read_rows() chooses by statement type: a SELECT is read from a stream, a
 * call or block gives one returned value, and other types give no rows. Both ways fetch a Value,
 * hand its memory to CallerMemory and format it by its type code. read_exact_rows() takes the same
 * path but changes a shared digit setting meanwhile, so reads must not overlap. Stream rows and
 * headers end in normalized_row(), which evens out the gaps between cells.
 */
#include "sql/runner/rows.h"

#include <fmt/core.h>
#include <limits>

#include "client/api/sql/type_names.h"
#include "client/objects/session/error_record.h"
#include "client/objects/values/caller_memory.h"
#include "runtime/bytes.h"
#include "runtime/text.h"
#include "sql/common/type_rules.h"

namespace rv::test {
namespace {

constexpr std::string_view kCellGap = "  ";

// As the M calls give it.
struct Value {
  RvTypeCode type = RV_NULL;
  RvCharacterEncoding encoding = 0;
  void* data = nullptr;
  uint32_t size = 0;

  // Reads sizeof(T) bytes whatever `size` says, so T must fit the type code and `data` must not be
  // null.
  template <class T>
  T as() const {
    return load<T>(Bytes(static_cast<const uint8_t*>(data), sizeof(T)));
  }
};

// Keeps a cell on one line and visible: a tab becomes \x09 and an empty string "(empty)". The loop
// variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not count as control
// characters.
std::string escaped(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    out += c == '\n' ? "\\n" : c < ' ' ? fmt::format("\\x{:02x}", c) : std::string(1, c);
  }
  return out.empty() ? "(empty)" : out;
}

constexpr int kShortDoubles = 12;
// Read by format_value() and changed by read_exact_rows() for the length of one read.
int digits_of_doubles = kShortDoubles;

std::string format_string(const Value& value) {
  // Text in other encodings is read up to its terminating zero; `size` is not used.
  if (value.encoding != RV_UTF16) return escaped(static_cast<const char*>(value.data));
  char* text = nullptr;
  RvStringUtf16ToAscii(&text, static_cast<const uint16_t*>(value.data));
  const CallerMemory owned(text);
  return escaped(text);
}

std::string format_bytes(const Value& value) {
  std::string digits;
  for (const uint8_t byte : Bytes(static_cast<const uint8_t*>(value.data), value.size)) {
    digits += fmt::format("{:02x}", byte);
  }
  return "x'" + digits + "'";
}

// Starts with a space because it is appended to a date or a count of days. Microseconds are padded
// to six digits, so 1500 gives ".001500", and are left out when zero.
std::string format_time_of_day(int hours, int minutes, int seconds, uint32_t microseconds) {
  return fmt::format(" {:02}:{:02}:{:02}", hours, minutes, seconds) +
         (microseconds != 0 ? fmt::format(".{:06}", microseconds) : "");
}

std::string format_time(const Value& value) {
  const auto time = value.as<RvTimestamp>();
  const std::string date = fmt::format("{:04}-{:02}-{:02}", time.year, time.month, time.day);
  if (value.type == RV_DATE) return date;
  return date + format_time_of_day(time.hour, time.minute, time.second, time.microsecond);
}

std::string format_interval(const RvInterval& span) {
  return fmt::format("{}{}", span.sign == RV_INTERVAL_NEGATIVE ? '-' : '+', span.days) +
         format_time_of_day(span.hours, span.minutes, span.seconds, span.microseconds);
}

std::string format_numeric(const RvNumeric& numeric) {
  char text[64] = {};
  RvNumericPrint(text, sizeof text, &numeric);
  return text;
}

// Ids differ from run to run.
std::string format_object(SqlClient& client, RvOid object) {
  RvOid its_class = 0;
  if (object == 0) return "NULL";
  // A failed class lookup, for whatever reason, is shown as a deleted object and does not fail the
  // read.
  if (failed(RvCtxGetObjectClass(client, &its_class, object))) return "<deleted>";
  return "<" + client.String(its_class, "RvName") + ">";
}

std::string format_value(SqlClient& client, const Value& value) {
  if (value.type == RV_NULL) return "NULL";
  // Byte values are handled before the null check below, so one of size 0 prints as x'' even if
  // its pointer is null.
  const bool is_bytes = RvTypeIsList(value.type) && RvTypeToBaseType(value.type) == RV_BYTE;
  if (is_bytes || value.type == RV_AUDIO || value.type == RV_IMAGE || value.type == RV_VIDEO) {
    return format_bytes(value);
  }
  if (!value.data) return "NULL";
  switch (value.type) {
    case RV_OID:
      return format_object(client, value.as<RvOid>());
    case RV_SELECTION: {
      uint32_t count = 0;
      client.Check(RvCtxSelectionGetNumberObjects(client, &count, value.as<RvCtxHandle>()));
      return fmt::format("<selection of {}>", count);
    }
    case RV_STRING:
    case RV_TEXT:
      return format_string(value);
    case RV_CHAR:
      return escaped(std::string(1, value.as<char>()));
    case RV_BOOLEAN:
      return value.as<RvBoolean>() ? "true" : "false";
    case RV_BYTE:
      return std::to_string(value.as<uint8_t>());
    case RV_SHORT:
      return std::to_string(value.as<int16_t>());
    case RV_INTEGER:
      return std::to_string(value.as<int32_t>());
    case RV_LONG:
      return std::to_string(value.as<int64_t>());
    case RV_FLOAT:
      return fmt::format("{:.6g}", value.as<float>());
    case RV_DOUBLE:
      // The long form has 17 significant digits, enough to restore the same double: 0.1 is "0.1"
      // in the short form and "1.0000000000000001e-01" in the long one.
      return digits_of_doubles == kShortDoubles ? fmt::format("{:.12g}", value.as<double>())
                                                : fmt::format("{:.16e}", value.as<double>());
    case RV_NUMERIC:
      return format_numeric(value.as<RvNumeric>());
    case RV_DATE:
    case RV_TIMESTAMP:
      return format_time(value);
    case RV_INTERVAL:
      return format_interval(value.as<RvInterval>());
    default:
      return fmt::format("<value of type {}>", value.type);
  }
}

std::string format_list(SqlClient& client, const Value& list, uint32_t count) {
  std::string elements;
  for (uint32_t i = 0; i < count; ++i) {
    Value element = {RvTypeToBaseType(list.type), list.encoding};
    const size_t size = RvSQLColumnValueSize(static_cast<TypeCode>(element.type));
    // A list of strings is an array of pointers, while other elements lie side by side: with a
    // size of 4, element 2 starts at byte 8. The element's own `size` stays 0, which as() does not
    // look at.
    element.data = element.type == RV_STRING ? static_cast<void**>(list.data)[i]
                                             : static_cast<uint8_t*>(list.data) + i * size;
    elements += (i == 0 ? "" : ", ") + format_value(client, element);
  }
  return "[" + elements + "]";
}

sts_status read_returned_value(SqlClient& client, Strings& rows) {
  Value value;
  uint32_t rank = 0;
  uint32_t count = 0;
  RV_TRY(RvCtxSQLMGetParamTypeValue(client, client.statement(), RVSQL_RESULT, &value.type,
                                    &value.encoding, &value.data, &value.size));
  const CallerMemory owned(value.data);
  RV_TRY(RvCtxSQLGetParamDimensions(client, client.statement(), RVSQL_RESULT, &rank, &count));
  const bool is_list = RvSQLIsListType(static_cast<TypeCode>(value.type));
  rows.push_back(is_list ? format_list(client, value, count) : format_value(client, value));
  return sts::SUCCESS;
}

sts_status read_stream(SqlClient& client, RvCtxHandle stream, Strings& rows) {
  uint32_t columns = 0;
  RV_TRY(RvCtxSQLNumResultCols(client, client.statement(), &columns));
  // The end of the stream is tested first, since RV_TRY would otherwise hand it to the caller as
  // the result of the read.
  for (sts_status next; (next = RvCtxSQLNext(client, stream)) != sts::ENDOFSTREAM;) {
    RV_TRY(next);
    std::string row;
    for (uint32_t column = 1; column <= columns; ++column) {
      Value value;
      RV_TRY(RvCtxSQLMGetRowTypeValue(client, stream, column, nullptr, &value.type, &value.encoding,
                                      &value.data, &value.size, nullptr));
      const CallerMemory owned(value.data);
      // The gap after the last cell is trimmed off by normalized_row().
      row += format_value(client, value) + std::string(kCellGap);
    }
    rows.push_back(normalized_row(row));
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status read_rows(SqlClient& client, Strings& rows) {
  const RvSQLStmtType type = client.type();
  if (type == RVSQL_CALL || type == RVSQL_BLOCK) return read_returned_value(client, rows);
  if (type != RVSQL_SELECT) return sts::SUCCESS;

  RvCtxHandle stream = 0;
  RV_TRY(RvCtxSQLOpenStream(client, &stream, client.statement()));
  // The status is kept, not returned through RV_TRY, so that the stream is closed after a failed
  // read too.
  const sts_status status = read_stream(client, stream, rows);
  RvCtxCloseStream(client, stream);
  return status;
}

sts_status read_exact_rows(SqlClient& client, Strings& rows) {
  digits_of_doubles = std::numeric_limits<double>::max_digits10;
  // Held in a variable so that the short form is restored before a failed status is returned as
  // well.
  const sts_status status = read_rows(client, rows);
  digits_of_doubles = kShortDoubles;
  return status;
}

std::string read_header(SqlClient& client) {
  uint32_t columns = 0;
  client.Check(RvCtxSQLNumResultCols(client, client.statement(), &columns));
  std::string header;
  for (uint32_t column = 1; column <= columns; ++column) {
    char name[512] = {};
    // Set anew for each column, as the call takes it by pointer together with the buffer.
    uint32_t size = sizeof name;
    RvTypeCode type = RV_NULL;
    client.Check(RvCtxSQLGetColumnInfo(client, client.statement(), column, &type, name, &size));
    header += escaped(name) + std::string(kCellGap);
  }
  return normalized_row(header);
}

std::string normalized_row(std::string_view row) {
  std::string out;
  for (const char c : aoctrim(row)) {
    // Drops a space once two already end the output: "a     b" becomes "a  b", while the single
    // space in "a b" stays. Longer runs of spaces inside a value shrink in the same way.
    if (c != ' ' || !out.ends_with(kCellGap)) out += c;
  }
  return out;
}

}  // namespace rv::test
