// Literals. Each action makes a constant the current value, in every mode.

#pragma once

#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// A number is Begin, SetNegative after a minus sign, and one of the three that take its digits.
void RvSQLBeginNumericLiteral(RvSQLCompCtx& ctx);
void RvSQLSetNegativeLiteral(RvSQLCompCtx& ctx);
// These two do nothing when only the syntax is checked.
sts_status RvSQLMakeIntegerLiteral(RvSQLCompCtx& ctx, std::string_view text);
// DOUBLE with an exponent, else NUMERIC.
sts_status RvSQLMakeRealLiteral(RvSQLCompCtx& ctx, std::string_view text);
sts_status RvSQLMakeHexLiteral(RvSQLCompCtx& ctx, std::string_view text);

// An object id in SELECTION('0x1000').
sts_status RvSQLMakeQuotedIntegerLiteral(RvSQLCompCtx& ctx, std::string_view text);

void RvSQLMakeBooleanLiteral(RvSQLCompCtx& ctx, bool value);
// `text` still has its backslash escapes.
void RvSQLMakeStringLiteral(RvSQLCompCtx& ctx, std::string_view text);
void RvSQLMakeNationalStringLiteral(RvSQLCompCtx& ctx, std::string_view text, SqlEncoding encoding);
sts_status RvSQLMakeBytesLiteral(RvSQLCompCtx& ctx, std::string_view text);

// Takes the text as UTC; RvSQLConvertLocalTimestamp then says that it was local time.
sts_status RvSQLMakeTimestampLiteral(RvSQLCompCtx& ctx, std::string_view text);
void RvSQLConvertLocalTimestamp(RvSQLCompCtx& ctx);
sts_status RvSQLMakeDateLiteral(RvSQLCompCtx& ctx, std::string_view text);
sts_status RvSQLMakeIntervalLiteral(RvSQLCompCtx& ctx, std::string_view text);

}  // namespace rv
