/*
 * Chooses, from what a grammar rule has read or from the parse modes, which semantic action runs
 * next. The functions hold no state: names and arguments wait in the context, and the chosen
 * action's status is handed back to the rule. A query statement only gets its executor set here.
 */
#include "sql/compiler/grammar/rule_actions.h"

#include "client/api/sql/transactions.h"
#include "sql/compiler/plan/actions/query_statement.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/semantics/builtin_calls.h"
#include "sql/compiler/semantics/path_operands.h"
#include "sql/compiler/semantics/predicates.h"

namespace rv {

sts_status RvSQLResolvePathByShape(RvSQLCompCtx& ctx, const RvSQLPathShape& shape) {
  const bool starts_with_call = shape.argument_count != 0;
  switch (shape.end) {
    case RvSQLPathEnd::kName:
      // For example, m(1).b arrives with one argument counted and becomes a call on the object
      // itself, while a.m(1).b has none on its first name but has has_method set, and takes the
      // next line.
      if (starts_with_call) return RvSQLResolveSelfMethodCall(ctx, shape.argument_count, false);
      return shape.has_method ? RvSQLResolvePathMethodCall(ctx) : RvSQLResolvePathOperand(ctx);
    case RvSQLPathEnd::kMethod:
      if (starts_with_call) return RvSQLResolveSelfMethodCall(ctx, shape.argument_count, true);
      return RvSQLBeginMethodCall(ctx, /*is_static=*/false);
    case RvSQLPathEnd::kFunction:
      // A star or a class filter leaves the shape as it was, and has no meaning after a function.
      if (ctx.expression.path.size() > 1) break;
      return RvSQLMakeBuiltinCallByName(ctx, shape.argument_count);
    case RvSQLPathEnd::kStaticMethod:
      // A static method, a subscript or an entry point cannot follow a first name with arguments;
      // the break leads to the syntax error at the end.
      if (starts_with_call) break;
      return RvSQLBeginMethodCall(ctx, /*is_static=*/true);
    case RvSQLPathEnd::kSubscript:
      if (starts_with_call) break;
      return RvSQLResolveSubscript(ctx);
    case RvSQLPathEnd::kEntryPoint:
      if (starts_with_call) break;
      return RvSQLResolveEntryPoint(ctx);
  }
  return ctx.Fail(sts::SYNTAX_ERROR);
}

sts_status RvSQLResolveNavigationOperand(RvSQLCompCtx& ctx, const RvSQLPathShape& shape) {
  if (shape.end != RvSQLPathEnd::kName && shape.end != RvSQLPathEnd::kMethod) {
    return ctx.Fail(sts::FAILURE);
  }
  // The selection is tried first, so a name that matches one is not resolved as a path.
  if (shape.end == RvSQLPathEnd::kName && RvSQLResolveNamedSelection(ctx)) return sts::SUCCESS;
  return RvSQLResolvePathByShape(ctx, shape);
}

void RvSQLEndQueryStatement(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kSelect, RvSQLExecuteQueryStatement);
}

sts_status RvSQLBeginCreate(RvSQLCompCtx& ctx) {
  return ctx.modes().parse_only ? RvSQLBeginImplicitDMLTransaction(ctx, true)
                                : RvSQLBeginImplicitDDLTransaction(ctx);
}

sts_status RvSQLEndMethodHead(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result,
                              std::string_view class_name) {
  // A prototype request returns before the DDL transaction is begun, so it records the head
  // without starting one.
  if (ctx.modes().prototype) return RvSQLRecordMethodPrototype(ctx, result, class_name);
  RV_TRY(RvSQLBeginImplicitDDLTransaction(ctx));
  return RvSQLBeginMethodBody(ctx, result, class_name);
}

}  // namespace rv
