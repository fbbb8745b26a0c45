// Checks of the compiler that report their failure on its statement, at its current line.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/status.h"
#include "sql/common/type_desc.h"

namespace rv {

struct RvSQLCompCtx;

// A decimal, octal or hexadecimal constant: INVALID_NUM_VALUE, or CONSTANT_TOO_LONG above 32 bits.
sts_status RvSQLParseUnsignedConstant(RvSQLCompCtx& ctx, std::string_view text, uint32_t& value);

// INCOMPTYPE. `type` may be a class id.
sts_status RvSQLCheckIntegerType(RvSQLCompCtx& ctx, TypeCode type);
sts_status RvSQLCheckNumericType(RvSQLCompCtx& ctx, TypeCode type);
sts_status RvSQLCheckStringType(RvSQLCompCtx& ctx, TypeCode type);

// Whether the declared `columns` of a TABLE take the `targets` that a query gives. A type that is
// not compatible only clears `matched`; another number of columns is INVAL_NUM_COLS, and an object
// outside its column's class INCOMPTYPE.
sts_status RvSQLCheckColumnTypes(RvSQLCompCtx& ctx, std::span<const RvSQLColumnDesc> columns,
                                 std::span<const RvSQLColumnDesc> targets, bool& matched);

}  // namespace rv
