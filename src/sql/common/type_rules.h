// What SQL makes of the value types.

#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/type_code.h"

namespace rv {

// Of the characters of a string. Only kUtf16 has 16-bit units; the others are all bytes.
enum class SqlEncoding : uint8_t { kNone = 0, kAscii = 1, kUtf8 = 5, kUtf16 = 9 };

constexpr size_t character_size(SqlEncoding encoding) {
  return encoding == SqlEncoding::kUtf16 ? 2 : 1;
}

// BYTE, SHORT, INTEGER and LONG.
bool RvSQLIsIntegerType(TypeCode type);
// TEXT, CHAR and STRING.
bool RvSQLIsStringType(TypeCode type);
// BYTES and the media types.
bool RvSQLIsBinaryType(TypeCode type);
bool RvSQLIsNumericType(TypeCode type);
// The numeric types, DATE, TIMESTAMP and INTERVAL.
bool RvSQLIsOrderedScalarType(TypeCode type);
// BYTES counts as a scalar.
bool RvSQLIsListType(TypeCode type);

// Any type that is no list stays as it is.
TypeCode RvSQLListElementType(TypeCode type);
// The list type that holds values of `type`; kUnknown when there is none.
TypeCode RvSQLListTypeFor(TypeCode type);
// The widest type of `type`'s family, in which its values are computed; kUnknown for TEXT, media
// and codes that have no values.
TypeCode RvSQLPromotedType(TypeCode type);

}  // namespace rv
