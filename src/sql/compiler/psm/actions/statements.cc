// The frame of each statement, labels and jumps, RETURN and PSM_OUTPUT.

#include <limits>

#include "runtime/text.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/ddl/description.h"
#include "sql/compiler/plan/actions/query_statement.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/psm/actions/types.h"
#include "sql/compiler/psm/methods.h"
#include "sql/compiler/psm/psm_plan.h"
#include "sql/compiler/semantics/conditions.h"
#include "sql/compiler/semantics/expressions.h"

namespace rv {
namespace {

using Kind = RvSQLStatementKind;

struct OutputCall {
  std::string_view name;
  Kind kind;
  bool takes_argument;
};

constexpr OutputCall kOutputCalls[] = {
    {"PRINT", Kind::kPrint, true},
    {"PRINT_LINE", Kind::kPrintLine, true},
    {"PRINT_VARIABLE", Kind::kPrintVariable, true},
    {"ENABLE", Kind::kEnableOutput, false},
    {"DISABLE", Kind::kDisableOutput, false},
};

// The search begins at `start` itself and goes outwards through the parents, so the innermost
// match wins. The result is null when no enclosing statement carries the label; sibling statements
// are not seen.
RvSQLCompCtx* RvSQLFindLabel(RvSQLCompCtx& start, std::string_view label) {
  RvSQLCompCtx* ctx = &start;
  while (ctx && !equal_ignoring_case(ctx->psm.label, label)) ctx = ctx->parent();
  return ctx;
}

// A stored plan holds the indexes and dictionaries of the classes that it reads and changes.
sts_status add_source_dependencies(RvSQLCompCtx& ctx) {
  for (const RvSQLFromSource* source : ctx.block->sources) {
    // A source with class id 0 names no class, so there is nothing to depend on.
    if (source->class_id() == 0) continue;
    RV_TRY(RvSQLAddLineageDependencies(ctx, source->class_id()));
    RvOidArray subclasses;
    RV_TRY(RvSQLGetAllSubclasses(ctx, source->class_id(), subclasses));
    // The lineage covers the class and its superclasses; the subclasses are added one by one, so
    // that a change on either side of the hierarchy drops the plan.
    for (const oid_t subclass : subclasses) RvSQLAddMethodDependency(ctx, subclass);
  }
  return sts::SUCCESS;
}

}  // namespace

void RvSQLBeginPsmStatement(RvSQLCompCtx& ctx) {
  ctx.psm.is_statement = true;
  // This is only the starting kind. The setters below replace it, and RvSQLSetJumpLabel takes a
  // target that still has it for a plain block, not a loop.
  ctx.kind = Kind::kBlock;
}

sts_status RvSQLSetPsmStatementKind(RvSQLCompCtx& ctx, RvSQLStatementKind kind) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.psm.is_statement = true;  // an ELSEIF begins here
  ctx.kind = kind;
  // The condition is kept as the WHERE clause of a query without sources.
  RV_TRY(RvSQLBeginQueryBlock(ctx, RvSQLBlockMode::kNested));
  // There is no select list to fill; what is parsed next belongs to the WHERE clause opened below.
  ctx.block->select_list_open = false;
  RvSQLBeginWhereClause(ctx);
  return sts::SUCCESS;
}

void RvSQLBeginPsmQuery(RvSQLCompCtx& ctx) {
  // Stays set until RvSQLEndPsmQuery clears it, so the two calls must come in pairs.
  // RvSQLBeginForLoop sets it too and needs the same closing call.
  ctx.psm.in_query = true;
  ctx.kind = Kind::kNone;
}

sts_status RvSQLEndPsmQuery(RvSQLCompCtx& ctx) {
  ctx.psm.in_query = false;
  // The list procedure INSERT has no query block.
  if (ctx.syntax_only() || !ctx.block) return sts::SUCCESS;
  if (ctx.kind == Kind::kFor) {
    // The loop variable was declared before its query was read, as a kOid without a class; the
    // class is known only now. front() finds it as long as the FOR's context declares nothing
    // ahead of it.
    ctx.psm.variables.front()->type.class_id = ctx.block->first_source().class_id();
  }
  return RvSQLIsInMethodBody(ctx) ? add_source_dependencies(ctx) : sts::SUCCESS;
}

sts_status RvSQLBeginForLoop(RvSQLCompCtx& ctx, std::string_view variable) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.kind = Kind::kFor;
  ctx.psm.in_query = true;
  RV_TRY(RvSQLDeclareVariableName(ctx, variable));
  ctx.psm.variables.back()->type.type = TypeCode::kOid;
  // The link to the loop also keeps RvSQLIsDeclaredOnly from counting this variable as one that is
  // NULL on entry to its block.
  ctx.psm.variables.back()->loop = &ctx;
  return sts::SUCCESS;
}

sts_status RvSQLRefuseLoopSetFunctions(RvSQLCompCtx& ctx, const RvSQLQueryBlock& query) {
  if (query.aggregates == RvSQLAggregates::kNone) return sts::SUCCESS;
  return ctx.Fail(sts::STMT_TOO_COMPLEX,
                  "a FOR loop over set functions, which give one row and no object; take them "
                  "with SELECT ... INTO");
}

sts_status RvSQLSetExpressionStatement(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.kind = Kind::kExpression;
  ctx.psm.value = RvSQLCurrentExpression(ctx);
  return sts::SUCCESS;
}

sts_status RvSQLSetReturn(RvSQLCompCtx& ctx, bool no_value) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.kind = Kind::kReturn;
  // A reference, so that the conversions below, which may put another node in its place, change
  // what the statement keeps.
  RvSQLValueNode*& value = ctx.psm.value;
  value = no_value ? nullptr : RvSQLCurrentExpression(ctx);

  RvSQLMethodDescription* const method = RvSQLEnclosingMethod(ctx);
  // Outside a method there is no declared result to check against, and the value stays as written.
  if (!method) return sts::SUCCESS;
  const RvSQLTypeDesc& result = method->signature.result;
  // A RETURN without a value is refused only for a numeric result: in a method that returns
  // INTEGER it fails, while in one that returns a text it passes and `value` stays null.
  if (value ? !RvSQLIsAssignable(ctx, *value, result) : RvSQLIsNumericType(result.type)) {
    return ctx.Fail(sts::INVALID_RETURN_TYPE);
  }
  // The encoding is settled first because RvSQLConvertToDeclared measures a constant by its bytes,
  // and these depend on the encoding.
  if (value) value = &RvSQLConvertStringConstant(ctx, *value, result.encoding);
  RV_TRY(RvSQLConvertToDeclared(ctx, value, result));
  method->return_seen = true;
  return sts::SUCCESS;
}

// A known name with the wrong use of its argument is told apart from an unknown name: PRINT
// without an argument gives TOO_FEW_ARGUMENTS, ENABLE with one gives TOO_MANY_ARGUMENTS, and a
// name outside kOutputCalls gives NO_SUCH_FUNCTION.
sts_status RvSQLSetOutputCall(RvSQLCompCtx& ctx, std::string_view name, bool has_argument) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (has_argument) ctx.psm.value = RvSQLCurrentExpression(ctx);
  for (const OutputCall& call : kOutputCalls) {
    if (!equal_ignoring_case(call.name, name)) continue;
    ctx.kind = call.kind;
    if (has_argument == call.takes_argument) return sts::SUCCESS;
    return ctx.Fail(has_argument ? sts::TOO_MANY_ARGUMENTS : sts::TOO_FEW_ARGUMENTS, name);
  }
  return ctx.Fail(sts::NO_SUCH_FUNCTION, name);
}

sts_status RvSQLSetBeginLabel(RvSQLCompCtx& ctx, std::string_view label) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // Only enclosing statements are searched, so two statements side by side may share a label, but
  // a nested one may not repeat an outer one.
  if (RvSQLFindLabel(ctx, label)) return ctx.Fail(sts::DUPLICATE_LABEL, label);
  const uint32_t number = ++ctx.shared().routine.labels;
  // The counter runs through the whole routine and never goes back, so labels that are no longer
  // in scope still count. Number 255 is the last that fits `label_number`; 256 fails here instead
  // of wrapping to 0.
  if (number > std::numeric_limits<uint8_t>::max()) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "too many labels");
  }
  ctx.psm.label = label;
  ctx.psm.label_number = static_cast<uint8_t>(number);
  return sts::SUCCESS;
}

sts_status RvSQLCheckEndLabel(RvSQLCompCtx& ctx, std::string_view label) {
  if (ctx.syntax_only() || equal_ignoring_case(ctx.psm.label, label)) return sts::SUCCESS;
  return ctx.Fail(sts::INVALID_ENDLABEL, label);
}

sts_status RvSQLSetJumpLabel(RvSQLCompCtx& ctx, std::string_view label, RvSQLStatementKind kind) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // The target's kind is read right away, so a loop must have its kind set before the statements
  // of its body are handled.
  RvSQLCompCtx* const target = RvSQLFindLabel(ctx, label);
  const bool iterates = kind == Kind::kIterate;
  // Only a loop ends an ITERATE.
  if (!target || (iterates && target->kind == Kind::kBlock)) {
    return ctx.Fail(sts::INVALID_LABEL, label);
  }
  // The mark is only ever added: a LEAVE of the same loop after an ITERATE leaves it true.
  target->psm.is_iterated |= iterates;
  ctx.psm.jump_target = target;
  ctx.kind = kind;
  return sts::SUCCESS;
}

void RvSQLEndPsmBlockStatement(RvSQLCompCtx& ctx) {
  const auto& statements = ctx.psm.statements;
  // Only the last statement of the block can give the result, and only if it is a SELECT; a SELECT
  // followed by another statement is not marked here.
  if (!statements.empty() && statements.back()->kind == Kind::kSelect) {
    statements.back()->psm.gives_result = true;
  }
  ctx.SetExecutor(Kind::kBlock, RvSQLExecutePsm);
}

void RvSQLEndCallStatement(RvSQLCompCtx& ctx) { ctx.SetExecutor(Kind::kCall, RvSQLExecutePsm); }

}  // namespace rv
