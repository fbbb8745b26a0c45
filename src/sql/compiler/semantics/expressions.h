// The operand stack, on which the operands and operators of an expression become a tree.

#pragma once

#include <cstddef>
#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// Around every expression. The pending name path is set aside in between, so an argument or a
// subscript leaves the path that it interrupts as it was. An outermost expression is resolved at
// its end, unless the FROM sources are not known yet.
void RvSQLPushOperandFrame(RvSQLCompCtx& ctx);
sts_status RvSQLEndExpression(RvSQLCompCtx& ctx);
// Takes the expression that ended last off the stack; null when there is none.
RvSQLValueNode* RvSQLCurrentExpression(RvSQLCompCtx& ctx);
// The last `count` of them, in written order.
RvSQLNodeList RvSQLPopExpressions(RvSQLCompCtx& ctx, size_t count);

// After an operand, which is the current value.
sts_status RvSQLEndOperand(RvSQLCompCtx& ctx);
// Before one.
sts_status RvSQLNegateOperand(RvSQLCompCtx& ctx);
sts_status RvSQLInvertBitsOperand(RvSQLCompCtx& ctx);
// Between two. Plus and minus bind less tightly than all the others.
sts_status RvSQLAddOperator(RvSQLCompCtx& ctx, SqlOperator op);

// ( expression [AS class] ) [.member [(arguments)]] is Push, the expression, MakeCastToClass,
// ApplyPostfixMember, End. The arguments are those pending in the name path.
sts_status RvSQLPushSubexpression(RvSQLCompCtx& ctx);
sts_status RvSQLMakeCastToClass(RvSQLCompCtx& ctx, std::string_view class_name);
sts_status RvSQLApplyPostfixMember(RvSQLCompCtx& ctx, std::string_view name, bool is_call);
sts_status RvSQLEndSubexpression(RvSQLCompCtx& ctx);

}  // namespace rv
