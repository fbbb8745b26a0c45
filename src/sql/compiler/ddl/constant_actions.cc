// The actions on default values and on list constants.

#include <algorithm>
#include <string>

#include "runtime/numeric.h"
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
                     type.type == TypeCode::kChar ? SqlEncoding::kAscii : type.encoding)) {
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
