// The semantic actions of blocks and methods. Each statement has a context of its own.

#pragma once

#include <cstdint>
#include <string_view>

#include "ravonel/sql.h"
#include "sql/compiler/core/context.h"

namespace rv {

// -- Statements

void RvSQLBeginPsmStatement(RvSQLCompCtx& ctx);
// IF, WHILE, LOOP or REPEAT, before its condition.
sts_status RvSQLSetPsmStatementKind(RvSQLCompCtx& ctx, RvSQLStatementKind kind);
// Around SELECT, INSERT, UPDATE and DELETE. The query of a FOR loop has only the second.
void RvSQLBeginPsmQuery(RvSQLCompCtx& ctx);
sts_status RvSQLEndPsmQuery(RvSQLCompCtx& ctx);
sts_status RvSQLBeginForLoop(RvSQLCompCtx& ctx, std::string_view variable);
// A FOR loop gives its body the objects of its query's first source one at a time, so a query
// whose set functions make one row of all the objects is STMT_TOO_COMPLEX.
sts_status RvSQLRefuseLoopSetFunctions(RvSQLCompCtx& ctx, const RvSQLQueryBlock& query);
sts_status RvSQLSetExpressionStatement(RvSQLCompCtx& ctx);
sts_status RvSQLSetReturn(RvSQLCompCtx& ctx, bool no_value);
sts_status RvSQLSetOutputCall(RvSQLCompCtx& ctx, std::string_view name, bool has_argument);

sts_status RvSQLSetBeginLabel(RvSQLCompCtx& ctx, std::string_view label);
sts_status RvSQLCheckEndLabel(RvSQLCompCtx& ctx, std::string_view label);
// kLeave or kIterate.
sts_status RvSQLSetJumpLabel(RvSQLCompCtx& ctx, std::string_view label, RvSQLStatementKind kind);

// These register the executor of a block or a CALL that stands alone.
void RvSQLEndPsmBlockStatement(RvSQLCompCtx& ctx);
void RvSQLEndCallStatement(RvSQLCompCtx& ctx);

// -- Declarations. The class of an object or of a selection comes as the `class_name` of its type.

sts_status RvSQLDeclareVariableName(RvSQLCompCtx& ctx, std::string_view name);
// These two apply to all names of the declaration. The default is the current value.
sts_status RvSQLSetVariableDefault(RvSQLCompCtx& ctx, const RvSQLTypeDesc& type,
                                   std::string_view first_name);
sts_status RvSQLSetVariableType(RvSQLCompCtx& ctx, const RvSQLTypeDesc& type);

// Makes a condition of the name that was declared last.
sts_status RvSQLDeclareCondition(RvSQLCompCtx& ctx);
sts_status RvSQLSetConditionCode(RvSQLCompCtx& ctx, int32_t code);

sts_status RvSQLBeginHandler(RvSQLCompCtx& ctx, RvSQLHandlerKind kind);
// One of these two for each condition of the handler.
sts_status RvSQLAddHandlerCondition(RvSQLCompCtx& ctx, sts_status server_status);
sts_status RvSQLAddHandlerConditionName(RvSQLCompCtx& ctx, std::string_view name);
// Moves the last of the context's statements into the handler.
sts_status RvSQLSetHandlerStatement(RvSQLCompCtx& ctx);

// -- Assignments, signals and list procedures

sts_status RvSQLSetAssignmentTarget(RvSQLCompCtx& ctx, std::string_view name);
sts_status RvSQLSetAssignmentSubscript(RvSQLCompCtx& ctx);
// The expression just read.
sts_status RvSQLSetAssignmentSource(RvSQLCompCtx& ctx);
sts_status RvSQLSetAssignmentSourceNull(RvSQLCompCtx& ctx);
// The current value, which is a SELECTION constructor.
sts_status RvSQLSetAssignmentSourceNode(RvSQLCompCtx& ctx);
sts_status RvSQLCheckAssignment(RvSQLCompCtx& ctx);

sts_status RvSQLSetSignalCondition(RvSQLCompCtx& ctx, std::string_view name);
sts_status RvSQLCheckSignalMessage(RvSQLCompCtx& ctx);
void RvSQLSetResignal(RvSQLCompCtx& ctx);

// The second argument of INSERT goes through RvSQLSetAssignmentSource. The last argument of each
// procedure is on the operand stack when it is checked.
sts_status RvSQLSetFirstProcedureArgument(RvSQLCompCtx& ctx);
sts_status RvSQLCheckListAdd(RvSQLCompCtx& ctx);
sts_status RvSQLCheckListRemove(RvSQLCompCtx& ctx);
sts_status RvSQLCheckListInsert(RvSQLCompCtx& ctx);

// -- Methods

// The name is empty for COMPILE ALL.
sts_status RvSQLSetMethodName(RvSQLCompCtx& ctx, std::string_view name, bool is_static);
sts_status RvSQLResolveMethodClass(RvSQLCompCtx& ctx, std::string_view class_name);
sts_status RvSQLAddMethodParameter(RvSQLCompCtx& ctx, std::string_view name, RvSQLParamMode mode,
                                   const RvSQLTypeDesc& type);
sts_status RvSQLStopAfterParameters(RvSQLCompCtx& ctx);
// After the head: the first in prototype mode, otherwise the second.
sts_status RvSQLRecordMethodPrototype(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result,
                                      std::string_view class_name);
sts_status RvSQLBeginMethodBody(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result,
                                std::string_view class_name);
sts_status RvSQLCheckMethodReturns(RvSQLCompCtx& ctx);

// The pending name path becomes a call, and that the current value.
sts_status RvSQLBeginMethodCall(RvSQLCompCtx& ctx, bool is_static);
// CALL LOOKUP(class_name, 'object_id').method(...); the pending path is the class and the method.
sts_status RvSQLBeginObjectLiteralCall(RvSQLCompCtx& ctx, std::string_view object_id);

}  // namespace rv
