// Calls of built-in functions. Their arguments come from the operand stack, and the call becomes
// the current value; RvSQLResolveExpression checks it later.

#pragma once

#include <cstddef>
#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// A call with its label, and with its result type when that is fixed.
RvSQLBuiltinCallNode& RvSQLNewBuiltinCall(RvSQLCompCtx& ctx, RvSQLBuiltin function,
                                          RvSQLNodeList arguments);

// name(arguments); the name is the first of the pending path. Name and count are checked in every
// mode.
sts_status RvSQLMakeBuiltinCallByName(RvSQLCompCtx& ctx, size_t argument_count);

// PI(), CURRENT_DATE, CURRENT_TIMESTAMP, REF(e), and CARDINALITY(e), which is kCountList.
sts_status RvSQLMakeBuiltinCall(RvSQLCompCtx& ctx, RvSQLBuiltin function);
// LOOKUP(class, e), and CAST(e AS class), which is kCastToClass.
sts_status RvSQLMakeClassCall(RvSQLCompCtx& ctx, RvSQLBuiltin function,
                              std::string_view class_name);
sts_status RvSQLMakeCast(RvSQLCompCtx& ctx, const RvSQLTypeDesc& target);
// Fails with NO_SUCH_FUNCTION, in every mode.
sts_status RvSQLParseExtractField(RvSQLCompCtx& ctx, std::string_view name, ExtractField& field);
sts_status RvSQLMakeExtract(RvSQLCompCtx& ctx, ExtractField field);

// With `unsized_numeric`, LIST(NUMERIC) written without a precision: its elements keep their own.
sts_status RvSQLMakeListConstructor(RvSQLCompCtx& ctx, size_t element_count,
                                    const RvSQLTypeDesc& list_type, bool unsized_numeric = false);
// path[index], in SQL methods only.
sts_status RvSQLResolveSubscript(RvSQLCompCtx& ctx);

}  // namespace rv
