// The argument rules and the result types of the built-in functions.

#include <algorithm>
#include <string_view>

#include "client/api/sql/checks.h"
#include "client/api/sql/type_names.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/psm/actions/types.h"
#include "sql/compiler/semantics/builtin_calls.h"
#include "sql/compiler/semantics/comparisons.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

using Call = RvSQLBuiltinCallNode;

// Each message has its own word for a type without a name.
const char* type_name(TypeCode type, const char* nameless) {
  // A null name is tested first, because a string_view cannot be built from it; null and the name
  // of kUnknown both give way to the caller's word.
  const char* const name = RvSQLTypeName(type);
  return name && std::string_view(name) != RvSQLTypeName(TypeCode::kUnknown) ? name : nameless;
}

// The index is not checked, so the call must already have that many arguments.
TypeCode argument_type(const Call& call, size_t index = 0) {
  return RvSQLNodeType(*call.arguments[index]);
}

sts_status refuse_argument_type(RvSQLCompCtx& ctx, const Call& call, TypeCode type) {
  return ctx.Fail(sts::FUNCINVALTYPE, RvSQLTypeName(type), RvSQLBuiltinName(call.function));
}

// One letter per argument, and the last letter stands for the arguments beyond it: with "sn" and
// three arguments the checks are s, n, n. A letter other than s, i or n checks nothing here. A
// call with arguments needs at least one letter, since letters.size() - 1 wraps on an empty view.
sts_status check_argument_families(RvSQLCompCtx& ctx, const Call& call, std::string_view letters) {
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    const char letter = letters[std::min(i, letters.size() - 1)];
    const TypeCode type = argument_type(call, i);
    if (letter == 's') RV_TRY(RvSQLCheckStringType(ctx, type));
    if (letter == 'i') RV_TRY(RvSQLCheckIntegerType(ctx, type));
    if (letter == 'n') RV_TRY(RvSQLCheckNumericType(ctx, type));
  }
  return sts::SUCCESS;
}

// The function works in the encoding of its first argument. Plain constants first take that of the
// strings beside them.
void settle_encoding(RvSQLCompCtx& ctx, Call& call) {
  // Becomes the encoding of the first string argument that is not ASCII, and stays kNone when
  // there is none.
  SqlEncoding wide = SqlEncoding::kNone;
  for (const RvSQLValueNode* argument : call.arguments) {
    const SqlEncoding encoding = RvSQLNodeEncoding(*argument);
    if (!RvSQLIsStringType(RvSQLNodeType(*argument)) || encoding == SqlEncoding::kAscii) continue;
    if (wide == SqlEncoding::kNone) wide = encoding;
  }
  // The loop variable is a reference to the slot, so the node that the conversion returns takes
  // the argument's place in the call.
  for (RvSQLValueNode*& argument : call.arguments) {
    argument = &RvSQLConvertStringConstant(ctx, *argument, wide);
  }
  // Read after the loop, because the first argument may itself be a constant that was just
  // converted. The result takes the encoding only when its type, or the element type of a list, is
  // a string, so callers must set the result type beforehand.
  call.encoding = RvSQLNodeEncoding(*call.arguments.front());
  if (RvSQLIsStringType(RvSQLBaseType(call.result.type))) call.result.encoding = call.encoding;
}

// A type code can itself be a class id. The result keeps the two apart: kOid as the type and the
// class beside it.
void set_result_type(Call& call, TypeCode type) {
  call.result.type = is_class_id(type) ? TypeCode::kOid : type;
  call.result.class_id = class_of(type);
}

// Decides what kCountList really counts. A list keeps the function, a relationship turns it into
// kCountSuccessors, and under FILTERED it becomes kCountRows over the star behind the
// relationship. The caller must therefore not expect call.function to be the same afterwards.
sts_status check_count(RvSQLCompCtx& ctx, Call& call) {
  const RvSQLValueNode& argument = *call.arguments.front();
  const auto* property = argument.as<RvSQLPropertyNode>();
  if (property && property->is_relationship()) {
    // FILTERED keeps only the successors that WHERE chooses, for this aggregate as for the others
    // of the row; they are counted one by one.
    if (ctx.block && ctx.block->filter_mode == RvSQLFilterMode::kFiltered) {
      RvSQLPropertyNode* star = nullptr;
      RV_TRY(RvSQLResolveColumnBehind(ctx, *property, kStarName, star));
      call.arguments.front() = star;
      call.function = RvSQLBuiltin::kCountRows;
      return sts::SUCCESS;
    }
    call.function = RvSQLBuiltin::kCountSuccessors;
    return sts::SUCCESS;
  }
  if (RvSQLNodeIsList(argument)) return sts::SUCCESS;
  // Only a list or a relationship is counted. A property that is neither is named; any other
  // value has no name to show.
  if (property) return ctx.Fail(sts::INVALID_PROPERTY, call.argument_name);
  return ctx.Fail(sts::INVALID_EXPRESSION,
                  "COUNT function does not support parameter expression in this context");
}

// NULLIF compares as "=" does, in either order. Its first argument is also its value: a FLOAT
// compared widened is given as the FLOAT again.
void compare_as_equality(RvSQLCompCtx& ctx, Call& call) {
  // The second argument can be widened in place, since it never becomes the value of the call. The
  // first is widened through a copy of its pointer, which shows whether anything changed and
  // leaves the original slot alone. At most one of the two steps acts, as each needs a FLOAT
  // facing a DOUBLE.
  RvSQLWidenFloatAgainstDouble(ctx, call.arguments[1], *call.arguments[0]);
  RvSQLValueNode* first = call.arguments[0];
  RvSQLWidenFloatAgainstDouble(ctx, first, *call.arguments[1]);
  if (first == call.arguments[0]) return;
  // With a FLOAT f and a DOUBLE attribute d, NULLIF(f, d) becomes CAST(NULLIF(CAST(f AS DOUBLE),
  // d) AS FLOAT). The inner call is new and gets DOUBLE as its result.
  auto& compared = RvSQLNewBuiltinCall(ctx, RvSQLBuiltin::kNullIf, {first, call.arguments[1]});
  compared.result = {.type = TypeCode::kDouble};
  compared.encoding = call.encoding;
  // The existing node becomes the outer cast, so pointers to it stay good, and its result type is
  // still the FLOAT that check_alike took from the first argument.
  call.function = RvSQLBuiltin::kCast;
  call.arguments = RvSQLNodeList{&compared};
}

// COALESCE and NULLIF.
sts_status check_alike(RvSQLCompCtx& ctx, Call& call) {
  // The first argument fixes the type. It must be set before settle_encoding, which gives the
  // result an encoding only when its type is a string, and both must precede the normalized copy
  // that the other arguments are held against.
  set_result_type(call, argument_type(call));
  settle_encoding(ctx, call);
  const RvSQLTypeDesc expected = RvSQLNormalizeTypeDesc(call.result);
  for (size_t i = 1; i < call.arguments.size(); ++i) {
    const RvSQLValueNode& argument = *call.arguments[i];
    // Two objects pass whatever their classes are; other arguments must conform to the first. The
    // message counts arguments from 1, hence i + 1.
    const bool both_objects = expected.is_object() && RvSQLNodeIsObject(argument);
    if (both_objects || RvSQLNodeConformsToType(ctx, argument, expected)) continue;
    return ctx.Fail(sts::FUNCMISMATCHTYPE, RvSQLTypeName(argument_type(call, i)), i + 1,
                    RvSQLTypeName(call.result.type), RvSQLBuiltinName(call.function));
  }
  // Comes last, since it may replace both the function and the argument list that the loop above
  // reads and names in its message.
  if (call.function == RvSQLBuiltin::kNullIf) compare_as_equality(ctx, call);
  return sts::SUCCESS;
}

sts_status check_length(RvSQLCompCtx& ctx, Call& call) {
  const TypeCode type = argument_type(call);
  settle_encoding(ctx, call);
  return RvSQLIsBinaryType(type) ? sts::SUCCESS : RvSQLCheckStringType(ctx, type);
}

// The occurrence is the optional fourth argument. Only a constant can be judged here: 0 or -1 is
// refused, 1 passes, and a variable is let through. This runs after the family check of the
// arguments.
sts_status check_occurrence(RvSQLCompCtx& ctx, const Call& instr) {
  constexpr size_t kOccurrence = 3;
  if (instr.arguments.size() <= kOccurrence) return sts::SUCCESS;
  const auto* constant = instr.arguments[kOccurrence]->as<RvSQLConstantNode>();
  if (constant && constant->value.integer() <= 0) return ctx.Fail(sts::ARG_OUTOFBOUND, "");
  return sts::SUCCESS;
}

sts_status check_set_function(RvSQLCompCtx& ctx, Call& call) {
  // For a list the element type is judged, so the result is a single element's type and not a
  // list.
  const TypeCode type = RvSQLBaseType(argument_type(call));
  const bool is_average = call.function == RvSQLBuiltin::kAvg;
  const bool adds = is_average || call.function == RvSQLBuiltin::kSum;
  // Dates and times can be ordered but not added: MIN and MAX take them, SUM and AVG refuse them.
  if (!RvSQLIsOrderedScalarType(type) ||
      (adds && RvSQLPromotedType(type) == TypeCode::kTimestamp)) {
    return refuse_argument_type(ctx, call, type);
  }
  // The average of integers is a DOUBLE, while their SUM stays in the integer type; the average of
  // a FLOAT stays a FLOAT.
  call.result.type = is_average && RvSQLIsIntegerType(type) ? TypeCode::kDouble : type;
  return sts::SUCCESS;
}

// ELEMENT, SUBLIST and the subscript.
sts_status check_list_access(RvSQLCompCtx& ctx, Call& call) {
  TypeCode type = argument_type(call);
  if (!RvSQLNodeIsList(*call.arguments.front())) return refuse_argument_type(ctx, call, type);
  // An expression can be a list although its node carries only the element type, so the list type
  // is derived from that.
  if (!RvSQLIsListType(type)) type = RvSQLListTypeFor(type);  // of arithmetic on lists
  // SUBLIST gives a list again, the other two a single element. The type has to be in place before
  // settle_encoding looks at it.
  call.result.type = call.function == RvSQLBuiltin::kSublist ? type : RvSQLBaseType(type);
  settle_encoding(ctx, call);
  return sts::SUCCESS;
}

sts_status check_list_elements(RvSQLCompCtx& ctx, Call& list) {
  const RvSQLTypeDesc element_type = RvSQLNormalizeTypeDesc(list.result);
  // Elements are held by reference because the conversions below may put another node in the slot.
  for (RvSQLValueNode*& element : list.arguments) {
    if (!RvSQLNodeConformsToType(ctx, *element, element_type)) {
      return ctx.Fail(sts::INVALID_LIST_ELEMENT);
    }
    auto* constant = element->as<RvSQLConstantNode>();
    if (!constant) {
      return ctx.Fail(sts::STMT_TOO_COMPLEX, "list constructor can contain only literal constants");
    }
    // A null is refused on its own, after the conformity check and before the conversions.
    if (constant->value.is_null()) return ctx.Fail(sts::INVALID_LIST_ELEMENT);
    // The number is converted through `constant`, and the next line builds the element from
    // `constant`, so the order carries the first result into the second. The conversion to the
    // declared type works on what both have produced.
    RV_TRY(RvSQLConvertNumericConstant(ctx, constant, element_type.type));
    element = &RvSQLConvertStringConstant(ctx, *constant, element_type.encoding);
    RV_TRY(RvSQLConvertToDeclared(ctx, element, element_type));
  }
  return sts::SUCCESS;
}

sts_status check_ref(RvSQLCompCtx& ctx, Call& call) {
  const TypeCode type = argument_type(call);
  // The class of the result is left as it was, since a text does not tell it.
  if (RvSQLIsStringType(type)) return sts::SUCCESS;  // the text of an id, of any class
  const auto* object = call.arguments.front()->as<RvSQLPropertyNode>();
  // Other than a text, only a property of successor type that has a source will do, because the
  // class of the reference is read from that source.
  if (type != TypeCode::kSuccessors || !object || !object->source) {
    return ctx.Fail(sts::INCOMPTYPE, "of REF argument",
                    "the expected types like class alias or relationship");
  }
  call.result.class_id = object->source->class_id();
  // Class 0 has no name to look up.
  if (call.result.class_id == 0) return sts::SUCCESS;
  return RvSQLGetClassName(ctx, call.result.class_id, call.result.class_name);
}

sts_status check_cast(RvSQLCompCtx& ctx, const Call& call) {
  const TypeCode from = argument_type(call);
  if (RvSQLCastAllowed(from, call.result.type)) return sts::SUCCESS;
  return ctx.Fail(sts::INVALID_CAST, type_name(from, "Type unknown"),
                  type_name(call.result.type, "Type unknown"));
}

sts_status check_extract(RvSQLCompCtx& ctx, const Call& call) {
  const TypeCode type = argument_type(call);
  // Every field can be taken from a date or time. An interval offers all but YEAR and MONTH, and
  // other types offer none.
  if (RvSQLPromotedType(type) == TypeCode::kTimestamp) return sts::SUCCESS;
  if (type != TypeCode::kInterval) {
    return ctx.Fail(sts::INCOMPTYPE, RvSQLTypeName(type), "the parameter for EXTRACT");
  }
  if (call.field == ExtractField::kYear || call.field == ExtractField::kMonth) {
    return ctx.Fail(sts::INCOMPTYPE, "YEAR or MONTH for EXTRACT()", "Interval");
  }
  return sts::SUCCESS;
}

// What the catalogue's letters cannot say.
sts_status check_own_rule(RvSQLCompCtx& ctx, Call& call) {
  using enum RvSQLBuiltin;
  switch (call.function) {
    case kCountList:
      return check_count(ctx, call);
    case kCoalesce:
    case kNullIf:
      return check_alike(ctx, call);
    case kLength:
      return check_length(ctx, call);
    case kMin:
    case kMax:
    case kSum:
    case kAvg:
      return check_set_function(ctx, call);
    case kElement:
    case kSublist:
    case kSubscript:
      return check_list_access(ctx, call);
    case kList:
      return check_list_elements(ctx, call);
    case kRef:
      return check_ref(ctx, call);
    case kCast:
      return check_cast(ctx, call);
    case kCastToClass:
      // Only the kind of value is checked: any object passes, whatever its class is.
      if (is_class_id(argument_type(call))) return sts::SUCCESS;
      return ctx.Fail(sts::INCOMPTYPE, type_name(argument_type(call), "Unknown"), "Object");
    case kExtract:
      return check_extract(ctx, call);
    case kLookup:
      if (argument_type(call) == TypeCode::kString) return sts::SUCCESS;
      return ctx.Fail(sts::INCOMPTYPE, RvSQLTypeName(argument_type(call)),
                      RvSQLTypeName(TypeCode::kString));
    case kMod:
      // The result takes the type of the second argument, the divisor: a LONG modulo an INTEGER is
      // an INTEGER.
      call.result.type = argument_type(call, 1);
      return sts::SUCCESS;
    case kAbs:
    case kCeiling:
    case kFloor:
    case kTruncate:
    case kRound:
      // The type is copied before the family check has run; an argument refused there fails the
      // whole call, so the copied type is then of no account.
      call.result.type = argument_type(call);
      return sts::SUCCESS;
    default:
      return sts::SUCCESS;
  }
}

}  // namespace

// Applies the function's own rule, then the family letters, then the encoding. Only the occurrence
// of INSTR waits until the end, as it reads a constant's integer value.
sts_status RvSQLCheckBuiltinCall(RvSQLCompCtx& ctx, RvSQLBuiltinCallNode& call) {
  // Fetched before check_own_rule, which may turn the call into another function, such as NULLIF
  // into CAST. The letters are those of the function as it was called.
  const std::string_view letters = RvSQLGetBuiltinInfo(call.function).arguments;
  RV_TRY(check_own_rule(ctx, call));
  RV_TRY(check_argument_families(ctx, call, letters));
  if (letters.starts_with('s')) settle_encoding(ctx, call);
  return call.function == RvSQLBuiltin::kInstr ? check_occurrence(ctx, call) : sts::SUCCESS;
}

bool RvSQLCastAllowed(TypeCode from, TypeCode to) {
  using enum TypeCode;
  // All numeric types fall together as kLong, so DOUBLE to INTEGER is a cast within one family and
  // passes the equality test below. A relationship counts as a string, namely as the text of an
  // id.
  const auto family = [](TypeCode type) {
    return RvSQLIsNumericType(type) ? kLong : type == kSuccessors ? kString : type;
  };
  const auto has_text_form = [](TypeCode type) {
    return RvSQLIsStringType(type) || RvSQLIsOrderedScalarType(type) || type == kBoolean;
  };
  from = family(from);
  to = family(to);
  // Both sides need a text form, even when the types are equal; a type without one cannot be cast
  // to itself either.
  if (!has_text_form(from) || !has_text_form(to)) return false;
  // A string reaches, and is reached from, every type that has a text form.
  if (from == to || from == kString || to == kString) return true;
  // Between different families without a string only these remain: CHAR and numbers in both
  // directions, and TIMESTAMP to DATE but not DATE to TIMESTAMP.
  return (from == kChar && to == kLong) || (from == kLong && to == kChar) ||
         (from == kTimestamp && to == kDate);
}

}  // namespace rv
