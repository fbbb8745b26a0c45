// SET, SIGNAL and the list procedures.

#include <string>

#include "client/api/sql/checks.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/psm/actions/types.h"
#include "sql/compiler/semantics/expressions.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

using Kind = RvSQLStatementKind;

sts_status take_position(RvSQLCompCtx& ctx) {
  // A position that is set also tells RvSQLCheckAssignment that the target is one element and not
  // the whole variable.
  ctx.psm.position = RvSQLCurrentExpression(ctx);
  return RvSQLCheckIntegerType(ctx, RvSQLNodeType(*ctx.psm.position));
}

sts_status refuse_list(RvSQLCompCtx& ctx, std::string_view procedure, const char* other) {
  // For ADD on something that is no list, the two texts are "of the first parameter for ADD" and
  // "list".
  return ctx.Fail(sts::INCOMPTYPE, "of the first parameter for " + std::string(procedure), other);
}

sts_status check_is_list(RvSQLCompCtx& ctx, std::string_view procedure) {
  if (RvSQLIsListType(RvSQLNodeType(*ctx.psm.list))) return sts::SUCCESS;
  return refuse_list(ctx, procedure, "list");
}

// Needs psm.list and psm.value from earlier actions, and a list that check_is_list has accepted,
// since the base type is taken from it. Converts psm.value in place.
sts_status check_is_element(RvSQLCompCtx& ctx, std::string_view procedure) {
  RvSQLPsmState& psm = ctx.psm;
  if (!RvSQLTypesCompatible(RvSQLBaseType(RvSQLNodeType(*psm.list)), RvSQLNodeType(*psm.value))) {
    return refuse_list(ctx, procedure, "the second parameter");
  }
  psm.value = &RvSQLConvertStringConstant(ctx, *psm.value, RvSQLNodeEncoding(*psm.list));
  // An element reaches the declared type of the list's elements as a SET of it would.
  return RvSQLConvertToDeclared(ctx, psm.value,
                                RvSQLNormalizeTypeDesc(RvSQLNodeTypeDesc(*psm.list)));
}

}  // namespace

// -- SET

sts_status RvSQLSetAssignmentTarget(RvSQLCompCtx& ctx, std::string_view name) {
  // In syntax-only mode the target stays unresolved, so the later actions that read it return
  // early on the same test.
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.kind = Kind::kAssignment;
  return RvSQLResolveVariable(ctx, name, ctx.psm.target);
}

sts_status RvSQLSetAssignmentSubscript(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (!RvSQLIsListType(ctx.psm.target->type.type)) return ctx.Fail(sts::LIST_EXPECTED);
  return take_position(ctx);
}

sts_status RvSQLSetAssignmentSource(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) ctx.psm.value = RvSQLCurrentExpression(ctx);
  return sts::SUCCESS;
}

sts_status RvSQLSetAssignmentSourceNull(RvSQLCompCtx& ctx) {
  // A null pointer is how NULL reaches RvSQLCheckAssignment. Nothing is read here, so syntax-only
  // mode needs no test.
  ctx.psm.value = nullptr;
  return sts::SUCCESS;
}

sts_status RvSQLSetAssignmentSourceNode(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.psm.value = ctx.expression.value;
  // The constructor comes straight from the current value, so it is resolved here before the
  // assignment is checked.
  return RvSQLResolveExpression(ctx, ctx.psm.value);
}

sts_status RvSQLCheckAssignment(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLPsmState& psm = ctx.psm;
  const RvSQLTypeDesc& declared = psm.target->type;
  // NULL has no node to check or convert, so this branch must return before psm.value is
  // dereferenced below.
  if (!psm.value) {
    if (!RvSQLIsNumericType(declared.type)) return sts::SUCCESS;
    return ctx.Fail(sts::INCOMPTYPE, "NULL", "numerical types in PSM");
  }
  // With a subscript the source is measured against the element type: for a list of integers, an
  // assignment to one position expects an integer and an assignment to the variable expects a
  // list.
  const RvSQLTypeDesc type = psm.position ? RvSQLNormalizeTypeDesc(declared) : declared;
  if (!RvSQLIsAssignable(ctx, *psm.value, type)) {
    return ctx.Fail(sts::INCOMPTYPE, "of assignment source", "assignment target");
  }
  psm.value = &RvSQLConvertStringConstant(ctx, *psm.value, declared.encoding);
  return RvSQLConvertToDeclared(ctx, psm.value, type);
}

// -- SIGNAL

sts_status RvSQLSetSignalCondition(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.psm.signal = RvSQLFindConditionByName(ctx, name);
  if (!ctx.psm.signal) return ctx.Fail(sts::UNDEFINED_EXCEPTION, name);
  ctx.kind = Kind::kSignal;

  // It has no name, so it hides no variable from the expression that gives the message.
  auto& message = ctx.New<RvSQLPsmVariable>();
  // The message is treated as an assignment to this string variable, so the checks and conversions
  // of SET apply to it.
  message.type = {.type = TypeCode::kString, .encoding = SqlEncoding::kAscii};
  message.used = true;
  ctx.psm.target = ctx.psm.variables.emplace_back(&message);
  return sts::SUCCESS;
}

// Relies on RvSQLSetSignalCondition having made the message variable the target. The statement
// stays kSignal, because the assignment check leaves ctx.kind alone.
sts_status RvSQLCheckSignalMessage(RvSQLCompCtx& ctx) { return RvSQLCheckAssignment(ctx); }

void RvSQLSetResignal(RvSQLCompCtx& ctx) { ctx.kind = Kind::kResignal; }

// -- ADD, REMOVE and INSERT

sts_status RvSQLSetFirstProcedureArgument(RvSQLCompCtx& ctx) {
  // Saved now, since the current expression will be a later argument by the time the procedure is
  // checked.
  if (!ctx.syntax_only()) ctx.psm.list = RvSQLCurrentExpression(ctx);
  return sts::SUCCESS;
}

sts_status RvSQLCheckListAdd(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.psm.value = RvSQLCurrentExpression(ctx);
  RV_TRY(check_is_list(ctx, "ADD"));
  const TypeCode added = RvSQLNodeType(*ctx.psm.value);
  // The second argument picks the statement. An element may be converted to the element type; a
  // list must have exactly the type of the first, as no conversion is tried.
  if (!RvSQLIsListType(added)) {
    ctx.kind = Kind::kListAdd;
    return check_is_element(ctx, "ADD");
  }
  ctx.kind = Kind::kListAddAll;
  if (added == RvSQLNodeType(*ctx.psm.list)) return sts::SUCCESS;
  return refuse_list(ctx, "ADD", "the second parameter");
}

sts_status RvSQLCheckListRemove(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.kind = Kind::kListRemove;
  RV_TRY(check_is_list(ctx, "REMOVE"));
  return take_position(ctx);
}

sts_status RvSQLCheckListInsert(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.kind = Kind::kListInsert;
  RV_TRY(check_is_list(ctx, "INSERT"));
  // The element comes from psm.value, because the current expression is by now the position, which
  // take_position reads last.
  RV_TRY(check_is_element(ctx, "INSERT"));
  return take_position(ctx);
}

}  // namespace rv
