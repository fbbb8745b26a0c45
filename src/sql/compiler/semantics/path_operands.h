// Dotted operands: the grammar stores their steps in ctx.expression.path, and then calls the action
// that goes with their shape, which makes the current value.

#pragma once

#include <cstddef>
#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// These five work in every mode.
void RvSQLResetNamePath(RvSQLCompCtx& ctx);
// A call takes the pending arguments. Behind "::" the names so far become one qualified class name.
sts_status RvSQLPushPathName(RvSQLCompCtx& ctx, std::string_view name, bool is_call = false,
                             bool after_double_colon = false);
sts_status RvSQLPushPathClassFilter(RvSQLCompCtx& ctx, std::string_view class_name, bool only);
sts_status RvSQLPushPathStar(RvSQLCompCtx& ctx);
// For the call whose name comes next. `argument` is null when only the syntax is checked.
sts_status RvSQLAddPathArgument(RvSQLCompCtx& ctx, RvSQLValueNode* argument);

// a.b.c: a variable, a property, the label of a select item, or a named selection.
sts_status RvSQLResolvePathOperand(RvSQLCompCtx& ctx);
// a.b.ENTRY_POINT(dictionary), with the dictionary as the last name.
sts_status RvSQLResolveEntryPoint(RvSQLCompCtx& ctx);
// a.m().name
sts_status RvSQLResolvePathMethodCall(RvSQLCompCtx& ctx);
// m(arguments).name and m(arguments).n(): the first call is on SELF, and its arguments are on the
// operand stack.
sts_status RvSQLResolveSelfMethodCall(RvSQLCompCtx& ctx, size_t argument_count, bool call_at_end);

}  // namespace rv
