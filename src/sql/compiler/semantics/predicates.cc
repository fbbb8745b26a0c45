/*
 * Builds the predicate under construction in the condition state of the current query block. Its
 * `head` node is a template that holds the left operand, the operator, the right operand and the
 * escape character, while `current` is the tree of comparisons made from it so far. A begin
 * function sets up the head, the setters adjust it, and add_comparison then makes each real
 * comparison and links it into the tree. A pending NOT is worked into every comparison as it is
 * made, so it must be known before the first operand on the right is added. In syntax-only mode
 * the actions do nothing.
 */
#include "sql/compiler/semantics/predicates.h"

#include <string>

#include "runtime/text.h"
#include "sql/common/like.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/semantics/comparisons.h"
#include "sql/compiler/semantics/expressions.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/selections.h"

namespace rv {
namespace {

using enum RvSQLCompareOp;

// Dereferences ctx.block, so the public actions test for syntax-only mode before they come here.
RvSQLConditionState& state(RvSQLCompCtx& ctx) { return ctx.block->condition; }

// Clearing `current` starts a new tree. negation_pending is left as it is, so a NOT that was noted
// earlier still applies.
void begin_predicate(RvSQLCompCtx& ctx, RvSQLValueNode* left) {
  state(ctx).head = &RvSQLMakePredicateNode(ctx, left, kEqual, nullptr);
  state(ctx).current = nullptr;
}

// Compares the left operand of the predicate with `right`, negated when a NOT is pending. A further
// comparison is joined to those before it by `connective`, which NOT turns into the other one.
sts_status add_comparison(RvSQLCompCtx& ctx, RvSQLCompareOp op, RvSQLValueNode* right,
                          RvSQLConnective connective = RvSQLConnective::kOr) {
  RV_TRY(ctx.CountOperation());
  RvSQLConditionState& condition = state(ctx);
  // Negating both the operator and the connective applies De Morgan's rule one comparison at a
  // time. NOT a IN (1, 2) becomes a <> 2 AND a <> 1, without a NOT node around it.
  if (condition.negation_pending) {
    op = RvSQLNegateCompareOp(op);
    connective = opposite(connective);
  }
  RvSQLPredicateNode& comparison = RvSQLMakePredicateNode(ctx, condition.head->left, op, right);
  comparison.escape = condition.head->escape;
  if (condition.current) {
    // The new comparison goes on the left and the earlier tree on the right: a IN (1, 2, 3) gives
    // a = 3 OR (a = 2 OR a = 1). The left operand node is shared by all of them.
    condition.current = &RvSQLMakeConnectiveNode(ctx, &comparison, connective, condition.current);
  } else {
    condition.current = &comparison;
  }
  return RvSQLCheckComparisonOperands(ctx, comparison);
}

// The IS tests are equality comparisons with a constant whose type code is the marker, so IS NOT
// needs nothing more than the usual negation of the operator.
sts_status add_marker_test(RvSQLCompCtx& ctx, TypeCode marker) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  return add_comparison(ctx, kEqual, &RvSQLMakeTypedConstant(ctx, marker));
}

// IS OF tests x.OID, which for a relationship means the objects that it leads to.
sts_status make_tested_object(RvSQLCompCtx& ctx, RvSQLValueNode*& operand) {
  // The names cannot be bound yet, so OID is added to the path itself: a.b becomes a.b.OID, while
  // a path that already ends in OID stays the same.
  if (auto* deferred = operand->as<RvSQLDeferredPath>(); deferred && !deferred->expression) {
    if (!equal_ignoring_case(deferred->path.last_name(), kOidName)) {
      deferred->path.steps.push_back({std::string(kOidName)});
    }
    return sts::SUCCESS;
  }

  auto* property = operand->as<RvSQLPropertyNode>();
  // Only a property that is read from a FROM source can be tested. A member of an expression,
  // deferred or not, fails here.
  if (!property || !property->source) return ctx.Fail(sts::INVALID_COMPARISON);
  if (property->is_relationship()) {
    RV_TRY(RvSQLResolveColumnBehind(ctx, *property, kOidName, property));
  } else if (property->type == TypeCode::kOid) {
    RV_TRY(RvSQLResolveColumnReference(ctx, *property->source, kOidName, property));
  }
  operand = property;
  return sts::SUCCESS;
}

}  // namespace

void RvSQLBeginComparison(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) begin_predicate(ctx, RvSQLCurrentExpression(ctx));
}

void RvSQLSetCompareOp(RvSQLCompCtx& ctx, RvSQLCompareOp op) {
  if (!ctx.syntax_only()) state(ctx).head->op = op;
}

sts_status RvSQLEndComparison(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLPredicateNode& head = *state(ctx).head;
  // The right operand is kept in the head because RvSQLMakeBetween needs it again as the lower
  // bound.
  head.right = RvSQLCurrentExpression(ctx);
  return add_comparison(ctx, head.op, head.right);
}

sts_status RvSQLMakeBetween(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // The lower bound has been taken for the right operand of "=".
  state(ctx).current = nullptr;
  // For a BETWEEN 2 AND 5, the comparison a = 2 is dropped and a >= 2 takes its place; a <= 5 then
  // joins it with AND. Under NOT the result is a < 2 OR a > 5. The dropped comparison still counts
  // as an operation.
  RV_TRY(add_comparison(ctx, kGreaterOrEqual, state(ctx).head->right));
  return add_comparison(ctx, kLessOrEqual, RvSQLCurrentExpression(ctx), RvSQLConnective::kAnd);
}

// Each value is compared with the operator in the head, so a > ANY (1, 2) gives a > 2 OR a > 1.
sts_status RvSQLAddInListValue(RvSQLCompCtx& ctx) { return RvSQLEndComparison(ctx); }

// "a op ALL (b, c)" is "NOT (a opposite ANY (b, c))".
void RvSQLToggleComparisonNegation(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return;
  // Call this after the operator is set and before the first value. For a > ALL (1, 2) the head
  // gets <=, and add_comparison negates it back to > while OR turns into AND: a > 2 AND a > 1.
  // With a NOT already pending, the two cancel, which leaves a <= 2 OR a <= 1.
  RvSQLConditionState& condition = state(ctx);
  condition.negation_pending = !condition.negation_pending;
  condition.head->op = RvSQLNegateCompareOp(condition.head->op);
}

sts_status RvSQLMakeIn(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  return add_comparison(ctx, kIn, RvSQLCurrentExpression(ctx));
}

sts_status RvSQLMakeIsNull(RvSQLCompCtx& ctx) { return add_marker_test(ctx, marker::kIsNull); }

// A BOOLEAN that is NULL is the truth value unknown; any other operand is unknown when it could
// not be computed.
sts_status RvSQLMakeIsUnknown(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const RvSQLValueNode* operand = state(ctx).head->left;
  const bool boolean = operand && RvSQLNodeType(*operand) == TypeCode::kBoolean;
  return add_marker_test(ctx, boolean ? marker::kIsNull : marker::kIsUnknown);
}

sts_status RvSQLMakeIsDefault(RvSQLCompCtx& ctx) {
  return add_marker_test(ctx, marker::kIsDefault);
}

sts_status RvSQLAddIsOfClass(RvSQLCompCtx& ctx, std::string_view class_name, bool only) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLPredicateNode& head = *state(ctx).head;
  // An empty right operand marks the first class of the list. The tested object must be settled
  // before add_comparison copies the left operand out of the head.
  if (!head.right) {
    RV_TRY(make_tested_object(ctx, head.left));
    head.right = &RvSQLMakeTypedConstant(ctx, marker::kClassList);
    RV_TRY(add_comparison(ctx, kIsOf, head.right));
  }

  oid_t class_id = 0;
  RvOidArray classes;
  RV_TRY(RvSQLResolveClass(ctx, class_name, class_id));
  if (!only) RV_TRY(RvSQLGetAllSubclasses(ctx, class_id, classes));
  // The class itself is added after its subclasses. Nothing removes duplicates, so a class that is
  // listed next to its base class appears twice.
  classes.Append(class_id);
  // The comparison made for the first class points to this same constant, so appending here
  // extends a predicate that is already linked.
  head.right->as<RvSQLConstantNode>()->value.append(element_bytes(classes));
  return sts::SUCCESS;
}

sts_status RvSQLSetEscapeChar(RvSQLCompCtx& ctx, std::string_view text) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // The size is in bytes, so an empty text and a character of several bytes both fail.
  if (text.size() != 1) return ctx.Fail(sts::INVALID_ESCAPE_CHAR);
  state(ctx).head->escape = text.front();
  return sts::SUCCESS;
}

sts_status RvSQLMakeLike(RvSQLCompCtx& ctx) {
  constexpr size_t kMaxPatternLength = 256;
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLValueNode* pattern = RvSQLCurrentExpression(ctx);
  // A pattern that is a constant string is compiled once, here. Any other pattern goes into the
  // comparison as it is.
  if (const auto* constant = pattern->as<RvSQLConstantNode>();
      constant && constant->value.is_string()) {
    const Bytes text = constant->value.bytes();
    const SqlEncoding encoding = constant->value.encoding();
    // The limit counts characters: with two bytes per character, a pattern may take 512 bytes.
    if (text.size() > kMaxPatternLength * character_size(encoding)) {
      return ctx.Fail(sts::CONSTANT_TOO_LONG);
    }
    // The escape character must have been set by now, since it is compiled into the pattern. The
    // cast keeps a byte above 127 from turning negative.
    const auto escape = static_cast<uint8_t>(state(ctx).head->escape);
    const ByteVector compiled = sql_like_compile(text, escape, encoding);
    pattern = &RvSQLMakeStringConstant(ctx, as_text(compiled), encoding);
  }
  return add_comparison(ctx, kLike, pattern);
}

void RvSQLBeginQuantifiedIn(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return;
  // The quantifier comes before both operands, so the predicate starts without a left one. ANY is
  // the default until RvSQLSetQuantifierAll replaces the operator.
  begin_predicate(ctx, nullptr);
  state(ctx).head->op = kAnyIn;
}

void RvSQLSetQuantifierAll(RvSQLCompCtx& ctx) { RvSQLSetCompareOp(ctx, kAllIn); }

void RvSQLSetQuantifiedLeft(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) state(ctx).head->left = ctx.expression.value;
}

void RvSQLSetQuantifiedRight(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) state(ctx).head->right = ctx.expression.value;
}

sts_status RvSQLMakeQuantifiedIn(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // add_comparison reads the left operand from the head, so both setters must have run before
  // this.
  return add_comparison(ctx, state(ctx).head->op, state(ctx).head->right);
}

bool RvSQLResolveNamedSelection(RvSQLCompCtx& ctx) {
  const RvSQLNamePath& path = ctx.expression.path;
  // A stored method must not depend on the selections of the connection that compiles it.
  if (ctx.syntax_only() || ctx.in_psm() || path.size() != 1) return false;
  RvSQLSelectionNode* const selection = RvSQLMakeNamedSelectionValue(ctx, path.name(0));
  // On failure the current value stays untouched, and the caller can still resolve the path as an
  // ordinary operand.
  if (selection) ctx.expression.value = selection;
  return selection != nullptr;
}

}  // namespace rv
