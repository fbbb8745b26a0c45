// Selection expressions: SELECTION(a UNION (b EXCEPT c), p.friends, '0x1000'). While one is read,
// the current value is the node that the next operand fills.

#pragma once

#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// Before an outermost constructor, and before each element that is a selection expression.
void RvSQLBeginQueryExpression(RvSQLCompCtx& ctx);
// Makes the whole tree the current value.
void RvSQLFinishQueryExpression(RvSQLCompCtx& ctx);

// An operand that is a name: a variable, a named selection, or a relationship.
sts_status RvSQLSetSelectionElementName(RvSQLCompCtx& ctx, std::string_view name);
// kUnion, kExcept, or kIntersect, which binds more tightly.
sts_status RvSQLAddSetOperation(RvSQLCompCtx& ctx, RvSQLSelectionOp op);
void RvSQLOpenQueryParenthesis(RvSQLCompCtx& ctx);
void RvSQLCloseQueryParenthesis(RvSQLCompCtx& ctx);

sts_status RvSQLBeginSelectionConstructor(RvSQLCompCtx& ctx);
// The element is the current value.
sts_status RvSQLAddSelectionElement(RvSQLCompCtx& ctx);
sts_status RvSQLEndSelectionConstructor(RvSQLCompCtx& ctx);

// Null when the application has no selection of that name.
RvSQLSelectionNode* RvSQLMakeNamedSelectionValue(RvSQLCompCtx& ctx, std::string_view name);

// Once its paths are resolved: refuses those that give no objects.
sts_status RvSQLCheckSelectionPaths(RvSQLCompCtx& ctx, RvSQLSelectionNode& selection);

}  // namespace rv
