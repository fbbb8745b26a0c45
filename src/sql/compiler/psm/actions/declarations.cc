// DECLARE, and the use of variables in expressions.

#include <algorithm>

#include "runtime/numeric.h"
#include "runtime/text.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/psm/actions/types.h"
#include "sql/compiler/psm/binding.h"
#include "sql/compiler/psm/methods.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

template <class Record>
bool declares(const std::vector<Record*>& records, std::string_view name) {
  return std::ranges::any_of(
      records, [&](const Record* record) { return equal_ignoring_case(record->name, name); });
}

// Such a variable is one of the declaration that is being read.
bool awaits_type(const RvSQLPsmVariable& variable) {
  return variable.type.type == kClassType && variable.type.class_id == 0;
}

// In an instance method a name that is no variable means a property of SELF.
sts_status check_no_property_is_hidden(RvSQLCompCtx& ctx) {
  if (!RvSQLIsInInstanceMethod(ctx)) return sts::SUCCESS;
  const RvSQLFromSource& self = RvSQLFindMethodContext(ctx)->block->first_source();
  for (const RvSQLPsmVariable* variable : ctx.psm.variables) {
    if (!RvSQLFindProperty(self, variable->name)) continue;
    return ctx.Fail(
        sts::INVALID_VAR,
        "name of attribute or relationship in the class cannot be used as variable name",
        variable->name);
  }
  return sts::SUCCESS;
}

sts_status add_handler_code(RvSQLCompCtx& ctx, uint32_t code) {
  if (!RvSQLHandlerCodeIsFree(ctx, code)) return ctx.Fail(sts::DUPLICATE_EXCEPTION);
  RvSQLAppendHandlerCode(ctx, code);
  return sts::SUCCESS;
}

// Within its own query the variable of a FOR loop has no value yet. It is one more name for the
// first source there, and often the very alias of that.
sts_status refer_to_loop_source(RvSQLCompCtx& ctx, const RvSQLQueryBlock& query,
                                RvSQLValueNode*& node) {
  RvSQLNamePath path = ctx.expression.path;
  if (!query.select_list_open && !RvSQLFindSourceByName(query.join_sources, path.name(0))) {
    path.steps.front().name = query.first_source().correlation_name();
  }
  node = &RvSQLMakeDeferredPath(ctx, path);
  node->label = path.last_name();
  return query.defers_paths() ? sts::SUCCESS : RvSQLResolveExpression(ctx, node);
}

bool is_own_attribute(const RvSQLQueryBlock& query, const RvSQLValueNode& node) {
  const auto* column = node.as<RvSQLPropertyNode>();
  return column && column->source == &query.first_source() && !column->link &&
         !column->expression && column->property != pseudo::kObject && !column->is_relationship();
}

// Whether the loop's body can compute the value of `node` for the loop's object: constants, its
// own attributes, and operators and functions of them.
bool is_computed_from_own_attributes(const RvSQLQueryBlock& query, RvSQLValueNode& node) {
  if (node.is<RvSQLConstantNode>()) return true;
  if (node.is<RvSQLPropertyNode>()) return is_own_attribute(query, node);
  const auto* call = node.as<RvSQLBuiltinCallNode>();
  if (!node.is<RvSQLOperatorNode>() && (!call || is_set_function(call->function))) return false;
  return std::ranges::all_of(RvSQLNodeOperands(node), [&](RvSQLValueNode** operand) {
    return *operand && is_computed_from_own_attributes(query, **operand);
  });
}

// The column of the loop's query that `name` labels, when it is computed from the loop object's
// own attributes: a label names its column, as in SELECT age AS years or SELECT age + 1 AS next.
// Null for a name that labels no such column.
RvSQLValueNode* loop_column(const RvSQLQueryBlock& query, std::string_view name) {
  for (RvSQLValueNode* item : query.spec.items) {
    if (!item || !equal_ignoring_case(item->label, name)) continue;
    return is_computed_from_own_attributes(query, *item) ? item : nullptr;
  }
  return nullptr;
}

sts_status refer_to_variable(RvSQLCompCtx& ctx, RvSQLPsmVariable& variable, RvSQLValueNode*& node) {
  const RvSQLNamePath& path = ctx.expression.path;
  if (path.size() > 2) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "too deep relationship navigation or cascaded methods");
  }
  node = &RvSQLMakeVariableNode(ctx, variable);
  if (path.size() == 1) return sts::SUCCESS;

  if (variable.loop) {
    RV_TRY(RvSQLRefuseLoopSetFunctions(ctx, *variable.loop->block));
    // The loop has the object in a register.
    RvSQLPropertyNode* property = nullptr;
    RvSQLFromSource& source = variable.loop->block->first_source();
    if (RvSQLValueNode* column = loop_column(*variable.loop->block, path.name(1))) {
      if (const auto* attribute = column->as<RvSQLPropertyNode>()) {
        node = &ctx.New<RvSQLPropertyNode>(*attribute);
        node->label = path.name(1);
      } else {
        // Computed again for the loop's object where the body reads it; it is only read.
        node = column;
      }
      return sts::SUCCESS;
    }
    RV_TRY(RvSQLResolveColumnReference(ctx, source, path.name(1), property));
    if (property->property != pseudo::kObject) {
      node = property;
      node->label = path.name(1);
      return sts::SUCCESS;
    }
  }
  RV_TRY(RvSQLResolvePropertyOfExpression(ctx, *node, path.name(1), node));
  node->label = path.name(1);
  return sts::SUCCESS;
}

sts_status check_variable_type(RvSQLCompCtx& ctx, const RvSQLTypeDesc& type,
                               std::string_view name) {
  const std::string fault = RvSQLNumericTypeFault(type, kMaxNumericPrecision);
  if (fault.empty()) return sts::SUCCESS;
  return ctx.Fail(sts::INVALID_VAR, sts_format("variable %s", name), fault);
}

}  // namespace

// -- Variables

sts_status RvSQLDeclareVariableName(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (declares(ctx.psm.variables, name)) return ctx.Fail(sts::MULTI_DECLARATION, name);
  ctx.psm.variables.emplace_back(&ctx.New<RvSQLPsmVariable>())->name = name;
  return sts::SUCCESS;
}

sts_status RvSQLSetVariableDefault(RvSQLCompCtx& ctx, const RvSQLTypeDesc& type,
                                   std::string_view first_name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(check_variable_type(ctx, type, first_name));
  RvSQLTypeDesc resolved = type;
  RV_TRY(RvSQLResolveTypeClass(ctx, resolved));
  RvSQLValueNode* value = ctx.expression.value;
  RV_TRY(RvSQLResolveExpression(ctx, value));
  if (!RvSQLIsAssignable(ctx, *value, resolved)) {
    return ctx.Fail(sts::INVALID_DEFAULTVALUE, first_name);
  }

  // A number keeps the type of its first value.
  if (auto* constant = value->as<RvSQLConstantNode>(); constant && RvSQLIsNumericType(type.type)) {
    RV_TRY(RvSQLConvertNumericConstant(ctx, constant, type.type));
    value = constant;
  }
  RV_TRY(RvSQLConvertToDeclared(ctx, value, resolved));
  value = &RvSQLConvertStringConstant(ctx, *value, type.encoding);
  for (RvSQLPsmVariable* variable : ctx.psm.variables) {
    if (awaits_type(*variable)) variable->default_value = value;
  }
  return sts::SUCCESS;
}

sts_status RvSQLSetVariableType(RvSQLCompCtx& ctx, const RvSQLTypeDesc& type) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(check_no_property_is_hidden(ctx));
  for (const RvSQLPsmVariable* variable : ctx.psm.variables) {
    if (awaits_type(*variable)) {
      RV_TRY(check_variable_type(ctx, type, variable->name));
      break;
    }
  }
  RvSQLTypeDesc resolved = type;
  RV_TRY(RvSQLResolveTypeClass(ctx, resolved));
  for (RvSQLPsmVariable* variable : ctx.psm.variables) {
    if (awaits_type(*variable)) variable->type = resolved;
  }
  return sts::SUCCESS;
}

sts_status RvSQLMakeVariableReference(RvSQLCompCtx& ctx) {
  RvSQLPsmVariable* variable = nullptr;
  RV_TRY(RvSQLResolveVariable(ctx, ctx.expression.path.name(0), variable));
  if (variable->loop && variable->loop->psm.in_query) {
    return refer_to_loop_source(ctx, *variable->loop->block, ctx.expression.value);
  }
  return refer_to_variable(ctx, *variable, ctx.expression.value);
}

// -- Conditions

sts_status RvSQLDeclareCondition(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const std::string& name = ctx.psm.variables.back()->name;
  ctx.psm.variables.pop_back();
  if (declares(ctx.psm.conditions, name)) return ctx.Fail(sts::MULTI_DECLARATION, name);
  if (name.size() >= SignalNode{}.name.size()) {
    return ctx.Fail(sts::NAME_TOO_LONG, name, "Condition");
  }
  // Handlers match by number, so no two conditions of a routine may share one.
  const uint32_t number = ++ctx.shared().routine.conditions;
  if (number == kConditionNumberLimit)
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "too many conditions");
  ctx.psm.conditions.push_back(&ctx.New<RvSQLPsmCondition>(name, 0, number));
  return sts::SUCCESS;
}

sts_status RvSQLSetConditionCode(RvSQLCompCtx& ctx, int32_t code) {
  if (!ctx.syntax_only()) ctx.psm.conditions.back()->user_code = code;
  return sts::SUCCESS;
}

// -- Handlers

sts_status RvSQLBeginHandler(RvSQLCompCtx& ctx, RvSQLHandlerKind kind) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  ctx.psm.handlers.push_back({.kind = kind, .statements_before = ctx.psm.statements.size()});
  return sts::SUCCESS;
}

sts_status RvSQLAddHandlerCondition(RvSQLCompCtx& ctx, sts_status server_status) {
  return ctx.syntax_only() ? sts::SUCCESS : add_handler_code(ctx, server_status);
}

sts_status RvSQLAddHandlerConditionName(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const RvSQLPsmCondition* const condition = RvSQLFindConditionByName(ctx, name);
  if (!condition) return ctx.Fail(sts::UNDEFINED_EXCEPTION, name);
  return add_handler_code(ctx, condition->number);
}

sts_status RvSQLSetHandlerStatement(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // A DECLARE in that place adds no statement, and leaves the handler without one.
  RvSQLPsmHandler& handler = ctx.psm.handlers.back();
  if (ctx.psm.statements.size() > handler.statements_before) {
    handler.body = RvSQLDetachLastStatement(ctx);
  }
  return sts::SUCCESS;
}

}  // namespace rv
