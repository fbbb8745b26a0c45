/*
 * Compiles expressions that stand for sets of objects into instructions that leave the set in a
 * register, and reports its type with it. RvSQLCompileSelectionExpression picks the case by
 * operator and calls itself for both sides of a set operation. Constructors and paths meet in
 * compile_element, which turns an object, a path or a value into a set. Paths use steps that go on
 * when there is no successor, so an empty path still gives a selection.
 */
#include "sql/compiler/plan/selections.h"

#include <vector>

#include "client/api/sql/statement.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/sources.h"
#include "sql/plan/filters/class_scan.h"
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

// The object comes either from a register, object_variable, or from a value, object_value, and the
// other is kNoVariable. A path also passes a complete_flag; a single object passes none.
uint32_t append_make(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t object_variable,
                     uint32_t complete_flag, uint32_t object_value) {
  const uint32_t value = ctx.values().Append();
  RvSQLListEmplace<RvSQL_IMakeSelection>(list, RvSQLOpcode::kSelMake, object_variable, value,
                                         complete_flag, object_value);
  return value;
}

// Follows the path that ends in `relationship`, in registers of its own. Where it breaks off it
// goes on without an object, so that the selection is completed all the same.
RvSQL_IPs& append_outer_steps(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                              RvSQLList& list) {
  // Compiles the earlier part of the path first. For R then S from register 1, the inner call
  // steps over R from 1 to, say, 7, and this one over S from 7 to 8.
  const uint32_t source = relationship.link
                              ? append_outer_steps(ctx, *relationship.link, list).target
                              : relationship.source->object_variable();
  RvSQL_IPs& step =
      RvSQLAppendStep(ctx, list, source, RvSQLNewObjectVariable(ctx), relationship.property);
  step.keep_empty = true;
  step.all_at_once = true;
  if (relationship.class_id != 0) {
    RvSQLListEmplace<RvSQL_IClasse>(list, step.target, relationship.class_id, relationship.only);
  }
  return step;
}

uint32_t compile_path(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship, RvSQLList& list) {
  // Collects the objects that the last step reaches, with that step's level as the complete flag.
  const RvSQL_IPs& last = append_outer_steps(ctx, relationship, list);
  return append_make(ctx, list, last.target, last.level, kNoVariable);
}

// Of a constructor: anything but a constant.
sts_status compile_element(RvSQLCompCtx& ctx, const RvSQLValueNode& element, RvSQLList& list,
                           uint32_t& value) {
  const auto* property = element.as<RvSQLPropertyNode>();
  if (property && property->source && !property->is_relationship()) {
    // Only the object itself or its OID can stand for an object here; any other attribute fails.
    if (property->property != pseudo::kObject && property->property != pseudo::kOid) {
      return ctx.Fail(sts::FAILURE);
    }
    value = property->link ? compile_path(ctx, *property->link, list)
                           : RvSQLAppendSingleton(ctx, list, property->source->object_variable());
    return sts::SUCCESS;
  }

  RvSQLOperand operand;
  if (property && property->is_relationship()) {
    RV_TRY(RvSQLCompileSuccessorSelection(ctx, *property, list, operand));
  } else {
    RV_TRY(RvSQLCompileExpression(ctx, element, list, operand));
  }
  // A value that is one object, such as an expression may give, is wrapped into a selection, so
  // that callers get a set in either case.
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
  // A value of 0 means that no part is there yet. Elements may be of different classes, so the
  // type is the general object class.
  result = {0, selection_of(RvSQLPredefined(ctx, Predefined::kObject))};
  if (elements.empty()) result.value = append_ids(ctx, list, {});

  for (auto next = elements.begin(); next != elements.end();) {
    // Neighbouring constants are gathered into one part, and order and duplicates are kept up to
    // the append. The elements 1, 2, x, 3 give the parts {1, 2}, x and {3}, joined by two
    // kSelAppend instructions.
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
  // Two operands of class Person keep that class, while Person and Employee fall back to the
  // general one. EXCEPT keeps the left class, as its objects come from there. Successors hold a
  // relationship in class_id, which must not pass for a class.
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
  // Checked on every level, since nested set operations come back here.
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
  // An earlier link or a class test needs steps, so it goes through compile_path. A plain
  // relationship of one object takes a single RvSQL_ISuccs.
  if (relationship.link || relationship.class_id != 0) {
    result.value = compile_path(ctx, relationship, list);
    return sts::SUCCESS;
  }
  RvSQLObjectOperand object;
  RV_TRY(RvSQLCompileObject(ctx, relationship, list, object));
  result.value = ctx.values().Append();
  // The last argument tells whether object.variable is an object register or holds a value.
  RvSQLListEmplace<RvSQL_ISuccs>(list, object.variable, result.value, relationship.property,
                                 object.is_register);
  return sts::SUCCESS;
}

uint32_t RvSQLAppendSingleton(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t object_variable) {
  return append_make(ctx, list, object_variable, kNoVariable, kNoVariable);
}

}  // namespace rv
