/*
 * Decides whether a value may stand where a type is declared, and rewrites the expression so that
 * it arrives there in that type. A method call is checked argument by argument: each is resolved,
 * tested with RvSQLIsAssignable, brought to the parameter's kind of number, and last fitted to the
 * declared type by RvSQLConvertToDeclared, which RETURN uses as well. The conversions work through
 * a reference to the node pointer: a numeric constant is converted during compilation, while a
 * computed value is wrapped in a CAST that runs with the plan. Overrides are judged by the same
 * assignability test, applied to types instead of values.
 */
#include "sql/compiler/psm/actions/types.h"

#include <algorithm>
#include <initializer_list>

#include "client/api/sql/schema_names.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/psm/methods.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

// Whether every value of the type `given` may stand where `wanted` is declared.
bool accepts(RvSQLCompCtx& ctx, const RvSQLTypeDesc& wanted, const RvSQLTypeDesc& given) {
  // Tables match column by column in order, by type alone; the names of the columns play no part,
  // and a different number of columns is a mismatch.
  if (wanted.type == TypeCode::kTable && given.type == TypeCode::kTable) {
    return std::ranges::equal(wanted.columns, given.columns, [](const auto& a, const auto& b) {
      return a.type.type == b.type.type || RvSQLTypesCompatible(a.type.type, b.type.type);
    });
  }
  // RvSQLIsAssignable judges a value, not a type, so a temporary variable node of the type `given`
  // is asked about. Both objects live only for this call and must not be kept.
  RvSQLPsmVariable variable{.name = {}, .type = given};
  RvSQLVariableNode value;
  value.variable = &variable;
  return RvSQLIsAssignable(ctx, value, wanted);
}

// A parameter has the type of the value that it is given, so a DOUBLE that was passed an integer
// would divide as one. A signature holds no scale, so a DOUBLE given for a NUMERIC stays as it is.
sts_status convert_argument(RvSQLCompCtx& ctx, RvSQLValueNode*& argument,
                            const RvSQLTypeDesc& parameter) {
  argument = &RvSQLConvertStringConstant(ctx, *argument, parameter.encoding);
  if (auto* constant = argument->as<RvSQLConstantNode>()) {
    if (!RvSQLIsNumericType(parameter.type)) return sts::SUCCESS;
    RV_TRY(RvSQLConvertNumericConstant(ctx, constant, parameter.type));
    // The converted constant is written back, so that the call holds it and not the one that was
    // parsed.
    argument = constant;
    return sts::SUCCESS;
  }

  const TypeCode given = RvSQLNodeType(*argument);
  if (!RvSQLIsNumericType(given) || !RvSQLIsNumericType(parameter.type)) return sts::SUCCESS;
  const TypeCode from = RvSQLPromotedType(given);
  const TypeCode to = RvSQLPromotedType(parameter.type);
  // Types that promote alike need no cast here. A declared type that is narrower than its promoted
  // type is left to RvSQLConvertToDeclared, which the caller runs next.
  if (from == to || (from == TypeCode::kDouble && to == TypeCode::kNumeric)) return sts::SUCCESS;

  auto& cast = ctx.New<RvSQLBuiltinCallNode>();
  cast.function = RvSQLBuiltin::kCast;
  cast.arguments = {argument};
  cast.result.type = to;
  if (to == TypeCode::kNumeric) {
    // The scale takes its digits out of the precision, so adding it leaves
    // kDefaultNumericPrecision digits before the point.
    cast.result.precision = kDefaultNumericPrecision + kDefaultNumericScale;
    cast.result.scale = kDefaultNumericScale;
  }
  argument = &cast;
  return sts::SUCCESS;
}

// Whether a value of the type `given` may lie outside the numbers of `declared`.
bool may_not_fit(TypeCode declared, const RvSQLTypeDesc& type, TypeCode given) {
  using enum TypeCode;
  constexpr TypeCode kIntegers[] = {kByte, kShort, kInteger, kLong};
  // The rank is the place in kIntegers, which must therefore stay ordered from narrow to wide. A
  // type that is not listed gets 4, one past kLong.
  const auto rank = [&](TypeCode code) { return std::ranges::find(kIntegers, code) - kIntegers; };
  switch (declared) {
    case kByte:
    case kShort:
    case kInteger:
      // A LONG (3) given for an INTEGER (2) may not fit, and a SHORT (1) does. A DOUBLE ranks 4
      // and so needs the cast for each of these three types.
      return rank(given) > rank(declared);
    case kFloat:
      // Rounded, or only marked as a FLOAT, whatever made it.
      return true;
    case kNumeric:
      // A NUMERIC declared without a precision sets no bound, so the value is taken as it is.
      return type.precision != 0;
    default:
      return false;
  }
}

sts_status check_text_size(RvSQLCompCtx& ctx, const RvSQLValueNode& value,
                           const RvSQLTypeDesc& declared) {
  const auto* constant = value.as<RvSQLConstantNode>();
  // A `max_size` below 1 means that no length was declared. Computed texts pass here too, as their
  // length is not known yet.
  if (!constant || !constant->value.is_string() || declared.max_size < 1 ||
      !RvSQLIsStringType(declared.type) || constant->value.encoding() == SqlEncoding::kUtf16) {
    return sts::SUCCESS;
  }
  const std::string_view text = constant->value.text();
  // The size is counted in bytes: with a `max_size` of 3, a constant of 3 bytes passes and one of
  // 4 fails.
  if (text.size() <= static_cast<size_t>(declared.max_size)) return sts::SUCCESS;
  return ctx.Fail(sts::INVALSTRINGSIZE, std::string(text), 0, declared.max_size);
}

// A text computed for a VARCHAR(n) is measured when it is made, by the CAST that carries n.
bool is_measured_text(const RvSQLTypeDesc& declared, TypeCode given) {
  return sql_cast_length_bytes(declared.type, declared.max_size) && RvSQLIsStringType(given);
}

RvSQLSignature signature_of(const RvSQLTypeDesc& result,
                            std::initializer_list<RvSQLTypeDesc> parameters = {}) {
  RvSQLSignature signature{.result = result};
  for (const RvSQLTypeDesc& type : parameters) signature.parameters.push_back({.type = type});
  return signature;
}

}  // namespace

sts_status RvSQLResolveTypeClass(RvSQLCompCtx& ctx, RvSQLTypeDesc& type) {
  if (type.type != kClassType && type.type != TypeCode::kSelection) return sts::SUCCESS;
  // A type without a class name fails here, before any lookup.
  if (type.class_name.empty()) return ctx.Fail(sts::NOSUCHCLASS, "???");
  RV_TRY(RvSQLResolveClass(ctx, type.class_name, type.class_id));
  // This must follow the lookup, which fills in `class_id`.
  RvSQLAddMethodDependency(ctx, type.class_id);
  return sts::SUCCESS;
}

sts_status RvSQLConvertToDeclared(RvSQLCompCtx& ctx, RvSQLValueNode*& value,
                                  const RvSQLTypeDesc& declared) {
  // RvSQLSetReturn passes null for a RETURN without a value.
  if (!value) return sts::SUCCESS;
  if (RvSQLIsListType(declared.type)) {
    // The elements of a list written out reach the type of the declared list's elements.
    auto* list = value->as<RvSQLBuiltinCallNode>();
    // Only a list written out has elements to convert; a list from a variable or a call is left
    // alone.
    if (!list || list->function != RvSQLBuiltin::kList) return sts::SUCCESS;
    const RvSQLTypeDesc element = RvSQLNormalizeTypeDesc(declared);
    // Taken by reference, so that a cast made for an element replaces it inside the list.
    for (RvSQLValueNode*& argument : list->arguments) {
      RV_TRY(RvSQLConvertToDeclared(ctx, argument, element));
    }
    return sts::SUCCESS;
  }
  RV_TRY(check_text_size(ctx, *value, declared));
  const TypeCode given = RvSQLNodeType(*value);
  // Constants are left out because check_text_size has just measured them.
  if (is_measured_text(declared, given) && !value->as<RvSQLConstantNode>()) {
    auto& cast = ctx.New<RvSQLBuiltinCallNode>();
    cast.function = RvSQLBuiltin::kCast;
    cast.arguments = {value};
    cast.result.type = declared.type;
    // The encoding is the value's own, not the declared one: this cast is there for the length and
    // asks for no other encoding.
    cast.result.encoding = RvSQLNodeTypeDesc(*value).encoding;
    cast.result.max_size = declared.max_size;
    value = &cast;
    return sts::SUCCESS;
  }
  // A DOUBLE holds a FLOAT widened, and compares as the DOUBLE that it then is.
  const bool widens_float = declared.type == TypeCode::kDouble && given == TypeCode::kFloat;
  // An INTEGER for a SHORT goes on to the cast, while a SHORT for an INTEGER returns here
  // unchanged. Values that are not numbers also end here.
  if (!widens_float && (!RvSQLIsNumericType(declared.type) || !RvSQLIsNumericType(given) ||
                        !may_not_fit(declared.type, declared, given))) {
    return sts::SUCCESS;
  }
  const CastTarget target = {
      .type = declared.type, .precision = declared.precision, .scale = declared.scale};
  if (auto* constant = value->as<RvSQLConstantNode>()) {
    RV_TRY(RvSQLCastNumericConstant(ctx, constant, target));
    value = constant;
    return sts::SUCCESS;
  }
  // The value is known only when the plan runs, so the check of its range is left to this cast.
  auto& cast = ctx.New<RvSQLBuiltinCallNode>();
  cast.function = RvSQLBuiltin::kCast;
  cast.arguments = {value};
  cast.result.type = declared.type;
  cast.result.precision = declared.precision;
  cast.result.scale = declared.scale;
  value = &cast;
  return sts::SUCCESS;
}

bool RvSQLIsAssignable(RvSQLCompCtx& ctx, const RvSQLValueNode& value, const RvSQLTypeDesc& type) {
  if (!type.is_object()) return RvSQLNodeConformsToType(ctx, value, type);
  // The order of the two classes matters: the declared class must be the superclass. Exchanged, an
  // object of a superclass would pass where a subclass is declared.
  return RvSQLNodeIsObject(value) &&
         RvSQLIsSuperclassOf(ctx.api_context(), type.class_id, class_of(RvSQLNodeType(value)));
}

sts_status RvSQLCheckMethodCall(RvSQLCompCtx& ctx, const RvSQLSignature& signature,
                                RvSQLMethodCall& call) {
  call.result = signature.result;
  // The loop runs over the parameters, so a missing argument is noticed before it is read: with
  // three parameters and two arguments it fails at i = 2. Surplus arguments are refused after the
  // loop without being resolved.
  for (size_t i = 0; i < signature.parameters.size(); ++i) {
    if (i == call.arguments.size()) return ctx.Fail(sts::TOO_FEW_ARGUMENTS, call.name);
    const RvSQLTypeDesc& parameter = signature.parameters[i].type;
    RV_TRY(RvSQLResolveExpression(ctx, call.arguments[i]));
    if (!RvSQLIsAssignable(ctx, *call.arguments[i], parameter)) {
      return ctx.Fail(sts::INVALID_PARAMETER, call.name,
                      sts_format("(type mismatch for parameter %d)", i + 1));
    }
    // The order counts. The first call makes an INTEGER given for a DOUBLE a DOUBLE, and the
    // second then looks at the type that the first one left, adding a cast only if that may still
    // not fit.
    RV_TRY(convert_argument(ctx, call.arguments[i], parameter));
    RV_TRY(RvSQLConvertToDeclared(ctx, call.arguments[i], parameter));
  }
  if (call.arguments.size() == signature.parameters.size()) return sts::SUCCESS;
  return ctx.Fail(sts::TOO_MANY_ARGUMENTS, call.name);
}

sts_status RvSQLCheckMethodOverride(RvSQLCompCtx& ctx, std::string_view name,
                                    const RvSQLSignature& inherited, const RvSQLSignature& own) {
  // The result is tested in the opposite direction to the parameters: callers that know only the
  // inherited method must be able to use what this one returns.
  if (!accepts(ctx, inherited.result, own.result)) return ctx.Fail(sts::INVALID_SIGNATURE, name);
  for (size_t i = 0; i < inherited.parameters.size(); ++i) {
    if (i == own.parameters.size()) return ctx.Fail(sts::TOO_FEW_ARGUMENTS, name);
    // The method's own parameter must take whatever the inherited one took. Where the inherited
    // method takes an object of class B, its override may declare a superclass of B, but not a
    // subclass.
    if (!accepts(ctx, own.parameters[i].type, inherited.parameters[i].type) ||
        own.parameters[i].mode != inherited.parameters[i].mode) {
      return ctx.Fail(sts::INVALID_SIGNATURE, name);
    }
  }
  if (own.parameters.size() == inherited.parameters.size()) return sts::SUCCESS;
  return ctx.Fail(sts::TOO_MANY_ARGUMENTS, name);
}

// The class matters only to methods that take or give elements. A method that returns nothing has
// the result type kNull.
RvSQLSignature RvSQLBuiltinMethodSignature(BuiltinMethod method, oid_t element_class) {
  const RvSQLTypeDesc nothing{.type = TypeCode::kNull};
  const RvSQLTypeDesc boolean{.type = TypeCode::kBoolean};
  const RvSQLTypeDesc integer{.type = TypeCode::kInteger};
  const RvSQLTypeDesc element{.type = kClassType, .class_id = element_class};
  const RvSQLTypeDesc elements{.type = TypeCode::kSelection, .class_id = element_class};

  using enum BuiltinMethod;
  switch (method) {
    case kIsMetaSchema:
    case kIsPredefinedObject:
      return signature_of(boolean);
    case kCount:
      return signature_of(integer);
    case kRemove:
    case kContains:
      return signature_of(boolean, {element});
    case kRemoveAt:
      return signature_of(nothing, {integer});
    case kGet:
      return signature_of(element, {integer});
    case kAdd:
      return signature_of(nothing, {element});
    case kSet:
    case kInsert:
      return signature_of(nothing, {integer, element});
    case kAddAll:
      return signature_of(nothing, {elements});
    // Every method not named above takes no parameters and returns nothing.
    default:
      return signature_of(nothing);
  }
}

}  // namespace rv
