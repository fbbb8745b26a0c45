#include "sql/compiler/semantics/conditions.h"

#include <utility>

#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/actions/joins.h"
#include "sql/compiler/semantics/comparisons.h"

namespace rv {
namespace {

RvSQLConditionState& state(RvSQLCompCtx& ctx) { return ctx.block->condition; }

bool builds_tree(RvSQLCompCtx& ctx) { return !ctx.syntax_only() && !state(ctx).in_join_condition; }

void link_operand(RvSQLConditionState& condition, RvSQLConditionNode& operand) {
  RvSQLConditionScope& scope = condition.scopes.back();
  (scope.open ? scope.open->right : scope.root) = &operand;
  scope.open = nullptr;
  scope.last = &operand;
  if (auto* connective = operand.connective()) connective->is_group = true;
  condition.negation_pending = false;
}

// Puts a connective in the place of the node that becomes its left operand.
void open_connective(RvSQLCompCtx& ctx, RvSQLConnective written, RvSQLConditionNode*& place) {
  RvSQLConditionScope& scope = state(ctx).scopes.back();
  const RvSQLConnective op = scope.negated ? opposite(written) : written;
  place = scope.open = &RvSQLMakeConnectiveNode(ctx, place, op, nullptr);
}

sts_status negate(RvSQLCompCtx& ctx, RvSQLConditionNode& node) {
  if (auto* connective = node.connective()) {
    connective->op = opposite(connective->op);
    RV_TRY(negate(ctx, *connective->left));
    return negate(ctx, *connective->right);
  }
  RvSQLPredicateNode& predicate = *node.predicate();
  if (predicate.op != RvSQLCompareOp::kOidEqual) {
    predicate.op = RvSQLNegateCompareOp(predicate.op);
    return sts::SUCCESS;
  }
  predicate.op = RvSQLCompareOp::kNotEqual;
  return RvSQLCheckComparisonOperands(ctx, predicate);
}

}  // namespace

void RvSQLBeginWhereClause(RvSQLCompCtx& ctx) {
  if (ctx.block) ctx.block->where_started = true;
}

void RvSQLBeginCondition(RvSQLCompCtx& ctx) {
  if (!builds_tree(ctx)) return;
  RvSQLConditionState& condition = state(ctx);
  const bool outer_negated = !condition.scopes.empty() && condition.scopes.back().negated;
  const bool own_not = std::exchange(condition.negation_pending, false);
  condition.scopes.push_back({.negated = outer_negated != own_not});
}

void RvSQLCloseConditionGroup(RvSQLCompCtx& ctx) {
  if (!builds_tree(ctx)) return;
  RvSQLConditionState& condition = state(ctx);
  RvSQLConditionNode& group = *condition.scopes.back().root;
  condition.scopes.pop_back();
  link_operand(condition, group);
}

sts_status RvSQLEndCondition(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLQueryBlock& block = *ctx.block;
  auto& scopes = block.condition.scopes;
  if (scopes.size() != 1 || !scopes.back().root) return ctx.Fail(sts::SYNTAX_ERROR);
  (block.where_started ? block.spec.where : block.spec.having) = scopes.back().root;
  scopes.clear();
  return sts::SUCCESS;
}

void RvSQLToggleNegation(RvSQLCompCtx& ctx) {
  if (ctx.block) state(ctx).negation_pending = !state(ctx).negation_pending;
}

sts_status RvSQLNegateLastCondition(RvSQLCompCtx& ctx) {
  return builds_tree(ctx) ? negate(ctx, *state(ctx).scopes.back().last) : sts::SUCCESS;
}

void RvSQLEndNotPredicate(RvSQLCompCtx& ctx) {
  if (builds_tree(ctx) && state(ctx).scopes.back().negated) RvSQLToggleNegation(ctx);
}

sts_status RvSQLEndPredicate(RvSQLCompCtx& ctx) {
  if (!builds_tree(ctx)) return sts::SUCCESS;
  RvSQLConditionNode* const current = std::exchange(state(ctx).current, nullptr);
  if (!current) return ctx.Fail(sts::SYNTAX_ERROR);
  if (auto* predicate = current->predicate();
      predicate && ctx.block->has_join_sources() && !ctx.block->joins_attached) {
    RV_TRY(RvSQLRecognizeNavigationJoin(ctx, *predicate, predicate->is_join));
  }
  link_operand(state(ctx), *current);
  return sts::SUCCESS;
}

void RvSQLAddAndOperator(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return;
  RvSQLConditionNode*& root = state(ctx).scopes.back().root;
  // AND binds more tightly than what stands before it.
  RvSQLConnectiveNode* const before = root->connective();
  open_connective(ctx, RvSQLConnective::kAnd, before && !before->is_group ? before->right : root);
}

void RvSQLAddOrOperator(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) open_connective(ctx, RvSQLConnective::kOr, state(ctx).scopes.back().root);
}

void RvSQLBeginJoinCondition(RvSQLCompCtx& ctx) { state(ctx).in_join_condition = true; }

sts_status RvSQLCheckJoinCondition(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLConditionNode* const current = std::exchange(state(ctx).current, nullptr);
  RvSQLPredicateNode* const predicate = current ? current->predicate() : nullptr;
  if (!predicate || predicate->op != RvSQLCompareOp::kEqual) return ctx.Fail(sts::INVALID_JOIN);
  RV_TRY(RvSQLRecognizeNavigationJoin(ctx, *predicate, predicate->is_join));
  return predicate->is_join ? sts::SUCCESS : ctx.Fail(sts::INVALID_JOIN);
}

void RvSQLEndJoinCondition(RvSQLCompCtx& ctx) { state(ctx).in_join_condition = false; }

}  // namespace rv
