/*
 * Turns column values fetched through ODBC into the text of table cells. For each column,
 * application_type picks the C type to fetch as, and that same type must later be passed to
 * cell_text, since it alone tells how the raw bytes are to be read. From there a value goes to
 * plain text, hexadecimal digits, or a date and time format, with numbers as the last resort.
 * Nothing is kept between calls, so cells can be converted in any order.
 */
#include "tools/rv_odbc/cells.h"

#include <algorithm>
#include <cstring>

#include "runtime/status.h"

namespace rv::odbc {
namespace {

// Copying the bytes avoids reading the buffer through a pointer of another type, which could break
// aliasing and alignment rules. The assertion keeps the copy inside the buffer for each type used.
template <typename T>
T value_as(const CellValue& value) {
  static_assert(sizeof(T) <= sizeof value.bytes);
  T typed;
  std::memcpy(&typed, value.bytes, sizeof typed);
  return typed;
}

// Bytes that SQLGetData stored: the indicated length, but no more than the buffer holds.
size_t stored_length(SQLLEN indicator, size_t capacity) {
  // SQL_NO_TOTAL is negative and must be tested before the cast, which would make it a huge
  // number. The indicator may also exceed the capacity, because it gives the length of the whole
  // value even when the data was cut. NULL is sorted out earlier, in cell_text.
  return indicator == SQL_NO_TOTAL ? capacity : std::min(static_cast<size_t>(indicator), capacity);
}

std::string hex_text(const CellValue& value, SQLLEN indicator, int width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const size_t length = stored_length(indicator, sizeof value.bytes);
  std::string text;
  // Only whole bytes are shown: the loop stops when the next two digits would not fit. A width of
  // 5 shows two bytes, such as 0AFF.
  for (size_t i = 0; i < length && text.size() + 2 <= static_cast<size_t>(width); ++i) {
    text += kDigits[value.bytes[i] >> 4];
    text += kDigits[value.bytes[i] & 0xF];
  }
  return text;
}

std::string number_text(SQLSMALLINT c_type, const CellValue& value) {
  switch (c_type) {
    case SQL_C_SLONG:
      return sts_format("%d", value_as<SQLINTEGER>(value));
    case SQL_C_SSHORT:
      return sts_format("%d", value_as<SQLSMALLINT>(value));
    case SQL_C_FLOAT:
      return sts_format("%g", value_as<SQLREAL>(value));
    case SQL_C_DOUBLE:
      return sts_format("%g", value_as<SQLDOUBLE>(value));
    case SQL_C_UTINYINT:
      // Unsigned values carry the suffix U, so 7 prints as 7U.
      return sts_format("%uU", value_as<SQLCHAR>(value));
    case SQL_C_ULONG:
      return sts_format("%uU", value_as<SQLUINTEGER>(value));
    case SQL_C_USHORT:
      return sts_format("%uU", value_as<SQLUSMALLINT>(value));
    case SQL_C_UBIGINT:
      return sts_format("%uU", value_as<SQLUBIGINT>(value));
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      return sts_format("%d", value_as<SQLSCHAR>(value));
    case SQL_C_SBIGINT:
      return sts_format("%d", value_as<SQLBIGINT>(value));
    case SQL_C_BIT:
      return sts_format("%d", value_as<SQLCHAR>(value) ? 1 : 0);
  }
  // An unknown type becomes the text of the cell and does not stop the output.
  return sts_format(">>> Error :  Unknown SQL C Type: %d", c_type);
}

std::string time_text(SQLSMALLINT c_type, const CellValue& value) {
  switch (c_type) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      const auto date = value_as<SQL_DATE_STRUCT>(value);
      return sts_format("%4.4d-%2.2d-%2.2d", date.year, date.month, date.day);
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      const auto time = value_as<SQL_TIME_STRUCT>(value);
      return sts_format("%2.2d:%2.2d:%2.2d", time.hour, time.minute, time.second);
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      const auto stamp = value_as<SQL_TIMESTAMP_STRUCT>(value);
      return sts_format("%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d.%4.4d", stamp.year, stamp.month,
                        stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.fraction);
    }
    case SQL_C_INTERVAL_DAY_TO_SECOND: {
      const auto interval = value_as<SQL_INTERVAL_STRUCT>(value);
      const auto& span = interval.intval.day_second;
      // A positive interval starts with a space in place of the minus sign, which keeps both forms
      // equally long.
      return sts_format("%c%d %2.2d:%2.2d:%2.2d.%4.4d", interval.interval_sign ? '-' : ' ',
                        span.day, span.hour, span.minute, span.second, span.fraction);
    }
  }
  // What is not a date, time or interval is treated as a number.
  return number_text(c_type, value);
}

}  // namespace

// Accepts SQL types and C types in one switch. Several widths follow from the longest text:
// -2147483648 takes 11 characters, 255U takes 4, and a timestamp with four fraction digits takes
// 24. Types that are not listed get kNameWidth.
int minimum_width(SQLSMALLINT type) {
  switch (type) {
    case SQL_BIT:
      return 1;
    case SQL_TINYINT:
    case SQL_C_STINYINT:
      return 3;
    case SQL_C_UTINYINT:
      return 4;
    case SQL_SMALLINT:
    case SQL_C_SSHORT:
      return 6;
    case SQL_C_USHORT:
      return 8;
    case SQL_INTEGER:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
      return 11;
    case SQL_REAL:
    case SQL_DOUBLE:
      return 14;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return 10;
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return 24;
    case SQL_INTERVAL_DAY_TO_SECOND:
      return 27;
    case SQL_C_UBIGINT:
      return 19;
  }
  return kNameWidth;
}

SQLSMALLINT application_type(SQLSMALLINT sql_type) {
  switch (sql_type) {
    // A driver may keep any integer at 64 bits whatever the column declares (SQLite's does), so
    // every integer is read at that width: a narrower read would cut what is stored.
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_INTERVAL_DAY_TO_SECOND:
      // For dates, times and this interval, ODBC uses the same code for the SQL type and the C
      // type, so the value can be returned as it is.
      return sql_type;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
  }
  // Other types, such as decimals, are requested as characters, which leaves the conversion to the
  // driver.
  return SQL_C_CHAR;
}

CellText cell_text(SQLSMALLINT c_type, const CellValue& value, SQLLEN indicator, int width) {
  const bool left_aligned = c_type == SQL_C_CHAR || c_type == SQL_C_BINARY;
  // Tested first, because the value's bytes mean nothing for NULL. A length of zero is shown the
  // same way.
  if (indicator == SQL_NULL_DATA || indicator == 0) return {"NULL", left_aligned};
  if (c_type == SQL_C_CHAR) {
    // The buffer keeps a byte for the terminator.
    const size_t length = stored_length(indicator, sizeof value.bytes - 1);
    const auto* text = reinterpret_cast<const char*>(value.bytes);
    // Text is cut to the width, which must not be negative because of the cast. Numbers and times
    // are not cut.
    return {std::string(text, std::min(length, static_cast<size_t>(width))), true};
  }
  if (c_type == SQL_C_BINARY) return {hex_text(value, indicator, width), true};
  return {time_text(c_type, value), false};
}

}  // namespace rv::odbc
