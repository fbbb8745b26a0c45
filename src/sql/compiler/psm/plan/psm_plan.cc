#include "sql/compiler/psm/psm_plan.h"

#include <utility>

#include "client/api/sql/statement.h"
#include "client/objects/session/scoped_value.h"
#include "client/objects/session/user_appli.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/projection.h"
#include "sql/compiler/psm/method_calls.h"
#include "sql/compiler/psm/plan/generators.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/builtin.h"
#include "sql/plan/psm/assignment.h"
#include "sql/plan/run/stream_builders.h"

namespace rv {
namespace {

// The outermost block is entered once, so a constant default can be its variable's first value.
void declare_variable(RvSQLCompCtx& ctx, RvSQLPsmVariable& variable, RvSQLList& start) {
  const RvSQLValueNode* const initial = ctx.parent() ? nullptr : variable.default_value;
  if (const auto* constant = initial ? initial->as<RvSQLConstantNode>() : nullptr) {
    RvSQLList unused;
    variable.plan_variable = RvSQLCompileConstant(ctx, *constant, unused, /*fresh=*/true).value;
    variable.default_value = nullptr;
    RvSQLListEmplace<RvSQL_ILierVar>(start, variable.plan_variable, RvSQLOpcode::kPbindVal);
  } else {
    // A declared variable without a default is NULL until something is assigned to it; only a
    // parameter, which the caller fills, starts as the value that a method's result does.
    RvSQLVariable value = RvSQLIsDeclaredOnly(variable) ? RvSQLUnsetVariable(variable.type)
                                                        : RvSQLInitMethodResult(variable.type);
    value.is_parameter = variable.is_parameter;
    variable.plan_variable = ctx.values().Append(std::move(value));
  }
  if (variable.name == kSelfName) {
    RvSQLListEmplace<RvSQLPsm_IAssign>(start, RvSQLOpcode::kVarAssign, variable.plan_variable,
                                       kNoVariable);
  }
  RvSQLMarkAssigned(ctx, variable.plan_variable);
}

// Whether a parameter may be given a value that its declared type cannot hold. The signature that
// callers check gives the type of a parameter, but not the precision and scale of a NUMERIC nor
// the length of a VARCHAR.
bool may_be_given_more(const RvSQLTypeDesc& type) {
  using enum TypeCode;
  switch (type.type) {
    case kByte:
    case kShort:
    case kInteger:
    case kFloat:
      return true;
    case kNumeric:
      return type.precision != 0;
    default:
      return sql_cast_length_bytes(type.type, type.max_size).has_value();
  }
}

// The argument in the parameter's type, as SET would give it: NUMERICOVERFLOW or INVALSTRINGSIZE
// when it does not fit.
void convert_argument(RvSQLCompCtx& ctx, const RvSQLPsmVariable& parameter, RvSQLList& start) {
  auto& cast =
      RvSQLListEmplace<RvSQL_IBuiltin>(start, RvSQLOpcode::kCast, SqlEncoding::kNone,
                                       ctx.values().Append(), std::vector{parameter.plan_variable});
  cast.target_type = parameter.type.type;
  cast.precision = parameter.type.precision;
  cast.scale = parameter.type.scale;
  if (const auto length = sql_cast_length_bytes(parameter.type.type, parameter.type.max_size)) {
    cast.precision = length->precision;
    cast.scale = length->scale;
  }
  cast.result_type = parameter.type;
  RvSQLAppendAssign(start, parameter.plan_variable, cast.result);
}

// Numbers the variables of the whole tree. The parameters come first, which is where the server
// puts the arguments.
sts_status RvSQLDeclarePsmVariables(RvSQLCompCtx& ctx, RvSQLList& start) {
  for (RvSQLPsmVariable* variable : ctx.psm.variables) {
    if (variable->is_parameter || variable->used) declare_variable(ctx, *variable, start);
  }
  // After all the variables, whose numbers follow those of the parameters.
  for (const RvSQLPsmVariable* variable : ctx.psm.variables) {
    if (variable->is_parameter && may_be_given_more(variable->type)) {
      convert_argument(ctx, *variable, start);
    }
  }
  RV_TRY(RvSQLCheckPlanLimits(ctx));
  for (const RvSQLPsmHandler& handler : ctx.psm.handlers) {
    if (handler.body) RV_TRY(RvSQLDeclarePsmVariables(*handler.body, start));
  }
  for (RvSQLCompCtx* statement : ctx.psm.statements) {
    RV_TRY(RvSQLDeclarePsmVariables(*statement, start));
  }
  return sts::SUCCESS;
}

// A call that returns a table gives the rows when it stands alone or ends a block.
void take_rows_of_call(RvSQLCompCtx& ctx, const RvSQLValueNode& node) {
  const auto* const chain = node.as<RvSQLMethodCallNode>();
  if (chain && RvSQLNodeType(node) == TypeCode::kTable) {
    ctx.shared().routine.result_columns = chain->calls.back().result.columns;
  }
}

// The columns in which the client receives the table that the run returns; null without one.
RvSQLColumnTablePtr RvSQLTableResultColumns(RvSQLCompCtx& ctx) {
  const std::vector<RvSQLColumnDesc>& described = ctx.shared().routine.result_columns;
  if (described.empty()) return nullptr;

  const RvSQLColumnTablePtr columns = RvSQLAllocColumnTable(described.size());
  for (size_t i = 0; i < described.size(); ++i) {
    RvSQLColumn& column = (*columns)[i];
    column.type = described[i].type;
    column.type.type = RvSQLListElementType(column.type.type);
    column.name = described[i].name;
    RvSQLAppendColumnValues(ctx, column);
  }
  return columns;
}

sts_status generate_call(RvSQLCompCtx& ctx, RvSQLList& list) {
  RvSQLOperand result;
  RV_TRY(RvSQLCompileExpression(ctx, *ctx.expression.value, list, result));
  RvSQLAppendAssign(list, kResultVariable, result.value);
  ctx.shared().routine.result_type = result.type;
  take_rows_of_call(ctx, *ctx.expression.value);
  return sts::SUCCESS;
}

sts_status generate_routine(RvSQLCompCtx& ctx, RvSQLList& list) {
  RvSQLPsm_IStatements& block = RvSQLAppendBlock(list);
  RvSQLList start;
  RV_TRY(RvSQLDeclarePsmVariables(ctx, start));
  if (!start.empty()) block.AddStatement(std::move(start), ctx.line);

  const std::vector<RvSQLCompCtx*>& statements = ctx.psm.statements;
  RV_TRY(RvSQLGenerateBlockStatements(ctx, statements, block));
  if (!statements.empty() && statements.back()->kind == RvSQLStatementKind::kExpression) {
    take_rows_of_call(ctx, *statements.back()->psm.value);
  }
  return sts::SUCCESS;
}

sts_status generate_procedure(RvSQLCompCtx& ctx, RvSQLProcedure& procedure) {
  const ScopedValue values(ctx.shared().values, &procedure.values);
  RV_TRY(ctx.kind == RvSQLStatementKind::kCall ? generate_call(ctx, procedure.statements)
                                               : generate_routine(ctx, procedure.statements));
  procedure.columns = RvSQLTableResultColumns(ctx);
  procedure.result_type = ctx.shared().routine.result_type;
  procedure.instruction_flags = ctx.shared().navigation_counter;
  procedure.object_registers = ctx.shared().source_counter;
  return RvSQLCheckPlanLimits(ctx);
}

}  // namespace

sts_status RvSQLGeneratePsmPlan(RvSQLCompCtx& ctx, RvStatement& statement,
                                ByteVector* stored_plan) {
  if (!stored_plan && ctx.app().modification_kind() == ModificationKind::kSchema) {
    return RvSQLClaimServerChanges(ctx);
  }
  // The statement that stores a method stays a CREATE or a COMPILE.
  if (!stored_plan) statement.set_type(RVSQL_BLOCK);
  RvSQLProcedure procedure;
  RV_TRY(generate_procedure(ctx, procedure));
  if (!stored_plan && ctx.kind == RvSQLStatementKind::kCall) statement.set_type(RVSQL_CALL);
  if (stored_plan) return RvSQLBuildProcedureStream(statement, std::move(procedure), stored_plan);
  procedure.selection_name = ctx.shared().routine.returned_selection;
  const sts_status run = RvSQLBuildProcedureStream(statement, std::move(procedure), stored_plan);
  // A run that fails may have changed objects before it did.
  RV_TRY(RvSQLClaimServerChanges(ctx));
  return run;
}

sts_status RvSQLExecutePsm(RvSQLCompCtx& ctx, RvStatement& statement) {
  RvUserAppli& app = statement.app();
  if (!app.IsInTransaction() && !app.IsInVersionAccess()) return app.Fail(sts::NOTRANORVERSION);
  return RvSQLGeneratePsmPlan(ctx, statement);
}

}  // namespace rv
