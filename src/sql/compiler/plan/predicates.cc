#include "sql/compiler/plan/predicates.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "client/api/sql/checks.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/session/scoped_value.h"
#include "client/objects/session/user_appli.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/selections.h"
#include "sql/compiler/plan/sources.h"
#include "sql/plan/filters/class_scan.h"
#include "sql/plan/filters/comparison.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/entry_point_scan.h"
#include "sql/plan/filters/inclusion.h"
#include "sql/plan/filters/like_pattern.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/instructions/binding.h"

namespace rv {
namespace {

using Op = RvSQLCompareOp;
using Opcode = RvSQLOpcode;

void append_false(RvSQLList& list) { RvSQLListEmplace<RvSQLInstruction>(list, Opcode::kFalse); }

const SqlValue* string_constant(const RvSQLValueNode& node) {
  const auto* constant = node.as<RvSQLConstantNode>();
  return constant && constant->value.is_string() ? &constant->value : nullptr;
}

// Whether it is p or p.OID, in any of its forms.
bool names_object(const RvSQLPropertyNode& node) {
  return node.property == pseudo::kObject || node.property == pseudo::kOid;
}

// -- Comparisons

// A relationship is compared with NULL only, which it is when it has no successor.
sts_status compile_compared(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                            RvSQLOperand& result) {
  if (const auto* property = node.as<RvSQLPropertyNode>();
      property && property->is_relationship()) {
    return RvSQLCompileRelationshipRead(ctx, Opcode::kRelationship, *property, list, result);
  }
  return RvSQLCompileExpression(ctx, node, list, result);
}

sts_status compile_comparison(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate, Opcode opcode,
                              RvSQLList& list) {
  RvSQLOperand left, right;
  RV_TRY(compile_compared(ctx, *predicate.left, list, left));
  RV_TRY(compile_compared(ctx, *predicate.right, list, right));
  RvSQLListEmplace<RvSQL_IComparaison>(list, opcode, left.value, right.value);
  return sts::SUCCESS;
}

// -- Patterns

// A constant pattern is prepared already; any other is prepared when the plan runs.
sts_status compile_pattern(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate, RvSQLList& list,
                           RvSQLOperand& pattern) {
  RV_TRY(RvSQLCompileExpression(ctx, *predicate.right, list, pattern));
  if (!predicate.right->is<RvSQLConstantNode>()) {
    auto& prepare = RvSQLListEmplace<RvSQL_ILierVar>(list, pattern.value, Opcode::kSetPattern);
    prepare.encoding = pattern.type.encoding;
    prepare.escape = static_cast<uint8_t>(predicate.escape);
  }
  return sts::SUCCESS;
}

// Whether every object of the source has a string there.
sts_status is_always_string(RvSQLCompCtx& ctx, const RvSQLValueNode& node, bool& always) {
  always = false;
  const auto* property = node.as<RvSQLPropertyNode>();
  if (!property || !property->source || property->link || names_object(*property) ||
      is_pseudo_column(property->property) || property->type == TypeCode::kAny) {
    return sts::SUCCESS;
  }
  RvAttributeType type;
  RV_TRY(ctx.Check(RvAT::GetTypeInfo(ctx.app(), property->property, type)));
  always = !type.nullable;
  return sts::SUCCESS;
}

// 'ab%' is the range from 'ab' up to 'ac', which an index can serve.
void append_prefix_range(RvSQLCompCtx& ctx, uint32_t text, const SqlValue& pattern,
                         RvSQLList& list) {
  const SqlEncoding encoding = pattern.encoding();
  std::string bound(pattern.text());
  RvSQLLikeCutWildcard(bound, encoding);
  const uint32_t low = RvSQLAppendConstant(ctx, list, RvSQLVariable::String(bound, encoding));
  RvSQLListEmplace<RvSQL_IComparaison>(list, Opcode::kGreaterOrEqual, text, low);
  RvSQLLikeBumpLast(bound, encoding);
  const uint32_t high = RvSQLAppendConstant(ctx, list, RvSQLVariable::String(bound, encoding));
  RvSQLListEmplace<RvSQL_IComparaison>(list, Opcode::kLess, text, high);
}

sts_status RvSQLCompileLike(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate,
                            RvSQLList& list) {
  const bool is_like = predicate.op == Op::kLike;
  const SqlValue* known = string_constant(*predicate.right);
  if (const SqlValue* text = string_constant(*predicate.left); text && known) {
    if (RvSQLLikeMatch(text->text(), known->text(), known->encoding()) != is_like)
      append_false(list);
    return sts::SUCCESS;
  }
  if (is_like && known && RvSQLLikeIsAnything(known->text(), known->encoding())) {
    bool always = false;
    RV_TRY(is_always_string(ctx, *predicate.left, always));
    if (always) return sts::SUCCESS;
  }

  RvSQLOperand text, pattern;
  RV_TRY(RvSQLCompileExpression(ctx, *predicate.left, list, text));
  if (is_like && known && RvSQLLikeIsPrefix(known->text(), known->encoding())) {
    append_prefix_range(ctx, text.value, *known, list);
    return sts::SUCCESS;
  }
  RV_TRY(compile_pattern(ctx, predicate, list, pattern));
  RvSQLListEmplace<RvSQL_ILike>(list, is_like ? Opcode::kLike : Opcode::kNotLike, text.value,
                                pattern.value, pattern.type.encoding);
  return sts::SUCCESS;
}

sts_status RvSQLCompileEntryPointPredicate(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate,
                                           Opcode opcode, RvSQLList& list) {
  const auto* entry_point = predicate.left->as<RvSQLPropertyNode>();
  if (!entry_point || !entry_point->source || entry_point->source->class_id() == 0) {
    return ctx.Fail(sts::ERROR);
  }
  RvSQLObjectOperand object;
  RV_TRY(RvSQLCompileObject(ctx, *entry_point, list, object));

  RvSQLOperand key;
  if (opcode == Opcode::kEpLike || opcode == Opcode::kNotEpLike) {
    RV_TRY(compile_pattern(ctx, predicate, list, key));
  } else {
    RV_TRY(RvSQLCompileExpression(ctx, *predicate.right, list, key));
  }

  RvAT* attribute = nullptr;
  std::optional<RvEntryPointInfo> dictionary;
  RV_TRY(ctx.Check(ctx.app().GetSchemaObject(entry_point->property, attribute)));
  RV_TRY(ctx.Check(attribute->GetEntryPointInfo(ctx.app(), dictionary)));
  if (!dictionary) return ctx.Fail(sts::ERROR);
  RvSQLListEmplace<RvSQL_IPe>(list, opcode, object.variable, key.value, entry_point->property,
                              entry_point->source->class_id(), dictionary->case_sensitive,
                              key.type.encoding);
  return sts::SUCCESS;
}

// -- Objects

sts_status compile_inclusion_side(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                                  RvSQL_IInclusion::Side& side) {
  using Side = RvSQL_IInclusion::Side;
  const auto* property = node.as<RvSQLPropertyNode>();
  // A side names a register and a class with its subclasses; anything else has to be a value.
  const bool is_gathered =
      property && property->is_relationship() && (!property->source || property->only);
  if (!property || is_gathered) {
    RvSQLOperand objects;
    RV_TRY(is_gathered ? RvSQLCompileSuccessorSelection(ctx, *property, list, objects)
                       : RvSQLCompileExpression(ctx, node, list, objects));
    side = Side::Value(objects.value);
    return sts::SUCCESS;
  }

  RvSQLObjectOperand object;
  RV_TRY(RvSQLCompileObject(ctx, *property, list, object));
  if (names_object(*property)) {
    side = Side::Value(object.is_register ? RvSQLAppendSingleton(ctx, list, object.variable)
                                          : object.variable);
    return sts::SUCCESS;
  }
  if (is_pseudo_relationship(property->property)) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "the IN predicate cannot take a pseudo relationship");
  }
  side = Side::Successors(object.variable, property->property, property->class_id);
  return sts::SUCCESS;
}

sts_status RvSQLCompileInclusion(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate,
                                 InclusionKind kind, RvSQLList& list) {
  RvSQL_IInclusion::Side left, right;
  RV_TRY(compile_inclusion_side(ctx, *predicate.left, list, left));
  RV_TRY(compile_inclusion_side(ctx, *predicate.right, list, right));
  RvSQLListEmplace<RvSQL_IInclusion>(list, left, kind, right);
  return sts::SUCCESS;
}

// Brings the object that the node names into a register, if it is not in one.
sts_status compile_register(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                            uint32_t& variable) {
  RvSQLObjectOperand object;
  if (const auto* property = node.as<RvSQLPropertyNode>()) {
    if (!names_object(*property)) return ctx.Fail(sts::INVALID_COMPARISON);
    RV_TRY(RvSQLCompileObject(ctx, *property, list, object));
  } else {
    RvSQLOperand holder;
    RV_TRY(RvSQLCompileExpression(ctx, node, list, holder));
    object = {holder.value, /*is_register=*/false};
  }
  variable = object.is_register ? object.variable : RvSQLNewObjectVariable(ctx);
  if (!object.is_register) {
    RvSQLAppendStep(ctx, list, variable, variable, object.variable, /*oid_in_variable=*/true);
  }
  return sts::SUCCESS;
}

sts_status RvSQLCompileOidPredicate(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate,
                                    RvSQLList& list) {
  const RvSQLValueNode* object = predicate.left;
  const RvSQLValueNode* id = predicate.right;
  const auto is_id = [](const RvSQLValueNode& node) {
    return !node.is<RvSQLPropertyNode>() && RvSQLNodeType(node) == TypeCode::kString;
  };
  if (!is_id(*id) && is_id(*object)) std::swap(object, id);

  uint32_t variable = 0;
  RV_TRY(compile_register(ctx, *object, list, variable));
  const SqlValue* text = string_constant(*id);
  if (!text) {
    RvSQLOperand holder;
    RV_TRY(RvSQLCompileExpression(ctx, *id, list, holder));
    RvSQLAppendStep(ctx, list, variable, variable, holder.value, /*oid_in_variable=*/true);
    return sts::SUCCESS;
  }

  oid_t oid = 0;
  RV_TRY(RvSQLParseUnsignedConstant(ctx, text->text(), oid));
  if (oid == 0) {
    append_false(list);
  } else {
    RvSQLAppendStep(ctx, list, variable, variable, oid);
  }
  return sts::SUCCESS;
}

sts_status RvSQLCompileTypeTest(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate,
                                Opcode opcode, RvSQLList& list) {
  uint32_t variable = 0;
  RV_TRY(compile_register(ctx, *predicate.left, list, variable));
  RvSQLListEmplace<RvSQL_IClasse>(list, variable, opcode,
                                  predicate.right->as<RvSQLConstantNode>()->value.ids());
  return sts::SUCCESS;
}

sts_status RvSQLCompileSimplePredicate(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate,
                                       RvSQLList& list) {
  switch (predicate.op) {
    case Op::kEqual:
      return compile_comparison(ctx, predicate, Opcode::kEqual, list);
    case Op::kNotEqual:
      return compile_comparison(ctx, predicate, Opcode::kNotEqual, list);
    case Op::kLess:
      return compile_comparison(ctx, predicate, Opcode::kLess, list);
    case Op::kLessOrEqual:
      return compile_comparison(ctx, predicate, Opcode::kLessOrEqual, list);
    case Op::kGreater:
      return compile_comparison(ctx, predicate, Opcode::kGreater, list);
    case Op::kGreaterOrEqual:
      return compile_comparison(ctx, predicate, Opcode::kGreaterOrEqual, list);
    case Op::kIn:
      return compile_comparison(ctx, predicate, Opcode::kListContain, list);
    case Op::kNotIn:
      return compile_comparison(ctx, predicate, Opcode::kListNotContain, list);
    case Op::kEntryPointEqual:
      return RvSQLCompileEntryPointPredicate(ctx, predicate, Opcode::kEp, list);
    case Op::kEntryPointNotEqual:
      return RvSQLCompileEntryPointPredicate(ctx, predicate, Opcode::kNotEp, list);
    case Op::kEntryPointLike:
      return RvSQLCompileEntryPointPredicate(ctx, predicate, Opcode::kEpLike, list);
    case Op::kEntryPointNotLike:
      return RvSQLCompileEntryPointPredicate(ctx, predicate, Opcode::kNotEpLike, list);
    case Op::kOidEqual:
      return RvSQLCompileOidPredicate(ctx, predicate, list);
    case Op::kLike:
    case Op::kNotLike:
      return RvSQLCompileLike(ctx, predicate, list);
    case Op::kAllIn:
      return RvSQLCompileInclusion(ctx, predicate, InclusionKind::kFull, list);
    case Op::kNotAllIn:
      return RvSQLCompileInclusion(ctx, predicate, InclusionKind::kPartial, list);
    case Op::kAnyIn:
      return RvSQLCompileInclusion(ctx, predicate, InclusionKind::kNonEmpty, list);
    case Op::kNotAnyIn:
      return RvSQLCompileInclusion(ctx, predicate, InclusionKind::kEmpty, list);
    case Op::kIsOf:
      return RvSQLCompileTypeTest(ctx, predicate, Opcode::kType, list);
    case Op::kIsNotOf:
      return RvSQLCompileTypeTest(ctx, predicate, Opcode::kNotType, list);
  }
  return ctx.Fail(sts::ERROR);
}

// -- Connectives

// Two at a time and balanced, so that a long IN list nests no deeper than the logarithm of its
// size.
RvSQLList join_alternatives(std::span<RvSQLList> alternatives, uint32_t object_variable) {
  if (alternatives.size() == 1) return std::move(alternatives.front());
  const size_t half = alternatives.size() / 2;
  RvSQLList operands;
  for (const auto part : {alternatives.first(half), alternatives.subspan(half)}) {
    RvSQLListEmplace<RvSQL_ILogique>(operands, Opcode::kAnd,
                                     join_alternatives(part, object_variable), object_variable);
  }
  RvSQLList list;
  RvSQLListEmplace<RvSQL_ILogique>(list, Opcode::kOr, std::move(operands), object_variable);
  return list;
}

sts_status RvSQLCompileLogical(RvSQLCompCtx& ctx, const RvSQLConnectiveNode& node, RvSQLList& list,
                               uint32_t object_variable) {
  std::vector<RvSQLList> alternatives;
  for (const RvSQLConditionNode* operand : RvSQLSplitCondition(node, node.op)) {
    RvSQLList& target = node.op == RvSQLConnective::kAnd ? list : alternatives.emplace_back();
    RV_TRY(RvSQLCompilePredicate(ctx, operand, target, object_variable));
  }
  // An alternative without instructions always holds, and so then does the OR.
  if (!alternatives.empty() && std::ranges::none_of(alternatives, &RvSQLList::empty)) {
    RvSQLListAppend(list, join_alternatives(alternatives, object_variable));
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLCompilePredicate(RvSQLCompCtx& ctx, const RvSQLConditionNode* condition,
                                 RvSQLList& list, uint32_t object_variable) {
  if (!condition) return sts::SUCCESS;
  RV_TRY(RvSQLCheckPlanLimits(ctx));
  const ScopedValue in_predicate(ctx.generation.in_predicate, true);
  const ScopedValue named_binding(ctx.generation.named_binding, true);

  const RvSQLPredicateNode* predicate = condition->predicate();
  if (!predicate) return RvSQLCompileLogical(ctx, *condition->connective(), list, object_variable);
  // A join has become navigation.
  return predicate->is_join ? sts::SUCCESS : RvSQLCompileSimplePredicate(ctx, *predicate, list);
}

std::vector<const RvSQLConditionNode*> RvSQLSplitCondition(const RvSQLConditionNode& condition,
                                                           RvSQLConnective connective) {
  std::vector<const RvSQLConditionNode*> operands;
  std::vector<const RvSQLConditionNode*> pending = {&condition};
  while (!pending.empty()) {
    const RvSQLConditionNode* next = pending.back();
    pending.pop_back();
    if (const RvSQLConnectiveNode* run = next->connective(); run && run->op == connective) {
      pending.insert(pending.end(), {run->right, run->left});
    } else {
      operands.push_back(next);
    }
  }
  return operands;
}

}  // namespace rv
