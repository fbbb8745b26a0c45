/*
 * Turns an expression tree into a flat list of instructions by recursion. RvSQLCompileExpression
 * chooses a generator by the kind of node; the generator compiles the operands first, then appends
 * the instruction that uses them, and hands the number and type of its value up to its caller.
 * Reading a property takes two stages: RvSQLCompileObject settles which register or value holds
 * the object, and a read from it is then appended. The generators append to the list as they go,
 * so the order of the calls is the order in which values become available.
 */
#include "sql/compiler/plan/expressions.h"

#include "client/objects/schema/attribute.h"
#include "client/objects/session/user_appli.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/builtins.h"
#include "sql/compiler/plan/selections.h"
#include "sql/compiler/plan/sources.h"
#include "sql/compiler/psm/method_calls.h"
#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/calculation.h"

namespace rv {
namespace {

constexpr int32_t kOidTextSize = 18;

// Ids pass kOidTextSize as the size, while the texts of pseudo columns leave it at 0.
RvSQLTypeDesc text_type(int32_t max_size = 0) {
  return {.type = TypeCode::kString, .max_size = max_size, .encoding = SqlEncoding::kAscii};
}

// Describes the value itself and not the declared type of the node. The size counts bytes, so the
// ASCII string 'abc' gets a max_size of 3. Only strings have an encoding set, and only numerics a
// precision and scale.
RvSQLTypeDesc constant_type(const RvSQLConstantNode& constant) {
  const SqlValue& value = constant.value;
  RvSQLTypeDesc type = {.type = value.type()};
  if (value.is(TypeCode::kNumeric)) {
    type.precision = value.numeric().precision;
    type.scale = value.numeric().scale;
  }
  if (value.is_string()) type.encoding = value.encoding();
  if (value.is_string() || value.is(TypeCode::kBytes)) {
    type.max_size = static_cast<int32_t>(value.bytes().size());
  }
  return type;
}

// The caller must have filled in result.type, which is copied into the instruction here; a later
// change to it would not reach the read. Only result.value is set. The reference returned is to
// the instruction in the list, so that the caller can add what its opcode needs besides.
RvSQL_IAttribute& append_read(RvSQLCompCtx& ctx, RvSQLList& list, RvSQLOpcode opcode,
                              RvSQLObjectOperand object, oid_t property, RvSQLOperand& result) {
  RvSQLVariable value;
  value.set_encoding(result.type.encoding);
  result.value = ctx.values().Append(std::move(value));
  auto& read = RvSQLListEmplace<RvSQL_IAttribute>(
      list, opcode, object.variable,
      object.is_register ? ObjectSource::kRegister : ObjectSource::kValue, result.value, property);
  read.result_type = result.type;
  return read;
}

sts_status compile_attribute(RvSQLCompCtx& ctx, const RvSQLPropertyNode& node,
                             RvSQLObjectOperand object, RvSQLList& list, RvSQLOperand& result) {
  RvAttributeType declared;
  RV_TRY(ctx.Check(RvAT::GetTypeInfo(ctx.app(), node.property, declared)));
  // `type` is a reference into the result, so the precision and scale set below are in place when
  // append_read copies the type.
  RvSQLTypeDesc& type = result.type = {.type = RvSQLListElementType(node.type),
                                       .max_size = static_cast<int32_t>(declared.max_size),
                                       .encoding = node.encoding};
  if (type.type == TypeCode::kNumeric) {
    type.precision = static_cast<uint8_t>(declared.info.numeric_precision());
    type.scale = static_cast<uint8_t>(declared.info.numeric_scale());
  }
  auto& read = append_read(ctx, list, RvSQLOpcode::kAttribute, object, node.property, result);
  read.SetTypeInfo(type.precision, type.scale, declared.max_size);
  // The result type is that of one element, so this flag alone tells the read of a list of longs
  // from that of a single long.
  read.is_list = RvSQLIsListType(node.type);
  return sts::SUCCESS;
}

// Whatever is not listed becomes a read of the id. pseudo::kObject does not get here, since
// RvSQLCompileProperty deals with it first.
RvSQLOpcode pseudo_column_opcode(oid_t property) {
  switch (property) {
    case pseudo::kClassId:
      return RvSQLOpcode::kClassOid;
    case pseudo::kClassName:
      return RvSQLOpcode::kClassName;
    case pseudo::kFullClassName:
      return RvSQLOpcode::kFullClassName;
    case pseudo::kFullName:
      return RvSQLOpcode::kFullName;
    default:
      return RvSQLOpcode::kOid;
  }
}

void compile_pseudo_column(RvSQLCompCtx& ctx, const RvSQLPropertyNode& node,
                           RvSQLObjectOperand object, RvSQLList& list, RvSQLOperand& result) {
  result.type = text_type();
  auto& read =
      append_read(ctx, list, pseudo_column_opcode(node.property), object, node.property, result);
  if (node.property == pseudo::kFullClassName || node.property == pseudo::kFullName) {
    // Without a FROM source there is no class to ask, and the type of the expression that holds
    // the object serves as the class id.
    const oid_t class_id =
        node.source ? node.source->class_id() : static_cast<oid_t>(RvSQLNodeType(*node.expression));
    read.namespace_relationships = RvSQLNamespaceRelationships(ctx, node.property, class_id);
  }
}

// The order of the tests matters: relationships and successors are dealt with before
// RvSQLCompileObject is called, because their generators settle the object for themselves, and
// calling it first would compile the path twice.
sts_status RvSQLCompileProperty(RvSQLCompCtx& ctx, const RvSQLPropertyNode& node, RvSQLList& list,
                                RvSQLOperand& result) {
  if (node.type == marker::kEntryPoint || node.is_star()) {
    return ctx.Fail(sts::INVALID_EXPRESSION, "unable to process expression");
  }
  if (node.is_relationship()) {
    // A relationship gives the id of its first successor only when it hangs on a FROM source
    // outside an assignment; otherwise it is compiled as a selection of its successors.
    if (!node.source || ctx.kind == RvSQLStatementKind::kAssignment) {
      return RvSQLCompileSuccessorSelection(ctx, node, list, result);
    }
    return RvSQLCompileRelationshipRead(ctx, RvSQLOpcode::kRelationship, node, list, result);
  }
  if (node.type == TypeCode::kSuccessors) return RvSQLCompileObjectId(ctx, node, list, result);

  RvSQLObjectOperand object;
  RV_TRY(RvSQLCompileObject(ctx, node, list, object));
  if (node.property == pseudo::kObject) {
    result = {ctx.values().Append(), {.type = TypeCode::kOid, .class_id = node.class_id}};
    RvSQLAppendObjectAssign(ctx, list, result.value, object.variable, /*mark_assigned=*/false);
  } else if (is_pseudo_column(node.property)) {
    compile_pseudo_column(ctx, node, object, list, result);
  } else {
    return compile_attribute(ctx, node, object, list, result);
  }
  return sts::SUCCESS;
}

// Relies on the order of SqlOperator: those up to kDivide are arithmetic and must have the same
// numbers as RvSQLNumericOperation, to which they are cast. Those behind it give a LONG whatever
// their operands are.
RvSQLTypeDesc binary_result_type(SqlOperator op, const RvSQLTypeDesc& left,
                                 const RvSQLTypeDesc& right) {
  if (op > SqlOperator::kDivide) return {.type = TypeCode::kLong};
  RvSQLTypeDesc type =
      RvSQLNumericResultPrecision(RvSQLNormalizeTypeDesc(left), RvSQLNormalizeTypeDesc(right),
                                  static_cast<RvSQLNumericOperation>(op));
  // A date on the left stays a date where the general rule would give a timestamp. With the date
  // on the right, or a timestamp on the left, the timestamp stands.
  if (left.type == TypeCode::kDate && type.type == TypeCode::kTimestamp) type.type = left.type;
  return type;
}

sts_status RvSQLCompileArithmetic(RvSQLCompCtx& ctx, const RvSQLOperatorNode& node, RvSQLList& list,
                                  RvSQLOperand& result) {
  RvSQLOperand left, right;
  // A unary operator has its operand on the right, and its left side is not looked at.
  if (!node.is_unary()) RV_TRY(RvSQLCompileExpression(ctx, *node.left, list, left));
  RV_TRY(RvSQLCompileExpression(ctx, *node.right, list, right));
  // Taken after both operands are compiled, so the result has a value of its own and overwrites
  // neither of them, which matters as an operand may be a shared constant or a variable.
  result.value = ctx.values().Append();

  if (node.is_unary()) {
    result.type = right.type;
    // A BYTE has no sign.
    if (result.type.type == TypeCode::kByte) result.type.type = TypeCode::kInteger;
    RvSQLListEmplace<RvSQL_ICalcul>(list, result.value, right.value, node.op);
  } else {
    result.type = binary_result_type(node.op, left.type, right.type);
    RvSQLListEmplace<RvSQL_ICalcul>(list, result.value, left.value, node.op, right.value);
  }
  return sts::SUCCESS;
}

// With alias_having set, as RvSQLBuildHavingList does, the value is bound from the row by the
// position of the item. Otherwise the expression of the item is compiled again in this place, with
// instructions of its own.
sts_status compile_item_reference(RvSQLCompCtx& ctx, const RvSQLItemReference& reference,
                                  RvSQLList& list, RvSQLOperand& result) {
  if (!ctx.generation.alias_having)
    return RvSQLCompileExpression(ctx, *reference.item, list, result);
  result = {ctx.values().Append(), RvSQLNodeTypeDesc(reference)};
  RvSQLListEmplace<RvSQL_ILierVar>(list, result.value, RvSQLOpcode::kBindRowVal,
                                   reference.position);
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLCompileExpression(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                                  RvSQLOperand& result) {
  // Each nested expression comes through here, so a statement that grows too large is stopped
  // while it is being compiled and not only at the end.
  RV_TRY(RvSQLCheckPlanLimits(ctx));
  switch (node.kind) {
    case RvSQLNodeKind::kConstant:
      result = RvSQLCompileConstant(ctx, *node.as<RvSQLConstantNode>(), list);
      return sts::SUCCESS;
    case RvSQLNodeKind::kVariable:
      result = RvSQLCompileVariable(ctx, *node.as<RvSQLVariableNode>()->variable, list);
      return sts::SUCCESS;
    case RvSQLNodeKind::kProperty:
      return RvSQLCompileProperty(ctx, *node.as<RvSQLPropertyNode>(), list, result);
    case RvSQLNodeKind::kOperator:
      return RvSQLCompileArithmetic(ctx, *node.as<RvSQLOperatorNode>(), list, result);
    case RvSQLNodeKind::kBuiltinCall:
      return RvSQLCompileBuiltinCall(ctx, *node.as<RvSQLBuiltinCallNode>(), list, result);
    case RvSQLNodeKind::kSelection:
      return RvSQLCompileSelectionExpression(ctx, *node.as<RvSQLSelectionNode>(), list, result);
    case RvSQLNodeKind::kMethodCall:
      return RvSQLCompileMethodCall(ctx, *node.as<RvSQLMethodCallNode>(), list, result);
    case RvSQLNodeKind::kItemReference:
      return compile_item_reference(ctx, *node.as<RvSQLItemReference>(), list, result);
    // These kinds have no generator here and fail below. As there is no default, a kind that is
    // added without a case ends in the same error.
    case RvSQLNodeKind::kDeferredPath:
    case RvSQLNodeKind::kAssignment:
      break;
  }
  return ctx.Fail(sts::INVALID_EXPRESSION, "unable to process expression");
}

RvSQLOperand RvSQLCompileConstant(RvSQLCompCtx& ctx, const RvSQLConstantNode& constant,
                                  RvSQLList& list, bool fresh) {
  // The variable carries the declared type of the constant, while the operand describes the actual
  // value, so the two may differ.
  RvSQLVariable variable(constant.value, RvSQLDeclaredType(constant));
  RvSQLOperand result = {.type = constant_type(constant)};
  // For two equal constants, the fresh way gives two values, and the other way one value with two
  // bindings, the second marked as shared.
  if (fresh) {
    result.value = ctx.values().Append(std::move(variable));
    RvSQLListEmplace<RvSQL_ILierVar>(list, result.value);
  } else {
    result.value = RvSQLAppendConstant(ctx, list, std::move(variable));
  }
  return result;
}

// Each use of a variable gives the same value number, which was fixed beforehand, so nothing is
// added to ctx.values().
RvSQLOperand RvSQLCompileVariable(RvSQLCompCtx& ctx, const RvSQLPsmVariable& variable,
                                  RvSQLList& list) {
  if (ctx.generation.named_binding) {
    auto& binding = RvSQLListEmplace<RvSQL_ILierVar>(list, variable.plan_variable);
    binding.is_named = true;
    binding.alias = variable.name;
    binding.result_type = variable.type;
  }
  return {variable.plan_variable, variable.type};
}

// The node must be a variable or a constant, since whatever is not a variable is taken for a
// constant without a test.
uint32_t RvSQLCompileSetting(RvSQLCompCtx& ctx, const RvSQLValueNode* node) {
  if (!node) return kNoVariable;
  if (const auto* reference = node->as<RvSQLVariableNode>())
    return reference->variable->plan_variable;
  // The list is dropped on return, but the constant stays in ctx.values(), and its number is all
  // that the caller needs.
  RvSQLList binding;
  return RvSQLCompileConstant(ctx, *node->as<RvSQLConstantNode>(), binding).value;
}

sts_status RvSQLCompileObject(RvSQLCompCtx& ctx, const RvSQLPropertyNode& property, RvSQLList& list,
                              RvSQLObjectOperand& object) {
  if (property.source) {
    // The path is compiled before the register is named, so that the steps leading to the object
    // stand in the list ahead of any read from it.
    RV_TRY(RvSQLCompilePathStep(ctx, property, list));
    object = {RvSQLObjectVariable(ctx, *property.source)};
    return sts::SUCCESS;
  }
  RvSQLOperand holder;
  RV_TRY(RvSQLCompileExpression(ctx, *property.expression, list, holder));
  // The number is now that of a value and not of a register. Callers must pass is_register on with
  // it, as append_read does, because the two are numbered separately and the same number can occur
  // in both.
  object = {holder.value, /*is_register=*/false};
  return sts::SUCCESS;
}

sts_status RvSQLCompileObjectId(RvSQLCompCtx& ctx, const RvSQLPropertyNode& property,
                                RvSQLList& list, RvSQLOperand& result) {
  RvSQLObjectOperand object;
  RV_TRY(RvSQLCompileObject(ctx, property, list, object));
  // Set before the branch, as append_read copies the type into the instruction.
  result.type = text_type(kOidTextSize);

  // In a filter, which is reordered, a plain object step might come to stand before its register
  // is bound.
  if (ctx.generation.in_predicate || !object.is_register) {
    append_read(ctx, list, RvSQLOpcode::kOid, object, pseudo::kOid, result);
  } else {
    result.value = ctx.values().Append();
    // The step leads from the register to itself, so the object stays where it is and only its id
    // is put into the value.
    RvSQLAppendStep(ctx, list, object.variable, object.variable, 0).value_variable = result.value;
  }
  return sts::SUCCESS;
}

sts_status RvSQLCompileRelationshipRead(RvSQLCompCtx& ctx, RvSQLOpcode opcode,
                                        const RvSQLPropertyNode& relationship, RvSQLList& list,
                                        RvSQLOperand& result) {
  RvSQLObjectOperand object;
  RV_TRY(RvSQLCompileObject(ctx, relationship, list, object));
  // Any opcode but kRelationship is taken to give a number, so a further opcode with a text result
  // would need a case here.
  result.type = opcode == RvSQLOpcode::kRelationship ? text_type(kOidTextSize)
                                                     : RvSQLTypeDesc{.type = TypeCode::kLong};
  auto& read = append_read(ctx, list, opcode, object, relationship.property, result);
  read.class_id = relationship.class_id;
  read.only = relationship.only;
  return sts::SUCCESS;
}

}  // namespace rv
