#include "sql/compiler/semantics/expressions.h"

#include <utility>

#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/semantics/builtin_calls.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

// The grammar reads some paths, such as a[1].b, for which no action takes the inner expression off
// the stack. Its frame is then on top in place of the open one.
sts_status get_open_frame(RvSQLCompCtx& ctx, RvSQLOperandFrame*& frame) {
  auto& frames = ctx.expression.frames;
  if (frames.empty() || frames.back().ended) return ctx.Fail(sts::SYNTAX_ERROR);
  frame = &frames.back();
  return sts::SUCCESS;
}

// Runs `action` on the slot of the innermost open expression or parenthesis.
template <class Action>
sts_status with_slot(RvSQLCompCtx& ctx, Action action) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLOperandFrame* frame = nullptr;
  RV_TRY(get_open_frame(ctx, frame));
  return action(frame->slots.back());
}

void put_operand(RvSQLOperandSlot& slot, RvSQLValueNode* operand) {
  (slot.pending ? slot.pending->right : slot.root) = operand;
  slot.pending = nullptr;
}

bool is_additive(SqlOperator op) { return op == SqlOperator::kAdd || op == SqlOperator::kSubtract; }

sts_status add_unary_operator(RvSQLCompCtx& ctx, SqlOperator op) {
  return with_slot(ctx, [&](RvSQLOperandSlot& slot) {
    auto& node = ctx.New<RvSQLOperatorNode>();
    node.op = op;
    put_operand(slot, &node);
    slot.pending = &node;
    return ctx.CountOperation();
  });
}

}  // namespace

void RvSQLPushOperandFrame(RvSQLCompCtx& ctx) {
  RvSQLOperandFrame& frame = ctx.expression.frames.emplace_back();
  frame.slots.emplace_back();
  std::swap(frame.path, ctx.expression.path);
}

sts_status RvSQLEndExpression(RvSQLCompCtx& ctx) {
  RvSQLOperandFrame* frame = nullptr;
  RV_TRY(get_open_frame(ctx, frame));
  if (frame->slots.size() != 1) return ctx.Fail(sts::SYNTAX_ERROR);
  frame->ended = true;
  std::swap(frame->path, ctx.expression.path);

  if (ctx.syntax_only()) {
    ctx.expression.frames.pop_back();
    return sts::SUCCESS;
  }
  // A nested expression is resolved with the one that it is part of.
  if (ctx.expression.frames.size() > 1 || RvSQLPathsAreDeferred(ctx)) return sts::SUCCESS;
  return RvSQLResolveExpression(ctx, frame->slots.front().root);
}

RvSQLValueNode* RvSQLCurrentExpression(RvSQLCompCtx& ctx) {
  auto& frames = ctx.expression.frames;
  if (ctx.syntax_only() || frames.empty()) return nullptr;
  RvSQLValueNode* const root = frames.back().slots.front().root;
  frames.pop_back();
  return root;
}

RvSQLNodeList RvSQLPopExpressions(RvSQLCompCtx& ctx, size_t count) {
  RvSQLNodeList nodes(count);
  while (count > 0) nodes[--count] = RvSQLCurrentExpression(ctx);
  return nodes;
}

sts_status RvSQLEndOperand(RvSQLCompCtx& ctx) {
  return with_slot(ctx, [&](RvSQLOperandSlot& slot) {
    put_operand(slot, ctx.expression.value);
    return sts::SUCCESS;
  });
}

sts_status RvSQLNegateOperand(RvSQLCompCtx& ctx) {
  return add_unary_operator(ctx, SqlOperator::kNegate);
}

sts_status RvSQLInvertBitsOperand(RvSQLCompCtx& ctx) {
  return add_unary_operator(ctx, SqlOperator::kBitNot);
}

sts_status RvSQLAddOperator(RvSQLCompCtx& ctx, SqlOperator op) {
  return with_slot(ctx, [&](RvSQLOperandSlot& slot) {
    auto* const root = slot.root->as<RvSQLOperatorNode>();
    const bool binds_tighter =
        root && !root->parenthesized && is_additive(root->op) && !is_additive(op);
    RvSQLValueNode*& place = binds_tighter ? root->right : slot.root;

    auto& node = ctx.New<RvSQLOperatorNode>();
    node.op = op;
    node.left = std::exchange(place, &node);
    slot.pending = &node;
    return ctx.CountOperation();
  });
}

sts_status RvSQLPushSubexpression(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLOperandFrame* frame = nullptr;
  RV_TRY(get_open_frame(ctx, frame));
  frame->slots.emplace_back();
  return sts::SUCCESS;
}

sts_status RvSQLMakeCastToClass(RvSQLCompCtx& ctx, std::string_view class_name) {
  return with_slot(ctx, [&](RvSQLOperandSlot& slot) {
    RvSQLBuiltinCallNode& cast = RvSQLNewBuiltinCall(ctx, RvSQLBuiltin::kCastToClass, {slot.root});
    cast.label = "object";
    slot.root = &cast;
    return RvSQLResolveClass(ctx, class_name, cast.result.class_id);
  });
}

sts_status RvSQLApplyPostfixMember(RvSQLCompCtx& ctx, std::string_view name, bool is_call) {
  RvSQLPathStep member{.name = std::string(name),
                       .is_call = is_call,
                       .arguments = std::exchange(ctx.expression.path.pending_arguments, {})};
  return with_slot(ctx, [&](RvSQLOperandSlot& slot) {
    return RvSQLResolveMember(ctx, *slot.root, std::move(member), slot.root);
  });
}

sts_status RvSQLEndSubexpression(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLOperandFrame* frame = nullptr;
  RV_TRY(get_open_frame(ctx, frame));
  RvSQLValueNode* const inner = frame->slots.back().root;
  if (auto* operation = inner->as<RvSQLOperatorNode>()) operation->parenthesized = true;
  frame->slots.pop_back();
  ctx.expression.value = inner;
  return RvSQLEndOperand(ctx);
}

}  // namespace rv
