// How a column of an ODBC result is fetched and shown.

#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace rv::odbc {

// Where SQLGetData puts one value; the largest fixed-size value, the interval, fits.
inline constexpr SQLLEN kValueSize = 33;
struct alignas(8) CellValue {
  unsigned char bytes[kValueSize];
};

// The name of a column is shown in at most this many characters, and so is a value of a type
// without a width of its own.
inline constexpr int kNameWidth = 20;

// The width that a value of an SQL type, or of an application type, needs at least.
int minimum_width(SQLSMALLINT type);

// The application type in which a column of an SQL type is fetched.
SQLSMALLINT application_type(SQLSMALLINT sql_type);

// A cell's text in at most `width` characters, and whether it is shown left-aligned.
struct CellText {
  std::string text;
  bool left_aligned;
};
CellText cell_text(SQLSMALLINT c_type, const CellValue& value, SQLLEN indicator, int width);

}  // namespace rv::odbc
