// Blocks, handlers, control flow and the simple statements.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "client/api/sql/type_names.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/predicates.h"
#include "sql/compiler/plan/selections.h"
#include "sql/compiler/psm/method_calls.h"
#include "sql/compiler/psm/plan/generators.h"
#include "sql/plan/instructions/builtin.h"
#include "sql/plan/psm/assignment.h"

namespace rv {
namespace {

using Kind = RvSQLStatementKind;
using Op = RvSQLOpcode;
using Statements = std::span<RvSQLCompCtx* const>;

// Declared ahead because the generators call one another in a circle: a handler's body or a
// statement of a block may itself be a block, an IF or a loop, which brings the control back here
// through RvSQLGenerateBlockStatements.
sts_status RvSQLGeneratePsmStatement(RvSQLCompCtx& ctx, RvSQLList& list);

// `value` stays as it is for a null node.
sts_status compile_operand(RvSQLCompCtx& ctx, const RvSQLValueNode* node, RvSQLList& list,
                           uint32_t& value) {
  if (!node) return sts::SUCCESS;
  RvSQLOperand operand;
  RV_TRY(RvSQLCompileValue(ctx, *node, list, operand));
  value = operand.value;
  return sts::SUCCESS;
}

// -- Blocks

std::string condition_name(RvSQLCompCtx& ctx, uint32_t code) {
  // Only the name of a declared condition is cut to this length; a predefined name is returned
  // whole.
  constexpr size_t kMaxLength = 31;
  if (const char* keyword = RvSQLPredefinedConditionName(code)) return aoctolower(keyword);
  const RvSQLPsmCondition* const condition = RvSQLFindConditionByNumber(ctx, code);
  // A number that belongs to no known condition still gives a text, with the line of the block in
  // it, so that the error message can be built in any case.
  return condition ? condition->name.substr(0, kMaxLength) : sts_format("??? (line %d)", ctx.line);
}

// Compiles the body of each handler into a list of its own and gives it to the block with the
// handler's codes. The body is an ordinary statement context, so a handler may hold whatever
// RvSQLGeneratePsmStatement can generate.
sts_status RvSQLGenerateHandlers(RvSQLCompCtx& ctx, RvSQLPsm_IStatements& block) {
  for (const RvSQLPsmHandler& handler : ctx.psm.handlers) {
    if (!handler.body) {
      // The message names just the first condition of the handler, so a handler must have at least
      // one code when it gets here.
      return ctx.Fail(sts::INVALID_HANDLER, RvSQLHandlerKindName(handler.kind),
                      condition_name(ctx, handler.codes.front()));
    }
    RvSQLList body;
    RV_TRY(RvSQLGeneratePsmStatement(*handler.body, body));
    // AddHandler refuses when the block can't take the codes. This ends the whole generation: a
    // block with only some of its handlers is not left to run.
    if (!block.AddHandler(handler.kind, handler.codes, std::move(body))) {
      return ctx.Fail(sts::STMT_TOO_COMPLEX, "too many exception codes in a block");
    }
  }
  return sts::SUCCESS;
}

// They are assigned each time the block is entered; a variable without a default becomes NULL
// again, except in the outermost block, which starts so and is entered once.
sts_status generate_defaults(RvSQLCompCtx& ctx, RvSQLPsm_IStatements& block) {
  for (const RvSQLPsmVariable* variable : ctx.psm.variables) {
    // A variable that nothing uses gets no instruction, and its default is not evaluated either.
    if (!variable->used) continue;
    // The parent tells an inner block from the outermost one. In the outermost block such a
    // variable falls through to the test of the default below, finds none and is skipped.
    if (RvSQLIsDeclaredOnly(*variable) && ctx.parent()) {
      RvSQLList list;
      // The constant carries the type of the variable, so it is reset to an unset value of its own
      // type and not to an untyped one.
      const uint32_t null = RvSQLAppendConstant(ctx, list, RvSQLUnsetVariable(variable->type));
      RvSQLAppendAssign(list, variable->plan_variable, null);
      block.AddStatement(std::move(list), ctx.line);
      continue;
    }
    if (!variable->default_value) continue;
    RvSQLList list;
    uint32_t value = 0;
    RV_TRY(compile_operand(ctx, variable->default_value, list, value));
    RvSQLAppendAssign(list, variable->plan_variable, value);
    // Each assignment is a statement of its own, with the line of the block. The defaults follow
    // the order of declaration, so one of them can read a variable declared before it.
    block.AddStatement(std::move(list), ctx.line);
  }
  return sts::SUCCESS;
}

// Appends a new block to the list and fills it. The handlers and defaults come from `ctx` and not
// from the statements, so a caller that generates two bodies for one context, as the IF does, gets
// them in both.
sts_status generate_body(RvSQLCompCtx& ctx, Statements statements, RvSQLList& list) {
  return RvSQLGenerateBlockStatements(ctx, statements, RvSQLAppendBlock(list));
}

sts_status RvSQLGenerateBlock(RvSQLCompCtx& ctx, RvSQLList& list) {
  // For a block the leave-off comes before the body, whereas RvSQLGenerateLoop puts it after the
  // loop. Without a label nothing is appended.
  RvSQLAppendLeaveOff(ctx, list);
  return generate_body(ctx, ctx.psm.statements, list);
}

// -- Control flow

// A filter whose end, when it is reached, tells the IF or the loop that the condition holds.
sts_status generate_condition(RvSQLCompCtx& ctx, RvSQLList& list) {
  // Filters are about an object; this register never holds one.
  std::optional<uint32_t>& no_object = ctx.shared().routine.condition_register;
  // Made for the first condition of the routine and then shared: it is kept in the shared state,
  // so a later IF, WHILE or REPEAT finds it there and takes no new variable.
  if (!no_object) no_object = RvSQLNewObjectVariable(ctx);
  RV_TRY(RvSQLCompilePredicate(ctx, ctx.block->spec.where, list, *no_object));
  // The optimizer runs before kIfTrue is appended, so it sees only the instructions of the
  // predicate. The kIfTrue has to stay last, since reaching it is what signals a true condition.
  RV_TRY(RvSQLOptimizeList(ctx, list, *no_object));
  RvSQLAppendShared(list, Op::kIfTrue);
  return sts::SUCCESS;
}

sts_status add_branch(RvSQLCompCtx& ctx, Statements statements, RvSQLPsm_IStatements& branches) {
  RvSQLList list;
  RV_TRY(generate_body(ctx, statements, list));
  // An empty branch has no first statement to take a line from, so it is given the line of the IF.
  branches.AddStatement(std::move(list), statements.empty() ? ctx.line : statements.front()->line);
  return sts::SUCCESS;
}

// The statements are those of THEN and a separator; then the IF that stands for an ELSEIF, or a
// second separator and those of ELSE, or nothing.
sts_status RvSQLGenerateIf(RvSQLCompCtx& ctx, RvSQLList& list) {
  // The plan is a block of two statements: the condition, then the choice that acts on its
  // outcome. Both are generated in full before the block is appended, and their order in the block
  // must stay, as the choice relies on the condition having just run.
  RvSQLList condition;
  RV_TRY(generate_condition(ctx, condition));

  const Statements all = ctx.psm.statements;
  const auto separator = std::ranges::find(all, Kind::kNone, &RvSQLCompCtx::kind);
  // There must be a separator even if the IF has no ELSE, because the rest starts one past it.
  // With THEN a, b and ELSE c the statements are a, b, kNone, kNone, c: the separator is at 2,
  // THEN gets a and b, and the rest is kNone, c.
  const Statements rest(separator + 1, all.end());
  RvSQLList choice;
  auto& branches = RvSQLListEmplace<RvSQLPsm_IStatements>(choice, Op::kIf);
  RV_TRY(add_branch(ctx, {all.begin(), separator}, branches));
  // An IF that directly follows the first separator is an ELSEIF. An IF written inside ELSE comes
  // after the second separator, so the rest starts with kNone there and the IF is generated as a
  // plain statement of that branch.
  if (!rest.empty() && rest.front()->kind == Kind::kIf) {
    RvSQLList else_if;
    // A chain of ELSEIFs is nested: each one becomes the second branch of the IF before it, with
    // its own condition and its own block.
    RV_TRY(RvSQLGenerateIf(*rest.front(), else_if));
    branches.AddStatement(std::move(else_if), rest.front()->line);
  } else if (!rest.empty()) {
    // The first element of the rest is the second separator, which has no plan of its own and has
    // to be dropped.
    RV_TRY(add_branch(ctx, rest.subspan(1), branches));
  }

  RvSQLPsm_IStatements& block = RvSQLAppendBlock(list);
  block.AddStatement(std::move(condition), ctx.line);
  block.AddStatement(std::move(choice), ctx.line);
  return sts::SUCCESS;
}

sts_status RvSQLGenerateLoop(RvSQLCompCtx& ctx, Op opcode, RvSQLList& list) {
  RvSQLList condition;
  RvSQLList body;
  // LOOP has no condition, so its list stays empty. WHILE and REPEAT hand over the same two lists
  // in the same order, and only the opcode tells the server which loop it is.
  if (opcode != Op::kLoop) RV_TRY(generate_condition(ctx, condition));
  RV_TRY(generate_body(ctx, ctx.psm.statements, body));
  RvSQLListEmplace<RvSQLPsm_ILoop>(list, opcode, std::move(condition), std::move(body),
                                   ctx.psm.label_number);
  RvSQLAppendLeaveOff(ctx, list);
  return sts::SUCCESS;
}

sts_status RvSQLGenerateJump(const RvSQLCompCtx& ctx, Op opcode, RvSQLList& list) {
  // LEAVE and ITERATE find their statement by the label number, which RvSQLGenerateLoop and
  // RvSQLAppendLeaveOff write into the plan on the other side. The jump target must already be set
  // here.
  RvSQLAppendShared(list, opcode).c = ctx.psm.jump_target->psm.label_number;
  return sts::SUCCESS;
}

// What the application is told of a value that a block returns.
RvSQLTypeDesc returned_type(RvSQLCompCtx& ctx, const RvSQLValueNode& value, RvSQLTypeDesc type) {
  // The application is told of a selection in both cases, with the one class that the classes of
  // all its possible objects have in common.
  if (type.type == TypeCode::kSuccessors || type.type == TypeCode::kSelection) {
    return {.type = TypeCode::kSelection,
            .class_id = RvSQLCommonSuperclass(ctx, RvSQLCollectSelectionClasses(ctx, value))};
  }
  if (type.is_object()) type.type = TypeCode::kOid;
  // The type of a list node may be that of its elements, and is then turned into the matching list
  // type. This comes after the step above, so that a list of objects becomes a list of OIDs; a
  // type that is a list already is left alone.
  if (RvSQLNodeIsList(value) && !RvSQLIsListType(type.type))
    type.type = RvSQLListTypeFor(type.type);
  return type;
}

// The server converts whatever number a block returns to the type of its last RETURN.
void widen_returned_number(RvSQLPsmRoutine& routine) {
  TypeCode& type = routine.result_type.type;
  // A value that is not a number leaves the remembered number type as it was, so a later numeric
  // RETURN is still compared with the earlier numeric one.
  if (!RvSQLIsNumericType(type)) return;
  const TypeCode earlier = routine.returned_number;
  // Say three RETURNs have the numeric types A, B and C. If A and B differ once promoted, the
  // second RETURN sets the result type to the arithmetic result of A and B, and that type, not B,
  // is what C is compared with. Types that promote alike leave the last one standing.
  if (RvSQLIsNumericType(earlier) && RvSQLPromotedType(earlier) != RvSQLPromotedType(type)) {
    type = RvSQLArithmeticResultType(earlier, type);
  }
  routine.returned_number = type;
}

sts_status RvSQLGenerateReturn(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLValueNode* const value = ctx.psm.value;
  if (!value) {
    constexpr uint32_t kWithoutValue = 1;
    // The flag marks the return as one without a value. The result type of the routine is left as
    // the other RETURNs made it.
    RvSQLAppendShared(list, Op::kReturn, kNoVariable, kResultVariable, kWithoutValue);
    return sts::SUCCESS;
  }

  RvSQLOperand result;
  RV_TRY(RvSQLCompileValue(ctx, *value, list, result));
  // Tested after the compilation, because the type of the value is known only then.
  if (result.type.type == TypeCode::kTable) {
    return ctx.Fail(sts::RETTYPENOTALLOWED, RvSQLTypeNameOf(TypeCode::kTable));
  }
  RvSQLPsmRoutine& routine = ctx.shared().routine;
  routine.result_type = returned_type(ctx, *value, result.type);
  // Has to follow the assignment of result_type, which it reads and may overwrite.
  widen_returned_number(routine);
  const auto* const reference = value->as<RvSQLVariableNode>();
  // Only a plain variable has a name to report; a selection that comes from another kind of
  // expression leaves the name unchanged.
  if (reference && result.type.type == TypeCode::kSelection) {
    routine.returned_selection = reference->variable->name;
  }
  RvSQLAppendAssign(list, kResultVariable, result.value);
  RvSQLAppendShared(list, Op::kReturn).b = result.value;
  return sts::SUCCESS;
}

// -- Simple statements

// SET s = CONCAT(s, t): the concatenation is given the variable itself for its result, which the
// server then extends in place. Built up in a loop, a text would otherwise be copied at every turn,
// twice.
bool appends_in_place(const RvSQLPsmVariable& target, RvSQLList& list, uint32_t source) {
  // The list is empty when the value needed no instruction, as there is then no concatenation to
  // redirect.
  if (!RvSQLIsStringType(target.type.type) || list.empty()) return false;
  auto* concat = list.back()->As<RvSQL_IBuiltin>();
  // Only the last instruction counts, and it must produce the assigned value. The variable must
  // also be the first parameter: SET s = CONCAT(t, s) can't extend s at its end and keeps the
  // ordinary assignment.
  if (!concat || concat->opcode != RvSQLOpcode::kConcat || concat->result != source ||
      concat->parameters.empty() || concat->parameters.front() != target.plan_variable) {
    return false;
  }
  concat->result = target.plan_variable;
  return true;
}

sts_status RvSQLGenerateSet(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLPsmState& psm = ctx.psm;
  // Without a value the source is an unset constant, and compile_operand leaves it in place for
  // the null node. With a value, kNoVariable is only a start that compile_operand overwrites.
  uint32_t source = psm.value ? kNoVariable : RvSQLAppendConstant(ctx, list, RvSQLVariable());
  RV_TRY(compile_operand(ctx, psm.value, list, source));
  if (!psm.position) {
    // The concatenation now writes to the variable directly, so no assignment may follow.
    if (appends_in_place(*psm.target, list, source)) return sts::SUCCESS;
    RvSQLAppendAssign(list, psm.target->plan_variable, source);
    return sts::SUCCESS;
  }
  uint32_t index = 0;
  // The value is compiled before the position, so its instructions run first.
  RV_TRY(compile_operand(ctx, psm.position, list, index));
  RvSQLListEmplace<RvSQLPsm_IListElemAssign>(list, psm.target->plan_variable, source, index);
  return sts::SUCCESS;
}

sts_status RvSQLGenerateSignal(RvSQLCompCtx& ctx, RvSQLList& list) {
  // The signal reads its text from the target variable, so the assignment must come first. A
  // SIGNAL without a value thereby clears the variable, and no text of an earlier signal is left
  // in it.
  RV_TRY(RvSQLGenerateSet(ctx, list));
  const RvSQLPsmCondition& condition = *ctx.psm.signal;
  RvSQLListEmplace<RvSQLPsm_ISignal>(list, condition.name, condition.user_code, condition.number,
                                     ctx.psm.target->plan_variable);
  return sts::SUCCESS;
}

sts_status RvSQLGenerateOutput(RvSQLCompCtx& ctx, Op opcode, RvSQLList& list) {
  // Stays kNoVariable for a statement without a value.
  uint32_t argument = kNoVariable;
  RV_TRY(compile_operand(ctx, ctx.psm.value, list, argument));
  RvSQLAppendShared(list, opcode).b = argument;
  return sts::SUCCESS;
}

sts_status RvSQLGenerateListProcedure(RvSQLCompCtx& ctx, Op opcode, RvSQLList& list) {
  std::array<uint32_t, 3> arguments = {kNoVariable, kNoVariable, kNoVariable};
  size_t count = 0;
  for (const RvSQLValueNode* node : {ctx.psm.list, ctx.psm.value, ctx.psm.position}) {
    // Only operands that are present take a place, so a missing one leaves no gap: with a list and
    // a position but no value, the arguments are list, position, kNoVariable.
    if (node) RV_TRY(compile_operand(ctx, node, list, arguments[count++]));
  }
  RvSQLListEmplace<RvSQLPsm_IProcd>(list, opcode, arguments[0], arguments[1], arguments[2]);
  return sts::SUCCESS;
}

sts_status RvSQLGeneratePsmStatement(RvSQLCompCtx& ctx, RvSQLList& list) {
  // The handlers of an IF are generated once for each branch.
  ctx.generation = {};
  switch (uint32_t unused = 0; ctx.kind) {
    case Kind::kBlock:
      return RvSQLGenerateBlock(ctx, list);
    case Kind::kIf:
      return RvSQLGenerateIf(ctx, list);
    case Kind::kFor:
      return RvSQLGenerateFor(ctx, list);
    case Kind::kWhile:
      return RvSQLGenerateLoop(ctx, Op::kWhile, list);
    case Kind::kLoop:
      return RvSQLGenerateLoop(ctx, Op::kLoop, list);
    case Kind::kRepeat:
      return RvSQLGenerateLoop(ctx, Op::kRepeat, list);
    case Kind::kLeave:
      return RvSQLGenerateJump(ctx, Op::kLeave, list);
    case Kind::kIterate:
      return RvSQLGenerateJump(ctx, Op::kIterate, list);
    case Kind::kReturn:
      return RvSQLGenerateReturn(ctx, list);
    case Kind::kSignal:
      return RvSQLGenerateSignal(ctx, list);
    case Kind::kResignal:
      // A RESIGNAL names no condition and no text, hence the signal without arguments.
      RvSQLListEmplace<RvSQLPsm_ISignal>(list);
      return sts::SUCCESS;

    case Kind::kAssignment:
      return RvSQLGenerateSet(ctx, list);
    case Kind::kExpression:
      // The expression is evaluated for its effects; the register of its value is dropped.
      return compile_operand(ctx, ctx.psm.value, list, unused);
    case Kind::kListAdd:
      return RvSQLGenerateListProcedure(ctx, Op::kListAdd, list);
    case Kind::kListAddAll:
      return RvSQLGenerateListProcedure(ctx, Op::kListAddAll, list);
    case Kind::kListInsert:
      return RvSQLGenerateListProcedure(ctx, Op::kListInsert, list);
    case Kind::kListRemove:
      return RvSQLGenerateListProcedure(ctx, Op::kListRemove, list);

    case Kind::kPrint:
      return RvSQLGenerateOutput(ctx, Op::kPrint, list);
    case Kind::kPrintLine:
      return RvSQLGenerateOutput(ctx, Op::kPrintLine, list);
    case Kind::kPrintVariable:
      return RvSQLGenerateOutput(ctx, Op::kPrintVariable, list);
    case Kind::kEnableOutput:
      return RvSQLGenerateOutput(ctx, Op::kPrintEnable, list);
    case Kind::kDisableOutput:
      return RvSQLGenerateOutput(ctx, Op::kPrintDisable, list);

    case Kind::kSelect:
      return RvSQLGeneratePsmSelect(ctx, list);
    case Kind::kInsert:
      return RvSQLGeneratePsmInsert(ctx, list);
    case Kind::kUpdate:
      return RvSQLGeneratePsmUpdate(ctx, list);
    case Kind::kDelete:
      return RvSQLGeneratePsmDelete(ctx, list);
    default:
      // A separator of an IF would end up here too, so RvSQLGenerateIf has to take them out before
      // it generates a branch.
      return ctx.Fail(sts::FAILURE);
  }
}

}  // namespace

sts_status RvSQLGenerateBlockStatements(RvSQLCompCtx& ctx, Statements statements,
                                        RvSQLPsm_IStatements& block) {
  // The defaults are added as the first statements of the block, ahead of its own, so that these
  // find their variables set. The handlers are no statements and are kept apart by AddHandler.
  RV_TRY(RvSQLGenerateHandlers(ctx, block));
  RV_TRY(generate_defaults(ctx, block));
  for (RvSQLCompCtx* statement : statements) {
    RvSQLList list;
    RV_TRY(RvSQLGeneratePsmStatement(*statement, list));
    // Checked after each statement, so that an oversized plan is given up early and not at the end
    // of the block.
    RV_TRY(RvSQLCheckPlanLimits(*statement));
    block.AddStatement(std::move(list), statement->line);
  }
  return sts::SUCCESS;
}

sts_status RvSQLCompileValue(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                             RvSQLOperand& result) {
  const auto* const property = node.as<RvSQLPropertyNode>();
  // A relationship yields a selection of successors and has its own compiler; other nodes, plain
  // properties among them, are compiled as expressions.
  if (property && property->is_relationship()) {
    return RvSQLCompileSuccessorSelection(ctx, *property, list, result);
  }
  return RvSQLCompileExpression(ctx, node, list, result);
}

void RvSQLAppendAssign(RvSQLList& list, uint32_t target, uint32_t source) {
  RvSQLListEmplace<RvSQLPsm_IAssign>(list, Op::kAssign, target, source);
}

void RvSQLAppendLeaveOff(const RvSQLCompCtx& ctx, RvSQLList& list) {
  // A label number of 0 means that the statement has no label that a jump could name.
  if (ctx.psm.label_number != 0) RvSQLAppendShared(list, Op::kLeaveOff).c = ctx.psm.label_number;
}

}  // namespace rv
