#include "sql/compiler/semantics/selections.h"

#include <utility>

#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/semantics/path_operands.h"

namespace rv {
namespace {

using enum RvSQLSelectionOp;

RvSQLSelectionNode& current(RvSQLCompCtx& ctx) {
  return *ctx.expression.value->as<RvSQLSelectionNode>();
}

RvSQLSelectionNode& root_of(RvSQLSelectionNode& node) {
  return node.parent ? root_of(*node.parent) : node;
}

template <class T>
T pop(std::vector<T>& stack) {
  T top = stack.back();
  stack.pop_back();
  return top;
}

bool name_selection(RvSQLCompCtx& ctx, RvSQLSelectionNode& node, std::string_view name) {
  node.selection = RvSQLFindNamedSelection(ctx, name);
  if (!node.selection) return false;
  node.op = kNamed;
  node.name = name;
  return true;
}

bool name_variable(RvSQLCompCtx& ctx, RvSQLSelectionNode& node, std::string_view name) {
  node.variable = RvSQLFindVariable(ctx, name);
  if (!node.variable) return false;
  node.op = kVariable;
  node.name = name;
  return true;
}

sts_status name_path(RvSQLCompCtx& ctx, RvSQLSelectionNode& node, std::string_view name) {
  RvSQLResetNamePath(ctx);
  RV_TRY(RvSQLPushPathName(ctx, name));
  RV_TRY(RvSQLResolvePathOperand(ctx));
  node.op = kPath;
  node.path = std::exchange(ctx.expression.value, &node);
  return sts::SUCCESS;
}

sts_status refuse_operand(RvSQLCompCtx& ctx) {
  return ctx.Fail(sts::INVALID_EXPRESSION, "unable to process expression");
}

bool is_object(const RvSQLPropertyNode& node) {
  return node.source && !node.is_star() &&
         (node.property == pseudo::kObject || node.property == pseudo::kOid);
}

sts_status check_path_operand(RvSQLCompCtx& ctx, RvSQLSelectionNode& node) {
  if (node.path->is<RvSQLDeferredPath>()) return sts::SUCCESS;
  const auto* property = node.path->as<RvSQLPropertyNode>();
  if (property && property->is_relationship()) return sts::SUCCESS;
  if (!property || !is_object(*property)) return refuse_operand(ctx);
  // The name of a source stands for the selection of its one object.
  node.op = kConstructor;
  node.elements = {std::exchange(node.path, nullptr)};
  return sts::SUCCESS;
}

sts_status check_element(RvSQLCompCtx& ctx, RvSQLValueNode*& element) {
  if (auto* nested = element->as<RvSQLSelectionNode>())
    return RvSQLCheckSelectionPaths(ctx, *nested);
  const auto* property = element->as<RvSQLPropertyNode>();
  if (!property || is_object(*property)) return sts::SUCCESS;
  if (!property->is_relationship()) return refuse_operand(ctx);
  if (!property->source) {
    // Only a source can be stepped from; the successors of a value are read as a selection.
    auto& successors = ctx.New<RvSQLSelectionNode>();
    successors.op = kPath;
    successors.path = std::exchange(element, &successors);
  }
  return sts::SUCCESS;
}

}  // namespace

void RvSQLBeginQueryExpression(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) ctx.expression.value = &ctx.New<RvSQLSelectionNode>();
}

void RvSQLFinishQueryExpression(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) ctx.expression.value = &root_of(current(ctx));
}

sts_status RvSQLSetSelectionElementName(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLSelectionNode& node = current(ctx);
  if (ctx.in_psm()) {
    if (name_variable(ctx, node, name) || succeeded(name_path(ctx, node, name)))
      return sts::SUCCESS;
    RvSQLRestoreStmtType(ctx.statement());
    return ctx.Fail(sts::UNDEFINED_VAR, name);
  }
  if (name_selection(ctx, node, name)) return sts::SUCCESS;
  if (ctx.block && !ctx.block->select_list_open) return name_path(ctx, node, name);
  return ctx.Fail(sts::NOSUCHSELECTION, name);
}

sts_status RvSQLAddSetOperation(RvSQLCompCtx& ctx, RvSQLSelectionOp op) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(ctx.CountOperation());
  // INTERSECT takes the last operand, UNION and EXCEPT everything before them.
  RvSQLSelectionNode& left = op == kIntersect ? current(ctx) : root_of(current(ctx));
  auto& operation = ctx.New<RvSQLSelectionNode>();
  operation.op = op;
  operation.parent = std::exchange(left.parent, &operation);
  if (operation.parent) operation.parent->right = &operation;
  operation.left = &left;
  operation.right = &ctx.New<RvSQLSelectionNode>();
  operation.right->parent = &operation;
  ctx.expression.value = operation.right;
  return sts::SUCCESS;
}

void RvSQLOpenQueryParenthesis(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return;
  ctx.expression.selection_groups.push_back(&current(ctx));
  RvSQLBeginQueryExpression(ctx);
}

// The group takes the place of the empty operand that was current when it opened.
void RvSQLCloseQueryParenthesis(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return;
  RvSQLSelectionNode& group = root_of(current(ctx));
  group.parent = pop(ctx.expression.selection_groups)->parent;
  if (group.parent) group.parent->right = &group;
  ctx.expression.value = &group;
}

sts_status RvSQLBeginSelectionConstructor(RvSQLCompCtx& ctx) {
  constexpr size_t kMaxNesting = 9;
  if (ctx.syntax_only()) return sts::SUCCESS;
  auto& open = ctx.expression.selection_constructors;
  if (open.size() == kMaxNesting) return ctx.Fail(sts::EXCNESTSELCONST);
  current(ctx).op = kConstructor;
  open.push_back(&current(ctx));
  return sts::SUCCESS;
}

sts_status RvSQLAddSelectionElement(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLValueNode* element = ctx.expression.value;
  if (element->is<RvSQLConstantNode>() && ctx.in_psm()) {
    return ctx.Fail(sts::OID_NOT_ALLOWED, " for selection in PSM");
  }
  if (auto* selection = element->as<RvSQLSelectionNode>()) element = &root_of(*selection);
  RV_TRY(check_element(ctx, element));
  ctx.expression.selection_constructors.back()->elements.push_back(element);
  return sts::SUCCESS;
}

sts_status RvSQLEndSelectionConstructor(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) ctx.expression.value = pop(ctx.expression.selection_constructors);
  return sts::SUCCESS;
}

RvSQLSelectionNode* RvSQLMakeNamedSelectionValue(RvSQLCompCtx& ctx, std::string_view name) {
  auto& node = ctx.New<RvSQLSelectionNode>();
  return name_selection(ctx, node, name) ? &node : nullptr;
}

sts_status RvSQLCheckSelectionPaths(RvSQLCompCtx& ctx, RvSQLSelectionNode& selection) {
  if (selection.op == kPath) return check_path_operand(ctx, selection);
  for (RvSQLValueNode*& element : selection.elements) RV_TRY(check_element(ctx, element));
  for (RvSQLSelectionNode* operand : {selection.left, selection.right}) {
    if (operand) RV_TRY(RvSQLCheckSelectionPaths(ctx, *operand));
  }
  return sts::SUCCESS;
}

}  // namespace rv
