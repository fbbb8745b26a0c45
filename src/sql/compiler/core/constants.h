// Conversions of constants. They leave the node as it is, since it may be shared, and give a new
// one.

#pragma once

#include <cstdint>

#include "sql/compiler/core/context.h"

namespace rv {

// Whether a literal cannot be a CHAR, BYTE, BOOLEAN, SHORT or INTEGER; false for any other type.
bool RvSQLIntegerOutOfRange(int64_t value, TypeCode type);

// The type that a plan declares for the constant's value: INTEGER for a LONG that is small enough,
// and otherwise its own.
TypeCode RvSQLDeclaredType(const RvSQLConstantNode& constant);

// Replaces a number by its value in the type in which values of `target` are held; leaves any other
// constant. NUMERICOVERFLOW when it does not fit.
sts_status RvSQLConvertNumericConstant(RvSQLCompCtx& ctx, RvSQLConstantNode*& constant,
                                       TypeCode target);

// A number cast to `type`, as CAST does it: NUMERICOVERFLOW when it does not fit.
sts_status RvSQLCastNumericConstant(RvSQLCompCtx& ctx, RvSQLConstantNode*& constant,
                                    const CastTarget& type);

// A plain string constant in `encoding`, when that is UTF-8 or UTF-16; any other node itself.
// Nothing converts strings at run time, so a constant has to take the encoding of whatever it
// meets.
RvSQLValueNode& RvSQLConvertStringConstant(RvSQLCompCtx& ctx, RvSQLValueNode& node,
                                           SqlEncoding encoding);

// `left` is null for a unary operator. Fails with NUMERICOVERFLOW, DIVISION_BY_ZERO, INVALTIMESTAMP
// or INVALTIMEINTERVAL.
sts_status RvSQLFoldArithmetic(RvSQLCompCtx& ctx, const RvSQLConstantNode* left, SqlOperator op,
                               const RvSQLConstantNode& right, RvSQLConstantNode*& result);

}  // namespace rv
