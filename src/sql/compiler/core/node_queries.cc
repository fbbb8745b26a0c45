/*
 * Makes expression nodes and answers questions about them: type, encoding, label, class and
 * operands. The answers come from testing the kind of the node and, for a reference or a compound
 * node, asking the same of what it refers to or contains. Types are read from the nodes alone,
 * while questions about classes may consult the schema or look up an object. Conformance to a
 * declared type builds on both.
 */
#include "sql/compiler/core/node_queries.h"

#include <algorithm>

#include "client/api/sql/schema_names.h"
#include "client/api/sql/statement.h"
#include "ravonel/objects.h"
#include "sql/compiler/core/schema_access.h"

namespace rv {
namespace {

// The declaration that a variable, or the last call of a chain, takes its type from.
const RvSQLTypeDesc* declared_type(const RvSQLValueNode& node) {
  if (const auto* call = node.as<RvSQLBuiltinCallNode>()) return &call->result;
  if (const auto* reference = node.as<RvSQLVariableNode>()) return &reference->variable->type;
  // A chain whose calls are not there yet gives null, which the callers take as having no declared
  // type.
  const auto* chain = node.as<RvSQLMethodCallNode>();
  return chain && !chain->calls.empty() ? &chain->calls.back().result : nullptr;
}

using Slots = std::vector<RvSQLValueNode**>;

// The slot is the address of the pointer in the parent, so that an operand can be replaced in
// place. Leaving out null operands lets callers dereference a slot twice without a test. Resizing
// a list of operands afterwards would invalidate its slots.
void add_slot(RvSQLValueNode*& slot, Slots& slots) {
  if (slot) slots.push_back(&slot);
}

void add_slots(RvSQLNodeList& nodes, Slots& slots) {
  for (RvSQLValueNode*& slot : nodes) add_slot(slot, slots);
}

void add_slots(RvSQLNamePath& path, Slots& slots) {
  for (RvSQLPathStep& step : path.steps) add_slots(step.arguments, slots);
}

// The two sides of a set operation are not slots themselves, because their pointers have the
// narrower selection type. Their own operands are added instead, so (a UNION b) yields the slots
// found within a and b.
void add_slots(RvSQLSelectionNode& selection, Slots& slots) {
  add_slot(selection.path, slots);
  add_slots(selection.elements, slots);
  if (selection.left) add_slots(*selection.left, slots);
  if (selection.right) add_slots(*selection.right, slots);
}

// Declared ahead because selections contain paths and elements, whose classes are collected by
// this function again.
void collect_classes(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvOidArray& classes);

void collect_property_classes(RvSQLCompCtx& ctx, const RvSQLPropertyNode& node,
                              RvOidArray& classes) {
  // A class set on the node itself takes precedence over whatever the schema says about the
  // relationship.
  if (node.class_id != 0) return classes.Append(node.class_id);
  if (!node.is_relationship()) return classes.Append(node.source ? node.source->class_id() : 0);
  RvOidArray successors;
  // Without known successor classes the path may reach anything, so the predefined class kObject
  // stands in. The failed status goes no further than this.
  if (failed(RvSQLGetSuccessorClasses(ctx, node.property, successors)) || successors.empty()) {
    successors = {RvSQLPredefined(ctx, Predefined::kObject)};
  }
  classes.Append(successors);
}

void collect_selection_classes(RvSQLCompCtx& ctx, const RvSQLSelectionNode& node,
                               RvOidArray& classes) {
  switch (node.op) {
    case RvSQLSelectionOp::kVariable:
      return classes.Append(node.variable->type.class_id);
    case RvSQLSelectionOp::kNamed:
      return classes.Append(node.selection->class_oid());
    case RvSQLSelectionOp::kPath:
      return collect_classes(ctx, *node.path, classes);
    // The elements add their classes one by one; finding a common superclass is left to
    // RvSQLNodeClass.
    case RvSQLSelectionOp::kConstructor:
      for (const RvSQLValueNode* element : node.elements) collect_classes(ctx, *element, classes);
      return;
    // An object may come from either side, so only a class above both describes the result.
    case RvSQLSelectionOp::kUnion:
      return classes.Append(RvSQLCommonSuperclass(
          ctx, {RvSQLNodeClass(ctx, *node.left), RvSQLNodeClass(ctx, *node.right)}));
    // An object of the result belongs to the classes of both sides, so the narrower one may be
    // used.
    case RvSQLSelectionOp::kIntersect:
      return classes.Append(RvSQLMoreSpecificClass(ctx, RvSQLNodeClass(ctx, *node.left),
                                                   RvSQLNodeClass(ctx, *node.right)));
    // The right side only removes objects and has no influence on the class.
    case RvSQLSelectionOp::kExcept:
      return collect_classes(ctx, *node.left, classes);
  }
}

// Appends 0 for what has no class, such as the id of an object that does not exist.
void collect_classes(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvOidArray& classes) {
  if (const auto* selection = node.as<RvSQLSelectionNode>()) {
    collect_selection_classes(ctx, *selection, classes);
  } else if (const auto* property = node.as<RvSQLPropertyNode>()) {
    collect_property_classes(ctx, *property, classes);
  } else if (const auto* constant = node.as<RvSQLConstantNode>()) {
    // A LONG is taken as an object id. Constants of other types add nothing, and neither does an
    // id whose lookup fails.
    if (constant->type() != TypeCode::kLong) return;
    const auto object = static_cast<oid_t>(constant->value.integer());
    oid_t class_id = 0;
    if (succeeded(RvCtxGetObjectClass(ctx.api_context(), &class_id, object))) {
      classes.Append(class_id);
    }
  } else if (const RvSQLTypeDesc* type = declared_type(node)) {
    classes.Append(type->class_id);
  }
}

}  // namespace

RvSQLConstantNode& RvSQLMakeConstant(RvSQLCompCtx& ctx, SqlValue value) {
  auto& node = ctx.New<RvSQLConstantNode>();
  node.value = std::move(value);
  return node;
}

RvSQLConstantNode& RvSQLMakeTypedConstant(RvSQLCompCtx& ctx, TypeCode type) {
  auto& node = ctx.New<RvSQLConstantNode>();
  node.value.reset(type);
  return node;
}

RvSQLConstantNode& RvSQLMakeLongConstant(RvSQLCompCtx& ctx, int64_t value) {
  auto& node = ctx.New<RvSQLConstantNode>();
  node.value.set_integer(value);
  return node;
}

RvSQLConstantNode& RvSQLMakeStringConstant(RvSQLCompCtx& ctx, std::string_view text,
                                           SqlEncoding encoding) {
  auto& node = ctx.New<RvSQLConstantNode>();
  node.value.set_string(text, encoding);
  return node;
}

RvSQLVariableNode& RvSQLMakeVariableNode(RvSQLCompCtx& ctx, RvSQLPsmVariable& variable) {
  auto& node = ctx.New<RvSQLVariableNode>();
  node.variable = &variable;
  return node;
}

// Type and encoding are copied from the entry, so that later questions about them need no access
// to the schema.
RvSQLPropertyNode& RvSQLMakePropertyNode(RvSQLCompCtx& ctx, RvSQLFromSource& source,
                                         const RvSQLPropertyEntry& entry) {
  auto& node = ctx.New<RvSQLPropertyNode>();
  node.source = &source;
  node.property = entry.property;
  node.type = entry.type;
  node.encoding = entry.encoding;
  return node;
}

RvSQLPredicateNode& RvSQLMakePredicateNode(RvSQLCompCtx& ctx, RvSQLValueNode* left,
                                           RvSQLCompareOp op, RvSQLValueNode* right) {
  return ctx.New<RvSQLPredicateNode>(left, op, right);
}

RvSQLConnectiveNode& RvSQLMakeConnectiveNode(RvSQLCompCtx& ctx, RvSQLConditionNode* left,
                                             RvSQLConnective op, RvSQLConditionNode* right) {
  return ctx.New<RvSQLConnectiveNode>(left, op, right);
}

TypeCode RvSQLNodeType(const RvSQLValueNode& node) {
  if (const auto* constant = node.as<RvSQLConstantNode>()) return constant->type();
  if (const auto* property = node.as<RvSQLPropertyNode>()) {
    // For an object-valued property the type is derived from its class, not reported as plain
    // kOid.
    return property->type == TypeCode::kOid ? type_of_class(property->class_id) : property->type;
  }
  // What is not resolved yet gets a marker instead of a real type. The dictionary is tested first,
  // so an entry point is reported as such whatever its path ends in.
  if (const auto* deferred = node.as<RvSQLDeferredPath>()) {
    if (deferred->dictionary != 0) return marker::kEntryPoint;
    return deferred->path.ends_in_star() ? marker::kStar : marker::kDeferredPath;
  }
  if (const auto* operation = node.as<RvSQLOperatorNode>()) return operation->type;
  if (const auto* reference = node.as<RvSQLItemReference>()) {
    return RvSQLBaseType(RvSQLNodeType(*reference->item));
  }
  if (node.is<RvSQLSelectionNode>()) return TypeCode::kSelection;
  const RvSQLTypeDesc* type = declared_type(node);
  return type ? type->type_or_class() : kNoType;
}

// A declared description is returned whole, since precision, scale and size could not be recovered
// from the type code. For other nodes it is assembled from type and encoding, then refined for
// properties and constants.
RvSQLTypeDesc RvSQLNodeTypeDesc(const RvSQLValueNode& node) {
  if (const RvSQLTypeDesc* type = declared_type(node)) return *type;
  if (const auto* reference = node.as<RvSQLItemReference>()) {
    return RvSQLNormalizeTypeDesc(RvSQLNodeTypeDesc(*reference->item));
  }

  RvSQLTypeDesc type{.type = RvSQLNodeType(node), .encoding = RvSQLNodeEncoding(node)};
  if (const auto* property = node.as<RvSQLPropertyNode>()) {
    // TEXT, the media and ANY are held as they are.
    const TypeCode promoted = property->promoted_type();
    type.type = promoted == TypeCode::kUnknown ? property->type : promoted;
    type.class_id = property->class_id;
  } else if (const auto* constant = node.as<RvSQLConstantNode>()) {
    const SqlValue& value = constant->value;
    if (value.is(TypeCode::kNumeric)) {
      type.precision = value.numeric().precision;
      type.scale = value.numeric().scale;
    } else if (value.is(TypeCode::kString) || value.is(TypeCode::kBytes)) {
      // The size counts bytes, not characters: "abc" gives 3 in ASCII but 6 in UTF-16.
      type.max_size = static_cast<int32_t>(value.bytes().size());
    }
  }
  return type;
}

SqlEncoding RvSQLNodeEncoding(const RvSQLValueNode& node) {
  if (const auto* constant = node.as<RvSQLConstantNode>()) {
    return constant->value.is_string() ? constant->value.encoding() : SqlEncoding::kNone;
  }
  if (const auto* property = node.as<RvSQLPropertyNode>()) return property->encoding;
  // A built-in call has an encoding of its own, which must be read before the declared result is
  // consulted below.
  if (const auto* call = node.as<RvSQLBuiltinCallNode>()) return call->encoding;
  if (const auto* reference = node.as<RvSQLItemReference>()) {
    return RvSQLNodeEncoding(*reference->item);
  }
  const RvSQLTypeDesc* type = declared_type(node);
  return type ? type->encoding : SqlEncoding::kNone;
}

std::string_view RvSQLNodeLabel(const RvSQLValueNode& node) {
  // A label on the node wins over the name of the variable or item behind it. The result is empty
  // when none of them gives a name.
  if (!node.label.empty()) return node.label;
  if (const auto* reference = node.as<RvSQLVariableNode>()) return reference->variable->name;
  if (const auto* reference = node.as<RvSQLItemReference>())
    return RvSQLNodeLabel(*reference->item);
  return {};
}

bool RvSQLNodeIsList(const RvSQLValueNode& node) {
  // For an operator the flag decides, and its type is not looked at.
  if (const auto* operation = node.as<RvSQLOperatorNode>()) return operation->is_list;
  return RvSQLIsListType(RvSQLNodeType(node));
}

bool RvSQLIsOidNode(const RvSQLValueNode& node) {
  const auto* property = node.as<RvSQLPropertyNode>();
  return property && property->property == pseudo::kOid;
}

bool RvSQLIsCharNode(const RvSQLValueNode& node) {
  const auto* constant = node.as<RvSQLConstantNode>();
  // A constant is judged by its length instead of its type, since one character is held as a
  // string. If character_size gives 2, a string of two bytes passes, while an empty one or one of
  // four bytes does not.
  if (!constant) return RvSQLNodeType(node) == TypeCode::kChar;
  const SqlValue& value = constant->value;
  return value.is(TypeCode::kString) && value.bytes().size() == character_size(value.encoding());
}

bool RvSQLNodeSameFamily(const RvSQLValueNode& node, TypeCode type) {
  // Objects are ruled out first, so they never count as the same family, even if their type code
  // would compare.
  return !RvSQLNodeIsObject(node) && RvSQLTypesComparable(RvSQLNodeType(node), type);
}

bool RvSQLNodeIsDeferred(const RvSQLValueNode& node) {
  if (node.is<RvSQLDeferredPath>()) return true;
  // A chain answers by its own unresolved path, without a search through its arguments. Other
  // nodes are deferred as soon as one operand is, at whatever depth.
  if (const auto* chain = node.as<RvSQLMethodCallNode>()) return chain->deferred.has_value();
  // The slots are only read.
  return std::ranges::any_of(RvSQLNodeOperands(const_cast<RvSQLValueNode&>(node)),
                             [](RvSQLValueNode** slot) { return RvSQLNodeIsDeferred(**slot); });
}

// Gives the direct operands, through which callers walk a tree one level at a time. A node of a
// kind not tested here, such as a constant, a variable or an item reference, is a leaf with an
// empty result; in particular, the item behind a reference is not an operand.
std::vector<RvSQLValueNode**> RvSQLNodeOperands(RvSQLValueNode& node) {
  Slots slots;
  if (auto* property = node.as<RvSQLPropertyNode>()) {
    add_slot(property->expression, slots);
  } else if (auto* deferred = node.as<RvSQLDeferredPath>()) {
    add_slot(deferred->expression, slots);
    add_slots(deferred->path, slots);
  } else if (auto* operation = node.as<RvSQLOperatorNode>()) {
    add_slot(operation->left, slots);
    add_slot(operation->right, slots);
  } else if (auto* builtin = node.as<RvSQLBuiltinCallNode>()) {
    add_slots(builtin->arguments, slots);
  } else if (auto* assignment = node.as<RvSQLAssignmentNode>()) {
    add_slot(assignment->target, slots);
    add_slot(assignment->value, slots);
  } else if (auto* selection = node.as<RvSQLSelectionNode>()) {
    add_slots(*selection, slots);
  } else if (auto* chain = node.as<RvSQLMethodCallNode>()) {
    // The arguments written within an unresolved path are operands already, before any call has
    // been made from it.
    if (chain->deferred) add_slots(*chain->deferred, slots);
    for (RvSQLMethodCall& call : chain->calls) {
      add_slot(call.receiver, slots);
      add_slots(call.arguments, slots);
    }
  }
  return slots;
}

oid_t RvSQLNodeClass(RvSQLCompCtx& ctx, const RvSQLValueNode& node) {
  // 0 means that no class is known, here because the node is not a selection.
  if (RvSQLNodeType(node) != TypeCode::kSelection) return 0;
  return RvSQLCommonSuperclass(ctx, RvSQLCollectSelectionClasses(ctx, node));
}

RvOidArray RvSQLCollectSelectionClasses(RvSQLCompCtx& ctx, const RvSQLValueNode& node) {
  RvOidArray classes;
  collect_classes(ctx, node, classes);
  // Duplicates go, so two ids of objects of one class leave a single entry. The order is that of
  // the class ids, not of the expression.
  classes.SortUnique();
  return classes;
}

bool RvSQLNodeConformsToType(RvSQLCompCtx& ctx, const RvSQLValueNode& node,
                             const RvSQLTypeDesc& type) {
  if (!RvSQLTypesCompatible(type.type, RvSQLNodeType(node))) {
    // OID is read as the text of the id.
    const auto* property = node.as<RvSQLPropertyNode>();
    return type.type == TypeCode::kString && property && property->type == TypeCode::kSuccessors &&
           !property->is_relationship();
  }
  // Compatible types are not enough for CHAR: a string constant must also be exactly one character
  // long.
  if (type.type == TypeCode::kChar) return RvSQLIsCharNode(node);
  if (type.type != TypeCode::kSelection && type.type != TypeCode::kSuccessors) return true;
  const oid_t class_id = RvSQLNodeClass(ctx, node);
  // An unknown class is accepted. Otherwise the declared class must be the same or a superclass:
  // where Person is declared, its subclass Employee conforms, but not the other way round.
  return class_id == 0 || RvSQLIsSuperclassOf(ctx.api_context(), type.class_id, class_id);
}

}  // namespace rv
