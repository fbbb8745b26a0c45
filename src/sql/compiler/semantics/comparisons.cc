/*
 * Sorts a predicate into inclusion, object or plain value comparison, then refuses it or rewrites
 * its operator and operands. RvSQLCheckComparisonOperands settles inclusion over sets of objects
 * first, then looks for an operand that denotes objects, and leaves the rest to check_values.
 * Objects end as a direct id test, as a comparison of id texts or as an object comparison left as
 * written; values pass through encoding, entry point and type checks. The helpers take the
 * operator and the operand pointers by reference, so what they rewrite lands in the predicate
 * itself. A predicate may come through more than once, so rewritten operators such as kOidEqual
 * and the entry point forms are accepted again.
 */
#include "sql/compiler/semantics/comparisons.h"

#include <fmt/core.h>

#include <string>
#include <utility>

#include "client/api/sql/checks.h"
#include "client/api/sql/schema_names.h"
#include "runtime/text.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/semantics/builtin_calls.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

using enum RvSQLCompareOp;

bool is_equality(RvSQLCompareOp op) { return op == kEqual || op == kNotEqual; }
bool is_like(RvSQLCompareOp op) { return op == kLike || op == kNotLike; }
bool is_plain_in(RvSQLCompareOp op) { return op == kIn || op == kNotIn; }
// A range test: the four quantified operators must stay adjacent in the enum, with kNotAllIn first
// and kNotAnyIn last.
bool is_quantified_in(RvSQLCompareOp op) { return op >= kNotAllIn && op <= kNotAnyIn; }

bool has_type(const RvSQLValueNode* node, TypeCode type) { return RvSQLNodeType(*node) == type; }

bool is_relationship(const RvSQLValueNode* node) {
  const auto* property = node->as<RvSQLPropertyNode>();
  return property && property->is_relationship();
}

// p.OID, which is also what a further source of a join stands for, counts.
bool is_one_object(const RvSQLValueNode* node) {
  const auto* property = node->as<RvSQLPropertyNode>();
  return RvSQLNodeIsObject(*node) || (property && property->property == pseudo::kObject);
}

bool is_object_set(const RvSQLValueNode* node) {
  return has_type(node, TypeCode::kSuccessors) || has_type(node, TypeCode::kSelection);
}

// In the WHERE of a method's query OID is a text that still denotes its object.
bool denotes_objects(const RvSQLCompCtx& ctx, const RvSQLValueNode* node) {
  if (has_type(node, TypeCode::kSuccessors) || RvSQLNodeIsObject(*node)) return true;
  using enum RvSQLStatementKind;
  // In the conditions of IF, WHILE and REPEAT, and before WHERE has begun, OID is an ordinary text
  // and is compared as a value.
  const bool in_query = ctx.kind != kIf && ctx.kind != kWhile && ctx.kind != kRepeat;
  return RvSQLIsOidNode(*node) && ctx.in_psm() && in_query && ctx.block && ctx.block->where_started;
}

sts_status refuse_unless(RvSQLCompCtx& ctx, bool allowed) {
  return allowed ? sts::SUCCESS : ctx.Fail(sts::INVALID_COMPARISON);
}

sts_status refuse_relationship(RvSQLCompCtx& ctx) {
  return ctx.Fail(sts::INCOMPTYPE, "OID or relationship", "non '0x...' expression");
}

// -- Inclusion

// Every class of the left side must fit one of the right side. An empty selection has no class.
sts_status check_member_classes(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate) {
  const auto classes_of = [&](const RvSQLValueNode* side) {
    // A selection has one class of its own, where 0 means none and gives an empty array; other
    // operands may yield several classes.
    if (!has_type(side, TypeCode::kSelection)) return RvSQLCollectSelectionClasses(ctx, *side);
    const oid_t class_id = RvSQLNodeClass(ctx, *side);
    return class_id != 0 ? RvOidArray{class_id} : RvOidArray{};
  };
  const RvOidArray targets = classes_of(predicate.right);
  // Without a class on the right there is nothing to fit. An empty left side passes too, as the
  // loop below then has no turns.
  if (targets.empty()) return sts::SUCCESS;

  for (const oid_t member : classes_of(predicate.left)) {
    if (RvSQLIsSubclassOfAny(ctx, member, targets)) continue;
    const char* source = is_one_object(predicate.left) ? "of object source"
                         : has_type(predicate.left, TypeCode::kSelection)
                             ? "of selection source"
                             : "of relationship source";
    return ctx.Fail(sts::INCOMPTYPE, source,
                    has_type(predicate.right, TypeCode::kSelection)
                        ? "selection target in the IN predicate"
                        : "relationship target in the IN predicate");
  }
  return sts::SUCCESS;
}

sts_status check_quantified_in(RvSQLCompCtx& ctx, const RvSQLPredicateNode& predicate) {
  const bool both_relationships = has_type(predicate.left, TypeCode::kSuccessors) &&
                                  has_type(predicate.right, TypeCode::kSuccessors);
  // Outside methods the classes are compared only between two relationships; a pair with a
  // selection passes there without this check.
  return ctx.in_psm() || both_relationships ? check_member_classes(ctx, predicate) : sts::SUCCESS;
}

// -- Objects

sts_status check_relationship(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate,
                              const RvSQLValueNode* other) {
  // Beside IN, the only test open to a relationship is whether it is null.
  if (is_equality(predicate.op) && has_type(other, marker::kIsNull)) return sts::SUCCESS;
  if (!is_plain_in(predicate.op)) return refuse_relationship(ctx);
  if (has_type(other, TypeCode::kSuccessors)) {
    return ctx.Fail(
        sts::INVALID_EXPRESSION,
        "the IN predicate with relationships needs to be preceded by the keyword ANY or "
        "ALL, e.g., ANY relationship1 IN relationship2");
  }
  if (!has_type(other, TypeCode::kSelection)) return refuse_relationship(ctx);
  // A relationship can hold many objects, so plain IN over a selection is read as ANY: kIn becomes
  // kAnyIn and kNotIn becomes kNotAnyIn.
  predicate.op = predicate.op == kIn ? kAnyIn : kNotAnyIn;
  return sts::SUCCESS;
}

// Replaces an object by the text of its id.
sts_status read_id_text(RvSQLCompCtx& ctx, RvSQLValueNode*& object) {
  const auto* property = object->as<RvSQLPropertyNode>();
  if (!property) return RvSQLResolvePropertyOfExpression(ctx, *object, kOidName, object);
  // The copy is turned into the OID property and takes the slot; the original node stays as it is
  // for others that point to it. Class and `only` are cleared because the copy is now a string and
  // no longer an object.
  auto& text = ctx.New<RvSQLPropertyNode>(*property);
  text.property = pseudo::kOid;
  text.type = TypeCode::kString;
  text.encoding = SqlEncoding::kAscii;
  text.class_id = 0;
  text.only = false;
  object = &text;
  return sts::SUCCESS;
}

// Lower-case hexadecimal without leading zeros, the form in which id constants are compared: 255
// gives "0xff".
RvSQLValueNode* make_id_constant(RvSQLCompCtx& ctx, uint64_t id) {
  return &RvSQLMakeStringConstant(ctx, fmt::format("0x{:x}", id));
}

// An integer, a text that begins with a number, or a string variable.
bool is_object_id(const RvSQLValueNode* node) {
  const auto* constant = node->as<RvSQLConstantNode>();
  // A variable qualifies by its type alone, since its text is not known here.
  if (!constant) return node->is<RvSQLVariableNode>() && has_type(node, TypeCode::kString);
  if (!constant->value.is_string()) return constant->value.is(TypeCode::kLong);
  uint64_t number = 0;
  // The status is dropped because only the number matters: `number` starts at 0, so a text that
  // yields nothing, or yields zero, is not taken for an id.
  static_cast<void>(aocstrtouint64(constant->value.text(), number, 0));
  return number != 0;
}

sts_status compare_with_id(RvSQLCompCtx& ctx, RvSQLCompareOp& op, RvSQLValueNode*& object,
                           RvSQLValueNode*& id) {
  // Only a constant can be a LONG here, since is_object_id lets a variable through only as a
  // string; the constant can therefore be used without a null test.
  if (has_type(id, TypeCode::kLong)) {
    id = make_id_constant(ctx, static_cast<uint64_t>(id->as<RvSQLConstantNode>()->value.integer()));
  }
  // A plan can go straight to the object of a source. Everything else compares texts.
  const auto* property = object->as<RvSQLPropertyNode>();
  // Needs "=" and a property with a source. "<>" and objects without a source go on to the
  // comparison of texts.
  if (op == kEqual && property && property->source) {
    op = kOidEqual;
    return sts::SUCCESS;
  }
  // Texts are equal only when written alike, so a constant is parsed and written anew: "0x00ff"
  // and the number 255 both end as "0xff". A variable is left as it is.
  if (const auto* constant = id->as<RvSQLConstantNode>()) {
    uint32_t number = 0;
    RV_TRY(RvSQLParseUnsignedConstant(ctx, constant->value.text(), number));
    id = make_id_constant(ctx, number);
  }
  return read_id_text(ctx, object);
}

sts_status check_object(RvSQLCompCtx& ctx, RvSQLCompareOp& op, RvSQLValueNode*& object,
                        RvSQLValueNode*& other) {
  // Objects have no order and no pattern, so only "=" and "<>" go further. Both read the same with
  // the sides exchanged, which lets the caller hand over the operands in either order.
  RV_TRY(refuse_unless(ctx, is_equality(op)));
  if (is_relationship(other)) return refuse_relationship(ctx);
  // Must come before the tests below, which would refuse an id constant against a typed object.
  if (is_object_id(other)) return compare_with_id(ctx, op, object, other);

  if (RvSQLNodeIsObject(*object) && RvSQLNodeIsObject(*other)) {
    const oid_t a = class_of(RvSQLNodeType(*object));
    const oid_t b = class_of(RvSQLNodeType(*other));
    // Either class may be the more general one: a base class object can be compared with one of
    // its subclass from either side, while unrelated classes are refused. The operands stay
    // objects.
    return refuse_unless(ctx, RvSQLIsSubclassOf(ctx.api_context(), a, b) ||
                                  RvSQLIsSubclassOf(ctx.api_context(), b, a));
  }
  if (denotes_objects(ctx, other) || RvSQLIsOidNode(*other)) {
    // Both sides become id texts, so that an object can meet an OID.
    RV_TRY(read_id_text(ctx, object));
    return read_id_text(ctx, other);
  }
  // What is left for a typed object is the null test. An OID may still be compared with any string
  // expression, and then stays as written.
  if (RvSQLNodeIsObject(*object)) return refuse_unless(ctx, has_type(other, marker::kIsNull));
  return refuse_unless(ctx, RvSQLIsOidNode(*object) && RvSQLIsStringType(RvSQLNodeType(*other)));
}

// -- Values

sts_status check_entry_point(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate) {
  RV_TRY(
      refuse_unless(ctx, RvSQLTypesCompatible(TypeCode::kString, RvSQLNodeType(*predicate.right))));
  constexpr std::pair<RvSQLCompareOp, RvSQLCompareOp> kLookups[] = {
      {kEqual, kEntryPointEqual},
      {kNotEqual, kEntryPointNotEqual},
      {kLike, kEntryPointLike},
      {kNotLike, kEntryPointNotLike},
  };
  for (const auto& [plain, lookup] : kLookups) {
    // The lookup form is matched as well as the plain one, so a predicate that was already
    // rewritten passes again unchanged. Operators outside the table, such as "<", are refused.
    if (predicate.op != plain && predicate.op != lookup) continue;
    predicate.op = lookup;
    return sts::SUCCESS;
  }
  return ctx.Fail(sts::INVALID_COMPARISON);
}

bool is_marker_test(TypeCode right) {
  return right == marker::kIsNull || right == marker::kIsUnknown || right == marker::kIsDefault;
}

// Only the value at run time can tell.
bool is_open_type(TypeCode type) {
  return type == kNoType || type == TypeCode::kAny || type == TypeCode::kNull;
}

bool values_compare(const RvSQLPredicateNode& predicate) {
  const TypeCode left = RvSQLNodeType(*predicate.left);
  TypeCode right = RvSQLNodeType(*predicate.right);
  // An entry point is accepted only on the left, where check_values has already dealt with it. The
  // test precedes the open types, which would otherwise let it through.
  if (right == marker::kEntryPoint) return false;
  if (is_open_type(left) || is_open_type(right) || is_marker_test(right)) return true;

  if (is_plain_in(predicate.op)) {
    if (!RvSQLNodeIsList(*predicate.right)) return false;
    // From here on `right` is the element type, so that the left value is compared with one
    // element of the list.
    right = RvSQLListElementType(right);
  }
  // Only the left side needs this test; a right side that is not a string is left to the
  // compatibility test at the end.
  if (is_like(predicate.op) && !RvSQLIsStringType(left)) return false;
  // Lists are equal or not, element by element; they have no order.
  const bool left_is_list = RvSQLNodeIsList(*predicate.left);
  if (!is_plain_in(predicate.op) && (left_is_list || RvSQLNodeIsList(*predicate.right))) {
    // A list is never compared with a single value outside IN.
    if (!left_is_list || !RvSQLNodeIsList(*predicate.right)) return false;
    if (predicate.op != kEqual && predicate.op != kNotEqual) return false;
    return RvSQLTypesCompatible(RvSQLListElementType(left), RvSQLListElementType(right));
  }
  // CHAR is held to a stricter rule than the general compatibility: when one side is CHAR, the
  // node on the other side must count as a char too.
  if (right == TypeCode::kChar && !RvSQLIsCharNode(*predicate.left)) return false;
  if (left == TypeCode::kChar && !RvSQLIsCharNode(*predicate.right)) return false;
  return RvSQLTypesCompatible(left, right);
}

// A literal, or arithmetic over literals only.
bool is_written_number(const RvSQLValueNode* node) {
  // A constant of any type counts, since the caller has already found a DOUBLE. An absent operand
  // is accepted, so -1.5 and 2 * 1.5 are both written numbers, while one attribute anywhere inside
  // makes the answer false.
  if (node->is<RvSQLConstantNode>()) return true;
  const auto* operation = node->as<RvSQLOperatorNode>();
  return operation && (!operation->left || is_written_number(operation->left)) &&
         (!operation->right || is_written_number(operation->right));
}

void widen_float_against_double(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate) {
  // Relies on the enum keeping the six comparison operators together from kEqual to kGreater. LIKE
  // and IN are not widened.
  if (predicate.op < kEqual || predicate.op > kGreater) return;
  RvSQLWidenFloatAgainstDouble(ctx, predicate.left, *predicate.right);
  RvSQLWidenFloatAgainstDouble(ctx, predicate.right, *predicate.left);
}

sts_status check_values(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate) {
  RvSQLValueNode*& left = predicate.left;
  RvSQLValueNode*& right = predicate.right;
  // Each side is offered the other's encoding. The second line reads `right` after its conversion,
  // so two constants end up alike instead of exchanging their encodings.
  right = &RvSQLConvertStringConstant(ctx, *right, RvSQLNodeEncoding(*left));
  left = &RvSQLConvertStringConstant(ctx, *left, RvSQLNodeEncoding(*right));
  // Comes before the general type test, because only check_entry_point changes the operator to its
  // lookup form.
  if (has_type(left, marker::kEntryPoint)) return check_entry_point(ctx, predicate);
  RV_TRY(refuse_unless(ctx, values_compare(predicate)));
  widen_float_against_double(ctx, predicate);
  return sts::SUCCESS;
}

bool is_star(const RvSQLValueNode* node) {
  const auto* property = node->as<RvSQLPropertyNode>();
  return property && property->is_star();
}

}  // namespace

void RvSQLWidenFloatAgainstDouble(RvSQLCompCtx& ctx, RvSQLValueNode*& operand,
                                  const RvSQLValueNode& other) {
  // With a FLOAT f, f = 0.1 stays a FLOAT comparison, and so does f = 0.1 + 0.2; against a DOUBLE
  // attribute d, f is wrapped in a cast.
  if (!has_type(operand, TypeCode::kFloat) || !has_type(&other, TypeCode::kDouble) ||
      is_written_number(&other)) {
    return;
  }
  auto& cast = RvSQLNewBuiltinCall(ctx, RvSQLBuiltin::kCast, RvSQLNodeList{operand});
  // The type is set at once, so a second call with the sides exchanged finds a DOUBLE on both and
  // adds no further cast.
  cast.result = {.type = TypeCode::kDouble};
  operand = &cast;
}

sts_status RvSQLCheckComparisonOperands(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate) {
  if (ctx.syntax_only() || RvSQLPathsAreDeferred(ctx)) return sts::SUCCESS;
  RvSQLCompareOp& op = predicate.op;
  // Already in its final form; checking it as an ordinary comparison would have to start from an
  // operator that no longer stands there.
  if (op == kOidEqual) return sts::SUCCESS;
  if (is_star(predicate.left) || is_star(predicate.right)) {
    return ctx.Fail(sts::INVALID_PROPERTY, "");
  }

  if (is_quantified_in(op)) {
    // The quantifier matters only between two sets. Otherwise the operator is reduced to kIn or
    // kNotIn and goes on through the tests below.
    if (is_object_set(predicate.left) && is_object_set(predicate.right)) {
      return check_quantified_in(ctx, predicate);
    }
    // Over a single value the quantifier says nothing.
    op = op == kAllIn || op == kAnyIn ? kIn : kNotIn;
  }
  // For one object ALL and ANY mean the same, so kIn can become kAllIn and kNotIn kNotAnyIn. A
  // quantified operator that was just reduced arrives here too: ANY over a single object becomes
  // kIn and then kAllIn.
  if (is_plain_in(op) && is_one_object(predicate.left) && is_object_set(predicate.right)) {
    op = op == kIn ? kAllIn : kNotAnyIn;
    return check_member_classes(ctx, predicate);
  }

  const bool object_is_left = denotes_objects(ctx, predicate.left);
  // IS OF asks for the class of its left side, so that side must denote objects.
  if (op == kIsOf || op == kIsNotOf) return refuse_unless(ctx, object_is_left);
  if (!object_is_left && !denotes_objects(ctx, predicate.right))
    return check_values(ctx, predicate);

  // References to the predicate's own pointers, so a replaced operand lands on the side it came
  // from. When both sides denote objects, the left one is taken as `object`.
  RvSQLValueNode*& object = object_is_left ? predicate.left : predicate.right;
  RvSQLValueNode*& other = object_is_left ? predicate.right : predicate.left;
  if (is_relationship(object)) return check_relationship(ctx, predicate, other);
  return check_object(ctx, op, object, other);
}

}  // namespace rv
