/*
 * Walks the expressions of a query to learn which set functions they hold and which columns stand
 * outside them, and judges from both whether the query is valid and whether its select list
 * collapses to one row. The checking walk gathers its findings for a whole list in one
 * AggregateUse and stops at a set function, so a column in the argument does not count as free. It
 * also writes `group_value` into the set functions it meets, by which code generation later picks
 * the group form. RvSQLClassifySelectList() writes 0 there, so a check with a real group value
 * must come after it.
 */
#include "sql/compiler/plan/aggregate_checks.h"

#include <algorithm>

#include "sql/compiler/core/node_queries.h"

namespace rv {
namespace {

// The walk sets these flags and does not clear them, so one object passed through several items
// describes the list as a whole.
struct AggregateUse {
  bool over_objects = false;  // a set function over the objects of the first source
  bool over_path = false;     // one over the objects that a path reaches
  bool free_column = false;   // a column outside any set function that GROUP BY does not fix

  bool has_aggregate() const { return over_objects || over_path; }
};

// Gives both spellings of one identity the same property: GROUP BY the object then also fixes its
// OID.
oid_t canonical(oid_t property) {
  if (property == pseudo::kObject) return pseudo::kOid;
  return property == pseudo::kClassName ? pseudo::kClassId : property;
}

// Whether a GROUP BY item identifies the objects of the source, or those from which it is reached.
bool is_fixed(const RvSQLSelectSpec& spec, const RvSQLFromSource* source) {
  // Climbs from the source towards the root. If b is reached from a through rel, then b itself,
  // a.rel and a in GROUP BY each fix b.
  for (; source; source = source->description.reached_from) {
    for (const RvSQLPropertyNode* item : spec.group_by) {
      if (item->source == source && canonical(item->property) == pseudo::kOid) return true;
      // An item a.rel has a as its source, not b, yet its value is the object of b; hence the
      // comparison one level up.
      if (item->source == source->description.reached_from && item->is_relationship() &&
          item->property == source->description.relationship) {
        return true;
      }
    }
  }
  return false;
}

bool is_free_column(const RvSQLQueryBlock& block, const RvSQLValueNode& node) {
  // The source of an enclosing FOR loop stays on its object throughout the query.
  const auto varies = [&](const RvSQLFromSource* source) {
    return std::ranges::count(block.sources, source) != 0 && !is_fixed(block.spec, source);
  };
  if (const auto* method = node.as<RvSQLMethodCallNode>()) {
    // A method is not matched against the GROUP BY items: it is free as soon as one receiver
    // varies.
    return std::ranges::any_of(method->calls, varies, &RvSQLMethodCall::receiver_source);
  }
  const auto* property = node.as<RvSQLPropertyNode>();
  // With GROUP BY p.name, p.name is not free but p.age is, unless p itself is fixed.
  return property && varies(property->source) &&
         std::ranges::none_of(block.spec.group_by, [&](const RvSQLPropertyNode* item) {
           return RvSQLSamePropertyPath(*property, *item);
         });
}

// Whether the expression, outside any set function of its own, takes a path step.
bool navigates(RvSQLValueNode& node) {
  if (const auto* property = node.as<RvSQLPropertyNode>(); property && property->link) return true;
  if (const auto* method = node.as<RvSQLMethodCallNode>();
      method && std::ranges::any_of(method->calls, &RvSQLMethodCall::receiver_path)) {
    return true;
  }
  // Steps inside a nested set function belong to that function and say nothing about what the
  // outer one ranges over.
  if (const auto* call = node.as<RvSQLBuiltinCallNode>(); call && is_set_function(call->function)) {
    return false;
  }
  return std::ranges::any_of(RvSQLNodeOperands(node),
                             [](RvSQLValueNode** operand) { return navigates(**operand); });
}

bool has_set_function(RvSQLValueNode& node) {
  return RvSQLAsSetFunction(node) ||
         std::ranges::any_of(RvSQLNodeOperands(node),
                             [](RvSQLValueNode** operand) { return has_set_function(**operand); });
}

sts_status RvSQLCheckAggregateNesting(RvSQLCompCtx& ctx, RvSQLBuiltinCallNode& call,
                                      uint32_t group_value, AggregateUse& use) {
  // compile_set_function() reads this: nonzero selects the group form, 0 the path or list form.
  call.group_value = group_value;
  RvSQLValueNode& argument = *call.arguments.front();
  // COUNT(*) counts the rows, and COUNT(p.rel.*) the objects that each row reaches.
  if (call.function == RvSQLBuiltin::kCountRows) {
    (navigates(argument) ? use.over_path : use.over_objects) = true;
    return sts::SUCCESS;
  }
  // MAX(SUM(p.x)) fails here. SUM(MAX(p.list)) passes, because MAX of a list is an ordinary
  // function with one value per object.
  if (has_set_function(argument)) return ctx.Fail(sts::NESTED_SET_FUNCTION);
  (navigates(argument) ? use.over_path : use.over_objects) = true;
  return sts::SUCCESS;
}

sts_status RvSQLCheckExpressionAggregates(RvSQLCompCtx& ctx, RvSQLValueNode& node,
                                          uint32_t group_value, AggregateUse& use) {
  if (RvSQLBuiltinCallNode* call = RvSQLAsSetFunction(node)) {
    // Returning without a descent is what exempts the columns of the argument from GROUP BY.
    return RvSQLCheckAggregateNesting(ctx, *call, group_value, use);
  }
  if (is_free_column(*ctx.block, node)) use.free_column = true;
  for (RvSQLValueNode** operand : RvSQLNodeOperands(node)) {
    RV_TRY(RvSQLCheckExpressionAggregates(ctx, **operand, group_value, use));
  }
  return sts::SUCCESS;
}

void RvSQLClassifyExpression(RvSQLValueNode& node, RvSQLHavingClass& found) {
  if (node.is<RvSQLItemReference>()) {
    found.aliases = true;
  } else if (node.is<RvSQLPropertyNode>() || node.is<RvSQLMethodCallNode>()) {
    found.columns = true;
  } else {
    // The operands are still visited after this, so an alias inside a set function is found as
    // well.
    if (RvSQLAsSetFunction(node)) found.columns = true;
    for (RvSQLValueNode** operand : RvSQLNodeOperands(node)) {
      RvSQLClassifyExpression(**operand, found);
    }
  }
}

void collect_operands(const RvSQLConditionNode& condition, RvSQLNodeList& operands) {
  if (const RvSQLPredicateNode* predicate = condition.predicate()) {
    // Callers dereference both operands, so neither may be null.
    operands.insert(operands.end(), {predicate->left, predicate->right});
  } else {
    collect_operands(*condition.connective()->left, operands);
    collect_operands(*condition.connective()->right, operands);
  }
}

}  // namespace

RvSQLBuiltinCallNode* RvSQLAsSetFunction(RvSQLValueNode& node) {
  auto* call = node.as<RvSQLBuiltinCallNode>();
  if (!call || !is_set_function(call->function)) return nullptr;
  const bool is_count = call->function == RvSQLBuiltin::kCountRows;
  // COUNT(*) is accepted before its argument is tested for being a list.
  return is_count || !RvSQLNodeIsList(*call->arguments.front()) ? call : nullptr;
}

bool RvSQLSamePropertyPath(const RvSQLPropertyNode& a, const RvSQLPropertyNode& b) {
  return a.source == b.source && canonical(a.property) == canonical(b.property);
}

sts_status RvSQLClassifySelectList(RvSQLCompCtx& ctx) {
  RvSQLQueryBlock& block = *ctx.block;
  AggregateUse use;
  for (RvSQLValueNode* item : block.spec.items) {
    RV_TRY(RvSQLCheckExpressionAggregates(ctx, *item, 0, use));
  }
  const bool is_grouped = !block.spec.group_by.empty();
  // SELECT p.name, COUNT(*) fails even without GROUP BY, as one count cannot stand beside many
  // names. The test waits for the whole list because the two may come in either order.
  if (use.free_column && (is_grouped || use.over_objects)) return ctx.Fail(sts::NOT_GROUPBY_EXPR);

  const auto is_bare = [](RvSQLValueNode* item) { return RvSQLAsSetFunction(*item) != nullptr; };
  // MAX(p.x), MIN(p.x) gives kAll, and MAX(p.x) + 1 gives kComposite, since there a set function
  // is only part of an item.
  if (is_grouped || use.free_column || !use.has_aggregate()) {
    block.aggregates = RvSQLAggregates::kNone;
  } else if (std::ranges::all_of(block.spec.items, is_bare)) {
    block.aggregates = RvSQLAggregates::kAll;
  } else {
    block.aggregates = RvSQLAggregates::kComposite;
  }
  return sts::SUCCESS;
}

sts_status RvSQLCheckSelectAggregates(RvSQLCompCtx& ctx, const RvSQLNodeList& items,
                                      uint32_t group_value) {
  AggregateUse use;
  for (RvSQLValueNode* item : items) {
    RV_TRY(RvSQLCheckExpressionAggregates(ctx, *item, group_value, use));
  }
  // Without a group, free columns are accepted, and only nesting can fail.
  return use.free_column && group_value != 0 ? ctx.Fail(sts::NOT_GROUPBY_EXPR) : sts::SUCCESS;
}

sts_status RvSQLCheckHavingAggregates(RvSQLCompCtx& ctx, const RvSQLConditionNode& having,
                                      uint32_t group_value) {
  RvSQLNodeList operands;
  // How the predicates are joined has no bearing on the check, so the condition is flattened into
  // a plain list of operands.
  collect_operands(having, operands);
  return RvSQLCheckSelectAggregates(ctx, operands, group_value);
}

RvSQLHavingClass RvSQLClassifyHaving(const RvSQLConditionNode& having) {
  RvSQLNodeList operands;
  collect_operands(having, operands);
  RvSQLHavingClass found;
  for (RvSQLValueNode* operand : operands) RvSQLClassifyExpression(*operand, found);
  return found;
}

}  // namespace rv
