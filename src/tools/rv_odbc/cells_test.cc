/*
 * Table-driven checks of the functions that turn a fetched ODBC value into a table cell. The first
 * test puts typed values into the raw buffer that SQLGetData would fill and compares the text and
 * the alignment; the second pins the width and the fetch type chosen for SQL and application
 * types. No data source is needed, as the buffers are built in memory.
 */
#include "tools/rv_odbc/cells.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rv::odbc {
namespace {

// Copies the object's bytes, so T must be trivially copyable and no larger than kValueSize. A
// string literal is deduced as an array and brings its terminator along.
template <typename T>
CellValue holding(const T& typed) {
  CellValue value = {};
  std::memcpy(value.bytes, &typed, sizeof typed);
  return value;
}

// Width cuts text and binary but not numbers or messages: "abcdef" at width 4 gives "abcd", while
// the message for type 77 stays whole at width 20. Binary takes two digits a byte and shows whole
// bytes only, so width 5 gives "0AFF".
TEST(OdbcCells, ValuesOfEachApplicationType) {
  SQL_TIMESTAMP_STRUCT stamp = {2024, 2, 29, 23, 5, 9, 120};
  SQL_INTERVAL_STRUCT interval = {};
  interval.interval_type = SQL_IS_DAY_TO_SECOND;
  interval.interval_sign = SQL_TRUE;
  interval.intval.day_second = {3, 4, 5, 6, 7};
  const unsigned char bytes[] = {0x0A, 0xFF, 0x10};
  CellValue binary = {};
  std::memcpy(binary.bytes, bytes, sizeof bytes);

  const struct {
    SQLSMALLINT type;
    CellValue value;
    SQLLEN indicator;
    int width;
    const char* text;
    bool left;
  } cases[] = {
      {SQL_C_SLONG, holding<SQLINTEGER>(-42), 4, 11, "-42", false},
      {SQL_C_UTINYINT, holding<SQLCHAR>(200), 1, 4, "200U", false},
      {SQL_C_SBIGINT, holding<SQLBIGINT>(-9000000000LL), 8, 20, "-9000000000", false},
      {SQL_C_BIT, holding<SQLCHAR>(5), 1, 1, "1", false},
      {SQL_C_DOUBLE, holding<SQLDOUBLE>(0.125), 8, 14, "0.125", false},
      {SQL_C_TYPE_DATE, holding(SQL_DATE_STRUCT{7, 1, 2}), 6, 10, "0007-01-02", false},
      {SQL_C_TYPE_TIMESTAMP, holding(stamp), 16, 24, "2024-02-29 23:05:09.0120", false},
      {SQL_C_INTERVAL_DAY_TO_SECOND, holding(interval), 28, 27, "-3 04:05:06.0007", false},
      {SQL_C_BINARY, binary, 3, 20, "0AFF10", true},
      {SQL_C_BINARY, binary, 3, 5, "0AFF", true},
      {SQL_C_CHAR, holding("abcdef"), 6, 4, "abcd", true},
      {SQL_C_CHAR, holding("abcdef"), SQL_NULL_DATA, 20, "NULL", true},
      {SQL_C_SLONG, holding<SQLINTEGER>(0), 0, 11, "NULL", false},
      {77, holding<SQLINTEGER>(0), 4, 20, ">>> Error :  Unknown SQL C Type: 77", false},
  };
  for (const auto& c : cases) {
    const CellText shown = cell_text(c.type, c.value, c.indicator, c.width);
    EXPECT_EQ(shown.text, c.text) << c.type;
    EXPECT_EQ(shown.left_aligned, c.left) << c.type;
  }
}

// Integer columns of different sizes are all fetched as 64-bit integers, and decimals as text.
TEST(OdbcCells, WidthsAndApplicationTypes) {
  const struct {
    SQLSMALLINT type;
    int width;
  } widths[] = {
      {SQL_INTEGER, 11},
      {SQL_VARCHAR, kNameWidth},
      {SQL_TYPE_TIMESTAMP, 24},
      {SQL_DATE, 10},
      {SQL_INTERVAL_DAY_TO_SECOND, 27},
      {SQL_BIT, 1},
      {SQL_C_UTINYINT, 4},
      {SQL_C_STINYINT, 3},
      {SQL_C_USHORT, 8},
      {SQL_C_SSHORT, 6},
      {SQL_C_SLONG, 11},
      {SQL_C_ULONG, 11},
      {SQL_C_UBIGINT, 19},
      {SQL_C_SBIGINT, 20},
  };
  for (const auto& [type, width] : widths) EXPECT_EQ(minimum_width(type), width) << type;
  EXPECT_EQ(application_type(SQL_INTEGER), SQL_C_SBIGINT);
  EXPECT_EQ(application_type(SQL_TINYINT), SQL_C_SBIGINT);
  EXPECT_EQ(application_type(SQL_SMALLINT), SQL_C_SBIGINT);
  EXPECT_EQ(application_type(SQL_FLOAT), SQL_C_DOUBLE);
  EXPECT_EQ(application_type(SQL_TYPE_TIME), SQL_C_TYPE_TIME);
  EXPECT_EQ(application_type(SQL_LONGVARBINARY), SQL_C_BINARY);
  EXPECT_EQ(application_type(SQL_DECIMAL), SQL_C_CHAR);
}

}  // namespace
}  // namespace rv::odbc
