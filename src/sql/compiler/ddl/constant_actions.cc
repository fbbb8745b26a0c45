// The actions on default values and on list constants.

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/numeric.h"
#include "runtime/real.h"
#include "sql/common/convert.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/ddl/actions.h"

namespace rv {
namespace {

// Null when only the syntax is checked.
RvSQLAttributeDescription* current_attribute(RvSQLCompCtx& ctx) {
  auto* cls = ctx.ddl ? std::get_if<RvSQLClassDescription>(&ctx.ddl->object) : nullptr;
  return cls ? std::get_if<RvSQLAttributeDescription>(&cls->current_property) : nullptr;
}

bool can_hold(RvSQLCompCtx& ctx, TypeCode type, const RvSQLValueNode& node) {
  if (!RvSQLNodeConformsToType(ctx, node, {.type = type})) return false;
  const auto* constant = node.as<RvSQLConstantNode>();
  if (!constant || RvSQLPromotedType(type) != TypeCode::kLong) return true;
  try {
    const std::optional<int64_t> integer = sql_to_integer(constant->value);
    return !integer || !RvSQLIntegerOutOfRange(*integer, type);
  } catch (const sts_error&) {
    return false;  // a real number beyond every integer
  }
}

// A default is kept exactly, as a stored value would be, or refused: an integer attribute takes
// only whole numbers, a NUMERIC only what its precision and scale hold, an ANY only a NUMERIC that
// its NUMERIC(19,2) holds, a FLOAT no number that it would make 0, a DATE no time of day, a sized
// string or BYTES no more than its size, a list no more than its elements. Assignments of
// statements convert; a default that changed would hold another value than the script says.
bool keeps_exactly(const RvSQLTypeDesc& type, const SqlValue& value) {
  if (type.type == TypeCode::kAny && value.is(TypeCode::kNumeric)) {
    return rvs_numeric_fit_in_any(value.numeric()) == AnyNumericFit::kExact;
  }
  if (RvSQLPromotedType(type.type) == TypeCode::kLong && type.type != TypeCode::kBoolean) {
    if (value.is(TypeCode::kDouble)) return std::trunc(value.real()) == value.real();
    if (value.is(TypeCode::kNumeric)) {
      rvs_numeric whole = value.numeric();
      return rvs_truncate_numeric(whole, value.numeric(), 0) == NumericResult::kOk &&
             rvs_compare_numeric(whole, value.numeric()) == 0;
    }
    return true;
  }
  if (type.type == TypeCode::kNumeric &&
      (value.is(TypeCode::kNumeric) || value.is(TypeCode::kLong) || value.is(TypeCode::kDouble))) {
    // A real number is taken by the decimals that it is written with, as 1.25E0 is 1.25.
    rvs_numeric given;
    if (value.is(TypeCode::kDouble)) {
      if (rvs_double_to_numeric(given, value.real()) != NumericResult::kOk) return false;
    } else {
      given = value.is(TypeCode::kLong) ? rvs_rv64_to_numeric(value.integer()) : value.numeric();
    }
    rvs_numeric held = given;
    const int precision = type.precision != 0 ? type.precision : kDefaultNumericPrecision;
    return rvs_numeric_cast(held, precision, type.scale) == NumericResult::kOk &&
           rvs_compare_numeric(held, given) == 0;
  }
  // A FLOAT rounds a real to its nearest, but one too small to be anything but 0 there is lost.
  if (type.type == TypeCode::kFloat &&
      (value.is(TypeCode::kDouble) || value.is(TypeCode::kNumeric))) {
    const double real =
        value.is(TypeCode::kDouble) ? value.real() : rvs_numeric_to_double(value.numeric());
    return !rv_float_underflows(real);
  }
  // A DATE keeps no time of day.
  if (type.type == TypeCode::kDate && value.is(TypeCode::kTimestamp)) {
    return sql_date_of(value.time()) == value.time();
  }
  if (type.max_size > 0 && (value.is_string() || value.is(TypeCode::kBytes))) {
    const size_t unit = value.is_string() ? character_size(value.encoding()) : 1;
    return value.bytes().size() / std::max<size_t>(unit, 1) <= static_cast<size_t>(type.max_size);
  }
  return true;
}

// What each element of a list attribute is held to as it is read. A string's size is checked once
// the list has taken the attribute's encoding, in which its characters are counted.
RvSQLTypeDesc element_of(const RvSQLTypeDesc& list) {
  RvSQLTypeDesc element = list;
  element.type = RvSQLListElementType(list.type);
  element.max_size = 0;
  element.max_elements = 0;
  return element;
}

bool keeps_exactly(const RvSQLTypeDesc& type, const RvSQLValueNode& node) {
  if (const auto* constant = node.as<RvSQLConstantNode>())
    return keeps_exactly(type, constant->value);
  // The elements were converted to the list's type as they were read.
  const auto* list = node.as<RvSQLBuiltinCallNode>();
  if (!list) return true;
  if (type.max_elements > 0 && list->arguments.size() > static_cast<size_t>(type.max_elements)) {
    return false;
  }
  if (type.type != TypeCode::kStringList || type.max_size <= 0) return true;
  const RvSQLTypeDesc element = {.type = TypeCode::kString, .max_size = type.max_size};
  return std::ranges::all_of(list->arguments, [&](const RvSQLValueNode* argument) {
    return keeps_exactly(element, *argument);
  });
}

// Other calls, such as CURRENT_TIMESTAMP, have no value until a statement runs.
bool is_list_of_constants(const RvSQLBuiltinCallNode& call) {
  return call.function == RvSQLBuiltin::kList &&
         std::ranges::all_of(call.arguments, &RvSQLValueNode::is<RvSQLConstantNode>);
}

// Gives a string the encoding in which it will be read; false when its units have another size.
bool take_encoding(RvSQLCompCtx& ctx, RvSQLValueNode*& node, SqlEncoding encoding) {
  if (auto* list = node->as<RvSQLBuiltinCallNode>()) {
    if (list->result.type == TypeCode::kStringList)
      list->result.encoding = list->encoding = encoding;
    return std::ranges::all_of(list->arguments, [&](RvSQLValueNode*& element) {
      return take_encoding(ctx, element, encoding);
    });
  }
  if (!node->as<RvSQLConstantNode>()->value.is_string()) return true;
  node = &RvSQLConvertStringConstant(ctx, *node, encoding);
  return character_size(RvSQLNodeEncoding(*node)) == character_size(encoding);
}

}  // namespace

sts_status RvSQLSetDefaultValue(RvSQLCompCtx& ctx) {
  RvSQLAttributeDescription* const attribute = current_attribute(ctx);
  if (!attribute || ctx.syntax_only()) return sts::SUCCESS;
  RvSQLValueNode* node = ctx.expression.value;
  const auto* call = node->as<RvSQLBuiltinCallNode>();
  if (!call && !node->is<RvSQLConstantNode>()) return ctx.Fail(sts::FAILURE);

  const RvSQLTypeDesc& type = attribute->type;
  if ((call && !is_list_of_constants(*call)) || !can_hold(ctx, type.type, *node) ||
      !take_encoding(ctx, node,
                     type.type == TypeCode::kChar ? SqlEncoding::kAscii : type.encoding) ||
      !keeps_exactly(type, *node)) {
    return ctx.Fail(sts::INVALID_DEFAULTVALUE, attribute->name);
  }
  attribute->default_value = node;
  return sts::SUCCESS;
}

void RvSQLSetDefaultNull(RvSQLCompCtx& ctx) {
  if (RvSQLAttributeDescription* const attribute = current_attribute(ctx)) {
    attribute->default_value = &RvSQLMakeTypedConstant(ctx, TypeCode::kNull);
  }
}

sts_status RvSQLBeginListConstant(RvSQLCompCtx& ctx, const RvSQLTypeDesc& list_type) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (std::string fault = RvSQLNumericTypeFault(list_type, kMaxNumericPrecision); !fault.empty()) {
    return ctx.Fail(sts::INVALID_EXPRESSION, fault);
  }
  auto& list = ctx.New<RvSQLBuiltinCallNode>();
  list.function = RvSQLBuiltin::kList;
  list.result = {.type = list_type.type, .encoding = list_type.encoding};
  list.encoding = list_type.encoding;
  ctx.expression.open_lists.push_back(&list);
  return sts::SUCCESS;
}

sts_status RvSQLAddListElement(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLBuiltinCallNode& list = *ctx.expression.open_lists.back();
  const TypeCode element_type = RvSQLNormalizeTypeDesc(list.result).type;
  RvSQLValueNode* element = ctx.expression.value;
  if (!can_hold(ctx, element_type, *element)) return ctx.Fail(sts::INVALID_LIST_ELEMENT);

  if (auto* constant = element->as<RvSQLConstantNode>()) {
    // Only a default reads a list constant in a class's attribute: each element is kept exactly,
    // as a scalar default is, before the conversion to the list's type hides what it was.
    if (const RvSQLAttributeDescription* attribute = current_attribute(ctx);
        attribute && !keeps_exactly(element_of(attribute->type), constant->value)) {
      return ctx.Fail(sts::INVALID_DEFAULTVALUE, attribute->name);
    }
    RV_TRY(RvSQLConvertNumericConstant(ctx, constant, element_type));
    element = constant;
  }
  list.arguments.push_back(element);
  return sts::SUCCESS;
}

void RvSQLEndListConstant(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return;
  ctx.expression.value = ctx.expression.open_lists.back();
  ctx.expression.open_lists.pop_back();
}

}  // namespace rv
