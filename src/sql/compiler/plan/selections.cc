#include "sql/compiler/plan/selections.h"

#include <vector>

#include "client/api/sql/statement.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/sources.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/filters/path_values.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/make_selection.h"

namespace rv {
namespace {

RvSQLTypeDesc selection_of(oid_t class_id) {
  return {.type = TypeCode::kSelection, .class_id = class_id};
}

uint32_t append_ids(RvSQLCompCtx& ctx, RvSQLList& list, Ids ids) {
  const uint32_t value = ctx.values().Append(RvSQLVariable::Selection(ids));
  RvSQLListEmplace<RvSQL_ILierVar>(list, value);
  return value;
}

uint32_t append_operation(RvSQLCompCtx& ctx, RvSQLList& list, RvSQLOpcode opcode, uint32_t first,
                          uint32_t second) {
  const uint32_t value = ctx.values().Append();
  RvSQLListEmplace<RvSQL_IMakeSelection>(list, opcode, value, first, second);
  return value;
}

uint32_t append_make(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t object_variable,
                     uint32_t complete_flag, uint32_t object_value) {
  const uint32_t value = ctx.values().Append();
  RvSQLListEmplace<RvSQL_IMakeSelection>(list, RvSQLOpcode::kSelMake, object_variable, value,
                                         complete_flag, object_value);
  return value;
}

// A selection is complete when the last step of its path gives its last successor. So only that
// step may have several, and no class test may turn that successor away.
sts_status check_collectable(RvSQLCompCtx& ctx, const RvSQLPropertyNode& step, bool is_last) {
  RvOidArray classes;
  RV_TRY(RvSQLGetSuccessorClasses(ctx, step.property, classes));
  if (step.only || (step.class_id != 0 && (classes.size() != 1 || classes[0] != step.class_id))) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "a path in a selection cannot have a class filter");
  }
  bool single_valued = false;
  RV_TRY(RvSQLIsSingleValued(ctx, step.property, single_valued));
  if (is_last || single_valued) return sts::SUCCESS;
  return ctx.Fail(sts::STMT_TOO_COMPLEX,
                  "only the last relationship of a path in a selection can be one-to-many");
}

// Follows the path that ends in `relationship`, in registers of its own. Where it breaks off it
// goes on without an object.
sts_status append_outer_steps(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                              bool is_last, RvSQLList& list, RvSQL_IPs*& step) {
  RV_TRY(check_collectable(ctx, relationship, is_last));
  if (relationship.link) RV_TRY(append_outer_steps(ctx, *relationship.link, false, list, step));
  const uint32_t source = relationship.link ? step->target : relationship.source->object_variable();
  step = &RvSQLAppendStep(ctx, list, source, RvSQLNewObjectVariable(ctx), relationship.property);
  step->keep_empty = true;
  step->all_at_once = true;
  step->flags |= PsNode::kNoProjection;
  return sts::SUCCESS;
}

sts_status compile_path(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship, RvSQLList& list,
                        uint32_t& value) {
  RvSQL_IPs* step = nullptr;
  RV_TRY(append_outer_steps(ctx, relationship, /*is_last=*/true, list, step));
  value = append_make(ctx, list, step->target, step->level, kNoVariable);
  return sts::SUCCESS;
}

// Of a constructor: anything but a constant.
sts_status compile_element(RvSQLCompCtx& ctx, const RvSQLValueNode& element, RvSQLList& list,
                           uint32_t& value) {
  const auto* property = element.as<RvSQLPropertyNode>();
  if (property && property->source && !property->is_relationship()) {
    if (property->property != pseudo::kObject && property->property != pseudo::kOid) {
      return ctx.Fail(sts::FAILURE);
    }
    if (property->link) return compile_path(ctx, *property->link, list, value);
    value = RvSQLAppendSingleton(ctx, list, property->source->object_variable());
    return sts::SUCCESS;
  }

  RvSQLOperand operand;
  if (property && property->is_relationship()) {
    RV_TRY(RvSQLCompileSuccessorSelection(ctx, *property, list, operand));
  } else {
    RV_TRY(RvSQLCompileExpression(ctx, element, list, operand));
  }
  if (operand.type.is_object()) {
    value = append_make(ctx, list, kNoVariable, kNoVariable, operand.value);
    return sts::SUCCESS;
  }
  value = operand.value;
  const bool is_set =
      operand.type.type == TypeCode::kSelection || operand.type.type == TypeCode::kSuccessors;
  return is_set ? sts::SUCCESS : ctx.Fail(sts::FAILURE);
}

sts_status RvSQLCompileSelectionConstructor(RvSQLCompCtx& ctx, const RvSQLNodeList& elements,
                                            RvSQLList& list, RvSQLOperand& result) {
  result = {0, selection_of(RvSQLPredefined(ctx, Predefined::kObject))};
  if (elements.empty()) result.value = append_ids(ctx, list, {});

  for (auto next = elements.begin(); next != elements.end();) {
    std::vector<oid_t> ids;
    for (; next != elements.end() && (*next)->is<RvSQLConstantNode>(); ++next) {
      ids.push_back(static_cast<oid_t>((*next)->as<RvSQLConstantNode>()->value.integer()));
    }
    uint32_t part = 0;
    if (ids.empty()) {
      RV_TRY(compile_element(ctx, **next++, list, part));
    } else {
      part = append_ids(ctx, list, ids);
    }
    result.value = result.value == 0
                       ? part
                       : append_operation(ctx, list, RvSQLOpcode::kSelAppend, result.value, part);
  }
  return sts::SUCCESS;
}

sts_status RvSQLCompileSelectionSetOperation(RvSQLCompCtx& ctx, const RvSQLSelectionNode& node,
                                             RvSQLOpcode opcode, RvSQLList& list,
                                             RvSQLOperand& result) {
  RvSQLOperand left, right;
  RV_TRY(RvSQLCompileSelectionExpression(ctx, *node.left, list, left));
  RV_TRY(RvSQLCompileSelectionExpression(ctx, *node.right, list, right));
  const bool keeps_class =
      left.type.type != TypeCode::kSuccessors &&
      (opcode == RvSQLOpcode::kSelExcept || left.type.class_id == right.type.class_id);
  result.type =
      selection_of(keeps_class ? left.type.class_id : RvSQLPredefined(ctx, Predefined::kObject));
  result.value = append_operation(ctx, list, opcode, left.value, right.value);
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLCompileSelectionExpression(RvSQLCompCtx& ctx, const RvSQLSelectionNode& selection,
                                           RvSQLList& list, RvSQLOperand& result) {
  RV_TRY(RvSQLCheckPlanLimits(ctx));
  switch (selection.op) {
    case RvSQLSelectionOp::kVariable:
      result = RvSQLCompileVariable(ctx, *selection.variable, list);
      return sts::SUCCESS;
    case RvSQLSelectionOp::kNamed:
      result.value = append_ids(ctx, list, selection.selection->objects());
      result.type = selection_of(selection.selection->class_oid());
      return sts::SUCCESS;
    case RvSQLSelectionOp::kConstructor:
      return RvSQLCompileSelectionConstructor(ctx, selection.elements, list, result);
    case RvSQLSelectionOp::kUnion:
      return RvSQLCompileSelectionSetOperation(ctx, selection, RvSQLOpcode::kSelUnion, list,
                                               result);
    case RvSQLSelectionOp::kIntersect:
      return RvSQLCompileSelectionSetOperation(ctx, selection, RvSQLOpcode::kSelIntersect, list,
                                               result);
    case RvSQLSelectionOp::kExcept:
      return RvSQLCompileSelectionSetOperation(ctx, selection, RvSQLOpcode::kSelExcept, list,
                                               result);
    case RvSQLSelectionOp::kPath:
      result.type = selection_of(RvSQLPredefined(ctx, Predefined::kObject));
      return compile_element(ctx, *selection.path, list, result.value);
  }
  return ctx.Fail(sts::INVALID_EXPRESSION, "unable to process expression");
}

sts_status RvSQLCompileSuccessorSelection(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                                          RvSQLList& list, RvSQLOperand& result) {
  result.type = {.type = TypeCode::kSuccessors, .class_id = relationship.property};
  if (relationship.link) return compile_path(ctx, relationship, list, result.value);

  RV_TRY(check_collectable(ctx, relationship, /*is_last=*/true));
  RvSQLObjectOperand object;
  RV_TRY(RvSQLCompileObject(ctx, relationship, list, object));
  result.value = ctx.values().Append();
  RvSQLListEmplace<RvSQL_ISuccs>(list, object.variable, result.value, relationship.property,
                                 object.is_register);
  return sts::SUCCESS;
}

uint32_t RvSQLAppendSingleton(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t object_variable) {
  return append_make(ctx, list, object_variable, kNoVariable, kNoVariable);
}

}  // namespace rv
