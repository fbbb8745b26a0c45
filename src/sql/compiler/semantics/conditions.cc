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

bool is_marker(TypeCode type) { return type >= marker::kIsNull && !is_class_id(type); }

// Whether the comparison can be unknown: that needs an operand that can be NULL. The tests of
// objects, dictionaries, classes and markers are true or false.
bool can_be_unknown(const RvSQLPredicateNode& predicate) {
  using enum RvSQLCompareOp;
  switch (predicate.op) {
    case kEqual:
    case kNotEqual:
    case kLess:
    case kLessOrEqual:
    case kGreaterOrEqual:
    case kGreater:
    case kLike:
    case kNotLike:
    case kIn:
    case kNotIn:
      break;
    default:
      return false;
  }
  if (const auto* constant = predicate.right->as<RvSQLConstantNode>();
      constant && is_marker(constant->type())) {
    return false;
  }
  return !RvSQLNodeIsObject(*predicate.left) && !RvSQLNodeIsObject(*predicate.right);
}

bool can_be_null(const RvSQLValueNode& operand) {
  const auto* constant = operand.as<RvSQLConstantNode>();
  return !constant || constant->value.is_null();
}

sts_status add_null_test(RvSQLCompCtx& ctx, RvSQLValueNode* operand, RvSQLConditionNode*& tests) {
  if (!can_be_null(*operand)) return sts::SUCCESS;
  RvSQLPredicateNode& test = RvSQLMakePredicateNode(ctx, operand, RvSQLCompareOp::kEqual,
                                                    &RvSQLMakeTypedConstant(ctx, marker::kIsNull));
  RV_TRY(RvSQLCheckComparisonOperands(ctx, test));
  if (tests) {
    tests = &RvSQLMakeConnectiveNode(ctx, tests, RvSQLConnective::kOr, &test);
  } else {
    tests = &test;
  }
  return sts::SUCCESS;
}

// Builds the condition "node is false or unknown", which is never unknown itself: a comparison
// that fails, or one of whose operands is NULL. De Morgan's rules carry it through AND and OR.
sts_status not_true(RvSQLCompCtx& ctx, RvSQLConditionNode& node, RvSQLConditionNode*& result) {
  if (auto* connective = node.connective()) {
    RvSQLConditionNode* left = nullptr;
    RvSQLConditionNode* right = nullptr;
    RV_TRY(not_true(ctx, *connective->left, left));
    RV_TRY(not_true(ctx, *connective->right, right));
    auto& made = RvSQLMakeConnectiveNode(ctx, left, opposite(connective->op), right);
    made.is_group = true;
    result = &made;
    return sts::SUCCESS;
  }
  RvSQLPredicateNode& predicate = *node.predicate();
  RvSQLConditionNode* null_tests = nullptr;
  if (can_be_unknown(predicate)) {
    RV_TRY(add_null_test(ctx, predicate.left, null_tests));
    RV_TRY(add_null_test(ctx, predicate.right, null_tests));
  }
  RvSQLPredicateNode& opposite_test =
      RvSQLMakePredicateNode(ctx, predicate.left, predicate.op, predicate.right);
  opposite_test.escape = predicate.escape;
  RV_TRY(negate(ctx, opposite_test));
  if (!null_tests) {
    result = &opposite_test;
    return sts::SUCCESS;
  }
  auto& made = RvSQLMakeConnectiveNode(ctx, &opposite_test, RvSQLConnective::kOr, null_tests);
  made.is_group = true;
  result = &made;
  return sts::SUCCESS;
}

// The place in the tree of the operand that was linked last.
RvSQLConditionNode** place_of(RvSQLConditionNode*& root, const RvSQLConditionNode* operand) {
  if (root == operand) return &root;
  auto* connective = root ? root->connective() : nullptr;
  if (!connective) return nullptr;
  if (RvSQLConditionNode** place = place_of(connective->right, operand)) return place;
  return place_of(connective->left, operand);
}

}  // namespace

void RvSQLBeginTruthTest(RvSQLCompCtx& ctx, bool& negated) {
  negated = builds_tree(ctx) && !state(ctx).scopes.empty() &&
            state(ctx).scopes.back().negated != state(ctx).negation_pending;
}

// The operand was built with the NOTs outside the test applied to it, which treat unknown as the
// opposite of unknown. The test itself is true or false, and is built again so that a NOT around
// it, or a further test, finds it so: as "not true" or as the negation of that.
sts_status RvSQLApplyTruthTest(RvSQLCompCtx& ctx, bool negated, bool truth, bool is_not) {
  if (!builds_tree(ctx)) return sts::SUCCESS;
  RvSQLConditionScope& scope = state(ctx).scopes.back();
  RvSQLConditionNode** place = place_of(scope.root, scope.last);
  if (!place) return ctx.Fail(sts::SYNTAX_ERROR);
  // What the test asks to be true: the operand as written, or its negation for IS FALSE.
  if (negated == truth) RV_TRY(negate(ctx, **place));
  RvSQLConditionNode* tested = nullptr;
  RV_TRY(not_true(ctx, **place, tested));
  if (is_not == negated) RV_TRY(negate(ctx, *tested));
  *place = tested;
  scope.last = tested;
  return sts::SUCCESS;
}

// The operand is unknown when it is neither true nor false, and a NOT outside it changes nothing
// of that. The test itself is true or false.
sts_status RvSQLApplyUnknownTest(RvSQLCompCtx& ctx, bool negated, bool is_not) {
  if (!builds_tree(ctx)) return sts::SUCCESS;
  RvSQLConditionScope& scope = state(ctx).scopes.back();
  RvSQLConditionNode** place = place_of(scope.root, scope.last);
  if (!place) return ctx.Fail(sts::SYNTAX_ERROR);
  RvSQLConditionNode* not_true_test = nullptr;
  RV_TRY(not_true(ctx, **place, not_true_test));
  RV_TRY(negate(ctx, **place));
  RvSQLConditionNode* not_false_test = nullptr;
  RV_TRY(not_true(ctx, **place, not_false_test));
  auto& unknown =
      RvSQLMakeConnectiveNode(ctx, not_true_test, RvSQLConnective::kAnd, not_false_test);
  unknown.is_group = true;
  if (is_not != negated) RV_TRY(negate(ctx, unknown));
  *place = &unknown;
  scope.last = &unknown;
  return sts::SUCCESS;
}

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
