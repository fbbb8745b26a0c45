#include "sql/compiler/semantics/resolve.h"

#include <optional>
#include <utility>

#include "client/api/sql/checks.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/psm/binding.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/selections.h"

namespace rv {
namespace {

using enum SqlOperator;

bool is_point_in_time(TypeCode type) { return RvSQLPromotedType(type) == TypeCode::kTimestamp; }

// In arithmetic the empty string stands for NULL.
bool is_null_operand(const RvSQLValueNode* node) {
  const auto* constant = node ? node->as<RvSQLConstantNode>() : nullptr;
  if (!constant) return false;
  return constant->value.is_null() ||
         (constant->value.is_string() && constant->value.bytes().empty());
}

bool is_basic(SqlOperator op) {
  return op == kAdd || op == kSubtract || op == kMultiply || op == kDivide;
}

// Of two ordered scalars; nothing when there is no such arithmetic.
std::optional<TypeCode> result_type(TypeCode left, SqlOperator op, TypeCode right) {
  const bool additive = op == kAdd || op == kSubtract;
  if (is_point_in_time(left)) {
    if (additive && right == TypeCode::kInterval) return left;
    if (op == kSubtract && is_point_in_time(right)) return TypeCode::kInterval;
    return std::nullopt;
  }
  if (left == TypeCode::kInterval) {
    const bool allowed =
        additive ? right == TypeCode::kInterval : is_basic(op) && RvSQLIsIntegerType(right);
    return allowed ? std::optional(TypeCode::kInterval) : std::nullopt;
  }
  if (!RvSQLIsNumericType(right)) return std::nullopt;
  for (const TypeCode widest : {TypeCode::kDouble, TypeCode::kNumeric}) {
    if (RvSQLPromotedType(left) == widest || RvSQLPromotedType(right) == widest) return widest;
  }
  return TypeCode::kLong;
}

sts_status type_unary(RvSQLCompCtx& ctx, RvSQLOperatorNode& node) {
  node.type = RvSQLNodeType(*node.right);
  node.is_list = RvSQLNodeIsList(*node.right);
  const bool allowed =
      node.op == kNegate ? RvSQLIsNumericType(node.type) : RvSQLIsIntegerType(node.type);
  return allowed ? sts::SUCCESS : ctx.Fail(sts::INVALID_NUM_VALUE);
}

sts_status type_binary(RvSQLCompCtx& ctx, RvSQLOperatorNode& node) {
  const TypeCode left = RvSQLBaseType(RvSQLNodeType(*node.left));
  const TypeCode right = RvSQLBaseType(RvSQLNodeType(*node.right));
  if (!RvSQLIsOrderedScalarType(left) || !RvSQLIsOrderedScalarType(right)) {
    return ctx.Fail(sts::INVALID_NUM_VALUE);
  }
  if (RvSQLIsNumericType(left) && !is_basic(node.op)) {
    RV_TRY(RvSQLCheckIntegerType(ctx, left));
    RV_TRY(RvSQLCheckIntegerType(ctx, right));
  }
  const std::optional<TypeCode> type = result_type(left, node.op, right);
  if (!type) return ctx.Fail(sts::INVALID_ARITHOP);
  node.type = *type;
  node.is_list = RvSQLNodeIsList(*node.left) || RvSQLNodeIsList(*node.right);
  return sts::SUCCESS;
}

sts_status resolve_operator(RvSQLCompCtx& ctx, RvSQLOperatorNode& node, RvSQLValueNode*& result) {
  if (is_null_operand(node.left) || is_null_operand(node.right)) {
    result = &RvSQLMakeTypedConstant(ctx, TypeCode::kNull);
    return sts::SUCCESS;
  }
  RV_TRY(node.is_unary() ? type_unary(ctx, node) : type_binary(ctx, node));

  const auto* left = node.left ? node.left->as<RvSQLConstantNode>() : nullptr;
  const auto* right = node.right->as<RvSQLConstantNode>();
  const bool folds = right && (node.op == kNegate || (left && is_basic(node.op)));
  if (!folds) return sts::SUCCESS;
  RvSQLConstantNode* folded = nullptr;
  RV_TRY(RvSQLFoldArithmetic(ctx, left, node.op, *right, folded));
  result = folded;
  return sts::SUCCESS;
}

sts_status resolve_operands(RvSQLCompCtx& ctx, RvSQLValueNode& node) {
  const auto* call = node.as<RvSQLBuiltinCallNode>();
  const bool takes_star = call && call->function == RvSQLBuiltin::kCountRows;
  for (RvSQLValueNode** slot : RvSQLNodeOperands(node)) {
    RV_TRY(RvSQLResolveExpression(ctx, *slot));
    const auto* property = (*slot)->as<RvSQLPropertyNode>();
    if (property && property->is_star() && !takes_star)
      return ctx.Fail(sts::INVALID_PROPERTY, kStarName);
  }
  return sts::SUCCESS;
}

sts_status resolve_node(RvSQLCompCtx& ctx, RvSQLValueNode& node, RvSQLValueNode*& result) {
  if (auto* chain = node.as<RvSQLMethodCallNode>()) {
    if (!chain->deferred) return sts::SUCCESS;
    const RvSQLNamePath path = *std::exchange(chain->deferred, std::nullopt);
    return RvSQLCompileMethodChain(ctx, path, *chain);
  }

  RV_TRY(resolve_operands(ctx, node));
  if (auto* path = node.as<RvSQLDeferredPath>())
    return RvSQLResolveDeferredPath(ctx, *path, result);
  if (auto* operation = node.as<RvSQLOperatorNode>())
    return resolve_operator(ctx, *operation, result);
  if (auto* call = node.as<RvSQLBuiltinCallNode>()) return RvSQLCheckBuiltinCall(ctx, *call);
  if (auto* selection = node.as<RvSQLSelectionNode>()) {
    return RvSQLCheckSelectionPaths(ctx, *selection);
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLResolveExpression(RvSQLCompCtx& ctx, RvSQLValueNode*& slot) {
  RvSQLValueNode* result = slot;
  RV_TRY(resolve_node(ctx, *slot, result));
  if (result != slot && !slot->label.empty()) result->label = slot->label;
  slot = result;
  return sts::SUCCESS;
}

bool RvSQLPathsAreDeferred(const RvSQLCompCtx& ctx) {
  const RvSQLQueryBlock* block = ctx.nearest_block();
  return block && block->defers_paths();
}

}  // namespace rv
