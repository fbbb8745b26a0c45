// INSERT, UPDATE and DELETE. In a block the server changes the objects, so the plan has to carry
// every rule that the client's object layer would apply.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/api/sql/meta_object.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/session/user_appli.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/schema.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/query_plan.h"
#include "sql/compiler/psm/plan/generators.h"
#include "sql/plan/instructions/builtin.h"
#include "sql/plan/psm/maintenance.h"

namespace rv {
namespace {

using Op = RvSQLOpcode;

// All values are computed before the first is stored, so SET a = b, b = a swaps.
struct SetItems {
  // Holds the instructions that compute the new values, casts included. Callers append this list
  // ahead of updates, and that order is what makes the swap work.
  RvSQLList values;
  RvSQLList updates;
  // The ids assigned so far, in statement order. The INSERT compares them with the class's
  // properties to find what was left out, the UPDATE passes them to index maintenance, and an
  // empty list means that no flush is needed.
  std::vector<oid_t> attributes;
  std::vector<oid_t> relationships;
};

// Gives the bounds stored with the relationship. A stored value of any other size than
// Cardinality, an empty one included, leaves the range at 0 to unbounded, which means that nothing
// has to be checked.
sts_status read_cardinality(RvSQLCompCtx& ctx, oid_t relationship, Cardinality& bounds) {
  bounds = {.minimum = 0, .maximum = Cardinality::kUnbounded};
  ByteVector stored;
  RV_TRY(ctx.Check(
      MetaObject(ctx.api_context(), relationship).GetBytes(Predefined::kCardinality, stored)));
  if (stored.size() == sizeof bounds) bounds = load<Cardinality>(stored);
  return sts::SUCCESS;
}

// The result of the search is dereferenced without a test, so the target must have a source whose
// property list contains it.
const RvSQLPropertyEntry& entry_of(const RvSQLPropertyNode& target) {
  return *std::ranges::find(target.source->properties, target.property,
                            &RvSQLPropertyEntry::property);
}

// -- Attributes

sts_status check_default_is_allowed(RvSQLCompCtx& ctx, const RvSQLPropertyEntry& attribute) {
  // Succeeds when the attribute is nullable or has a default value of its own, and fails with
  // NONULLVALUE otherwise. Both an explicit DEFAULT and an attribute that an INSERT omits come
  // through here.
  RvAttributeType type;
  RV_TRY(ctx.Check(RvAT::GetTypeInfo(ctx.app(), attribute.property, type)));
  if (type.nullable) return sts::SUCCESS;
  ByteVector value;
  // Starts as RV_NULL so that an attribute for which no value type is reported counts as one
  // without a default.
  RvTypeCode value_type = RV_NULL;
  RV_TRY(ctx.Check(MetaObject(ctx.api_context(), attribute.property)
                       .GetBytes(Predefined::kDefaultValue, value, &value_type)));
  if (value_type != RV_NULL) return sts::SUCCESS;
  return ctx.Fail(sts::NONULLVALUE, attribute.name, "of " + ctx.block->first_source().name);
}

// Decides whether a value must pass through kCast before it is stored. Only numeric attributes get
// a cast here; for other types the value goes to the update as it was compiled.
bool needs_cast(TypeCode given, TypeCode wanted) {
  if (!RvSQLIsNumericType(wanted) || given == wanted) return false;
  // NULL and DEFAULT are markers without a numeric value, so they reach the update unchanged.
  if (given == TypeCode::kNull || given == marker::kDefault) return false;
  // The cast to a narrower integer is what checks the range.
  if (RvSQLIsIntegerType(wanted) && wanted != TypeCode::kLong) return true;
  // What is left is a LONG or a wanted type that is not an integer. For these a cast is needed
  // only when the two types promote differently. A SHORT attribute given an INTEGER has already
  // returned true above.
  return RvSQLPromotedType(given) != RvSQLPromotedType(wanted);
}

// Returns the variable that the update has to store: the given one when no cast is needed,
// otherwise the result of a cast appended to the list. The list must be the one that computes the
// value, so that the cast runs after it and before any update.
uint32_t RvSQLConvertForAttribute(RvSQLCompCtx& ctx, const RvSQLOperand& value,
                                  const RvSQLPsm_IUpdate::Attribute& attribute, RvSQLList& list) {
  if (!needs_cast(value.type.type, attribute.type)) return value.value;
  auto& cast = RvSQLListEmplace<RvSQL_IBuiltin>(list, Op::kCast, SqlEncoding::kNone,
                                                ctx.values().Append(), std::vector{value.value});
  // A FLOAT attribute is cast to DOUBLE, so the update instruction receives a double and the
  // attribute's own type separately.
  cast.target_type = attribute.type == TypeCode::kFloat ? TypeCode::kDouble : attribute.type;
  cast.precision = attribute.precision;
  cast.scale = attribute.scale;
  return cast.result;
}

sts_status set_attribute(RvSQLCompCtx& ctx, const RvSQLPropertyNode& target,
                         const RvSQLValueNode& node, SetItems& items) {
  // Tested before anything is compiled, so a DEFAULT that the attribute cannot take fails while
  // the plan is being made and not when it runs.
  if (RvSQLNodeType(node) == marker::kDefault) {
    RV_TRY(check_default_is_allowed(ctx, entry_of(target)));
  }
  RvAttributeType type;
  RV_TRY(ctx.Check(RvAT::GetTypeInfo(ctx.app(), target.property, type)));
  // The update carries the attribute's limits with it: nullability, maximum size and element count
  // are not checked here but handed to the instruction.
  const RvSQLPsm_IUpdate::Attribute attribute{
      .id = target.property,
      .type = target.type,
      .precision = static_cast<uint8_t>(type.info.precision),
      .scale = static_cast<uint8_t>(type.info.scale),
      .nullable = type.nullable,
      .max_size = type.max_size,
      .max_elements = type.max_elements,
  };

  RvSQLOperand value;
  // The expression and its cast go to items.values, while only the store goes to items.updates.
  // Putting the store in the same list would let a later item read the changed attribute.
  RV_TRY(RvSQLCompileExpression(ctx, node, items.values, value));
  RvSQLListEmplace<RvSQLPsm_IUpdate>(items.updates, target.source->object_variable(), attribute,
                                     RvSQLConvertForAttribute(ctx, value, attribute, items.values));
  items.attributes.push_back(target.property);
  return sts::SUCCESS;
}

// -- Relationships

// What an assignment does to the successors, and the selections that it needs for that.
struct RelationshipChange {
  Op opcode;
  // Filled from the front; a null entry ends the list. Two entries are used only by kAddRshpEf,
  // and none by kRemAllRshp.
  std::array<const RvSQLValueNode*, 2> values = {};
};

// Whether the node stands for the successors that the target has now.
bool is_old_value(const RvSQLValueNode& node, const RvSQLPropertyNode& target) {
  // A path selection is looked through, however deeply nested, because it only wraps the property
  // that it selects.
  if (const auto* selection = node.as<RvSQLSelectionNode>()) {
    return selection->op == RvSQLSelectionOp::kPath && is_old_value(*selection->path, target);
  }
  const auto* const property = node.as<RvSQLPropertyNode>();
  // Source and property must both match, and a property with a class_id does not count as the old
  // value. Such a node is treated as an ordinary selection.
  return property && property->source == target.source && property->property == target.property &&
         property->class_id == 0;
}

// Splits the constructor at the first element that is the old value. With old value r, {r, a}
// gives kAddRshpE with {a}, {a, r} gives kAddRshpF with {a}, and {a, r, b} gives kAddRshpEf with
// {a} and {b}. Without r, as in {a, b}, the whole constructor replaces the successors.
RelationshipChange change_by_constructor(RvSQLCompCtx& ctx, const RvSQLPropertyNode& target,
                                         const RvSQLSelectionNode& constructor) {
  const RvSQLNodeList& elements = constructor.elements;
  // An empty constructor clears the relationship and needs no value.
  if (elements.empty()) return {Op::kRemAllRshp};
  const auto old = std::ranges::find_if(
      elements, [&](const RvSQLValueNode* element) { return is_old_value(*element, target); });
  if (old == elements.end()) return {Op::kSetRshp, {&constructor}};

  auto& before = ctx.New<RvSQLSelectionNode>();
  auto& after = ctx.New<RvSQLSelectionNode>();
  // The old value itself is in neither part. A second occurrence of it stays in the later part and
  // is compiled like any other element.
  before.elements.assign(elements.begin(), old);
  after.elements.assign(old + 1, elements.end());
  if (before.elements.empty()) return {Op::kAddRshpE, {&after}};
  if (after.elements.empty()) return {Op::kAddRshpF, {&before}};
  return {Op::kAddRshpEf, {&before, &after}};
}

// An assignment that keeps the old successors adds or removes only the others.
RelationshipChange RvSQLRelationshipUpdateOpcode(RvSQLCompCtx& ctx, const RvSQLPropertyNode& target,
                                                 const RvSQLValueNode& value) {
  const auto* const selection = value.as<RvSQLSelectionNode>();
  if (!selection) return {Op::kSetRshp, {&value}};
  // Only the left side may be the old value: r EXCEPT a becomes the removal of a, while a EXCEPT r
  // is an ordinary replacement.
  if (selection->op == RvSQLSelectionOp::kExcept && is_old_value(*selection->left, target)) {
    return {Op::kRemRshp, {selection->right}};
  }
  if (selection->op != RvSQLSelectionOp::kConstructor) return {Op::kSetRshp, {&value}};

  const RvSQLNodeList& elements = selection->elements;
  // A constructor around a single EXCEPT is unwrapped, so {r EXCEPT a} is also a removal. The
  // recursion ends after one step, since an EXCEPT node never reaches this point.
  const auto* const only = elements.size() == 1 ? elements[0]->as<RvSQLSelectionNode>() : nullptr;
  if (only && only->op == RvSQLSelectionOp::kExcept) {
    return RvSQLRelationshipUpdateOpcode(ctx, target, *only);
  }
  return change_by_constructor(ctx, target, *selection);
}

// Expects relationship.id to be set and fills in the rest. The inverse is read first because its
// order flag and its bounds are looked up by that id.
sts_status read_relationship(RvSQLCompCtx& ctx, RvSQLPsm_IUpdate::Relationship& relationship) {
  const MetaObject object(ctx.api_context(), relationship.id);
  RV_TRY(
      ctx.Check(object.GetFirstSuccessor(Predefined::kInverseRelationship, relationship.inverse)));
  RV_TRY(ctx.Check(object.GetBoolean(Predefined::kPreserveOrder, relationship.preserve_order)));
  RV_TRY(
      ctx.Check(MetaObject(ctx.api_context(), relationship.inverse)
                    .GetBoolean(Predefined::kPreserveOrder, relationship.inverse_preserves_order)));
  RV_TRY(read_cardinality(ctx, relationship.id, relationship.bounds));
  return read_cardinality(ctx, relationship.inverse, relationship.inverse_bounds);
}

sts_status set_relationship(RvSQLCompCtx& ctx, const RvSQLPropertyNode& target,
                            const RvSQLValueNode& node, SetItems& items) {
  // Refused before any metadata is read or value compiled, so a relationship that can be changed
  // only from its other side never gets an update instruction.
  if (const RvSQLPropertyEntry& entry = entry_of(target); entry.inverse_only || entry.is_pseudo()) {
    return ctx.Fail(sts::INVALID_RELMODIF, entry.name);
  }
  RvSQLPsm_IUpdate::Relationship relationship{.id = target.property};
  RV_TRY(read_relationship(ctx, relationship));

  const RelationshipChange change = RvSQLRelationshipUpdateOpcode(ctx, target, node);
  std::array<uint32_t, 2> values = {kNoVariable, kNoVariable};
  // Stops at the first null entry, so unused operands keep kNoVariable. For kAddRshpEf the
  // elements before the old value come first and those after it second.
  for (size_t i = 0; i < values.size() && change.values[i]; ++i) {
    RvSQLOperand objects;
    RV_TRY(RvSQLCompileValue(ctx, *change.values[i], items.values, objects));
    values[i] = objects.value;
  }
  RvSQLListEmplace<RvSQLPsm_IUpdate>(items.updates, change.opcode, target.source->object_variable(),
                                     relationship, values[0], values[1]);
  items.relationships.push_back(target.property);
  return sts::SUCCESS;
}

// -- The statements

sts_status RvSQLGenerateSetItems(RvSQLCompCtx& ctx, SetItems& items) {
  for (const RvSQLValueNode* item : ctx.block->spec.items) {
    const auto& assignment = *item->as<RvSQLAssignmentNode>();
    const auto* const target = assignment.target->as<RvSQLPropertyNode>();
    // An assignment must name a property of the statement's first source. A variable or a property
    // of another source ends here, and the message can name the target only when it is a variable.
    if (!target || target->source != &ctx.block->first_source()) {
      const auto* const reference = assignment.target->as<RvSQLVariableNode>();
      return ctx.Fail(sts::MULTI_DECLARATION,
                      sts_format("'%s' variable and attribute or relationship",
                                 reference ? reference->variable->name : "???"));
    }
    RV_TRY(target->is_relationship() ? set_relationship(ctx, *target, *assignment.value, items)
                                     : set_attribute(ctx, *target, *assignment.value, items));
  }
  return sts::SUCCESS;
}

void RvSQLAppendFlushObject(uint32_t object, SetItems& items) {
  // An update that changes only relationships gets no flush. The callers append this after the
  // stores and the maintenance, so it stays last in the list.
  if (!items.attributes.empty()) RvSQLAppendShared(items.updates, Op::kFlushObj, object, 0, 0);
}

// What the INSERT leaves out must be allowed to be absent. A relationship can still get its
// successors from a later statement, so that is checked at the end of the run.
sts_status check_omitted_properties(RvSQLCompCtx& ctx, const SetItems& items,
                                    RvSQLPsm_IShared& insert) {
  for (const RvSQLPropertyEntry& entry : ctx.block->first_source().properties) {
    if (entry.is_pseudo()) continue;
    if (entry.is_attribute()) {
      // Omitting an attribute is treated like assigning DEFAULT to it.
      if (!Contains(items.attributes, entry.property)) RV_TRY(check_default_is_allowed(ctx, entry));
    } else if (!Contains(items.relationships, entry.property)) {
      Cardinality bounds;
      RV_TRY(read_cardinality(ctx, entry.property, bounds));
      // A minimum of 0 is met by having no successors. With a minimum of 1 the check is attached
      // to the insert instruction, which is why that instruction is built before this call.
      if (bounds.minimum > 0) insert.AddCardinalityCheck(entry.property, bounds);
    }
  }
  return sts::SUCCESS;
}

// Tells whether evaluating the node may read the given source. It may answer true too often, which
// only costs the early evaluation of the values, but a wrong false would compute a value before
// its object exists.
bool reads_source(RvSQLValueNode& node, const RvSQLFromSource& source) {
  if (const auto* property = node.as<RvSQLPropertyNode>(); property && property->source) {
    // A property reached through a link belongs to whatever the link starts from, so the link
    // alone decides.
    return property->link ? reads_source(*property->link, source) : property->source == &source;
  }
  if (const auto* chain = node.as<RvSQLMethodCallNode>()) {
    const RvSQLMethodCall& call = chain->calls.front();
    // A call with a receiver path counts as a read without a look at where the path starts. Other
    // calls fall through, so that their operands are examined.
    if (call.receiver_source == &source || call.receiver_path) return true;
  }
  return std::ranges::any_of(RvSQLNodeOperands(node),
                             [&](RvSQLValueNode** slot) { return reads_source(**slot, source); });
}

bool values_read_new_object(const RvSQLQueryBlock& query) {
  return std::ranges::any_of(query.spec.items, [&](RvSQLValueNode* item) {
    return reads_source(*item->as<RvSQLAssignmentNode>()->value, query.first_source());
  });
}

// Adds the statement that finds the objects, and gives the selection that then holds each once.
sts_status add_search(RvSQLCompCtx& ctx, RvSQLPsm_IStatements& block, uint32_t& selection) {
  // The scan becomes a statement of its own, which ends before the caller's loop over the
  // selection starts. Changes made in that loop therefore cannot affect which objects are found.
  RvSQLList scan;
  RV_TRY(RvSQLCompileConstraints(ctx, scan));
  selection = ctx.generation.result_selection;
  RvSQLAppendShared(scan, Op::kPushObj, ctx.block->first_source().object_variable(), selection, 0);
  block.AddStatement(std::move(scan), ctx.line);
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLGeneratePsmInsert(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLFromSource& source = ctx.block->first_source();
  const uint32_t object = source.object_variable();
  // Created now but appended to the plan later, because the selection variable and the cardinality
  // checks are still to be added to it.
  auto insert = std::make_shared<RvSQLPsm_IShared>(Op::kInsert, object);
  insert->class_id = source.class_id();
  if (const std::string& name = ctx.block->result.selection_name; !name.empty()) {
    RvSQLPsmVariable* variable = nullptr;
    RV_TRY(RvSQLResolveVariable(ctx, name, variable));
    insert->b = variable->plan_variable;
  }

  SetItems items;
  RV_TRY(RvSQLGenerateSetItems(ctx, items));
  // Goes into items.updates after the stores of the assigned properties, and before the flush.
  RV_TRY(RvSQLGenerateClassMaintenance(ctx, source.class_id(), Op::kInsertIdx, Op::kInsertEp,
                                       object, items.updates));
  RV_TRY(check_omitted_properties(ctx, items, *insert));
  RvSQLAppendFlushObject(object, items);

  // A value that fails, under a handler, should not leave half an object behind.
  if (!values_read_new_object(*ctx.block)) RvSQLListAppend(list, std::move(items.values));
  // Values that read the new object have to be computed after this instruction; the others are
  // already in the list by now. The stores follow in both cases, as they need the object.
  list.push_back(std::move(insert));
  RvSQLListAppend(list, std::move(items.values));
  RvSQLListAppend(list, std::move(items.updates));
  return sts::SUCCESS;
}

sts_status RvSQLGeneratePsmUpdate(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLQueryBlock& query = *ctx.block;
  const RvSQLFromSource& source = query.first_source();
  const uint32_t object = source.object_variable();

  // A condition may find an object twice, or by an index that the update changes.
  RvSQLPsm_IStatements* block = nullptr;
  RvSQLList loop;
  if (query.spec.where || !query.result.selection_name.empty()) {
    block = &RvSQLAppendBlock(list);
    uint32_t selection = 0;
    RV_TRY(add_search(ctx, *block, selection));
    RvSQLAppendShared(loop, Op::kSsSelection, object, selection);
  } else {
    RV_TRY(RvSQLCompileConstraints(ctx, loop));
  }

  SetItems items;
  RV_TRY(RvSQLGenerateSetItems(ctx, items));
  // Takes the assigned attributes, so it can be generated only after the SET items have filled
  // that list.
  RV_TRY(RvSQLGenerateUpdateMaintenance(ctx, source.class_id(), items.attributes, object,
                                        items.updates));
  RvSQLAppendFlushObject(object, items);
  // Values and stores are both inside the loop, so the rule that all values come before the first
  // store holds for each object separately.
  RvSQLListAppend(loop, std::move(items.values));
  RvSQLListAppend(loop, std::move(items.updates));
  if (block) {
    block->AddStatement(std::move(loop), ctx.line);
  } else {
    RvSQLListAppend(list, std::move(loop));
  }
  return sts::SUCCESS;
}

namespace {

// The DELETE node only unlinks. Where the other side must keep a number of successors, the links
// are removed first by an update that notes the check on each successor.
sts_status remove_guarded_links(RvSQLCompCtx& ctx, oid_t class_id, uint32_t object,
                                RvSQLList& list) {
  // Both directions are walked, since a link can be declared on the class being deleted or on the
  // class at its other end.
  for (const auto list_call : {RvCtx_MGetAllRelationships, RvCtx_MGetAllInverseRelationships}) {
    uint32_t count = 0;
    oid_t* ids = nullptr;
    RV_TRY(ctx.Check(list_call(ctx.api_context(), &count, &ids, class_id)));
    // Holds the returned array for the rest of this round, so an early return from the loop below
    // does not leave it behind.
    const CallerMemory owned(ids);
    for (const oid_t id : std::span(ids, count)) {
      RvSQLPsm_IUpdate::Relationship relationship{.id = id};
      RV_TRY(read_relationship(ctx, relationship));
      // Without an inverse, or with an inverse minimum of 0, losing a link breaks no rule on the
      // other side, and the DELETE node's own unlinking is enough. An inverse minimum of 1 leads
      // to the explicit removal.
      if (relationship.inverse == 0 || relationship.inverse_bounds.minimum == 0) continue;
      RvSQLListEmplace<RvSQLPsm_IUpdate>(list, Op::kRemAllRshp, object, relationship, kNoVariable,
                                         kNoVariable);
    }
  }
  return sts::SUCCESS;
}

}  // namespace

// The objects are found once, before any is deleted. Each class has keys and relationships of its
// own, and so gets a pass of its own over them; a pass takes its objects out of the selection.
sts_status RvSQLGeneratePsmDelete(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLFromSource& source = ctx.block->first_source();
  const uint32_t object = source.object_variable();
  RvSQLPsm_IStatements& block = RvSQLAppendBlock(list);
  uint32_t selection = 0;
  // A plain variable already holds the objects, so no search is made and no copy is taken: the
  // passes work on the variable's own selection. Adding a condition brings the search back.
  if (source.description.kind == RvSQLSourceKind::kVariable && !ctx.block->spec.where) {
    selection = source.description.variable->plan_variable;
  } else {
    RV_TRY(add_search(ctx, block, selection));
  }

  RvOidArray classes;
  if (!source.description.only) RV_TRY(RvSQLGetAllSubclasses(ctx, source.class_id(), classes));
  // The source's own class is always present and comes first. A class with two subclasses gets
  // three passes, and ONLY leaves just this one.
  classes.Prepend(source.class_id());
  for (const oid_t class_id : classes) {
    RvSQLList pass;
    RvSQLAppendShared(pass, Op::kSsSelection, object, selection).class_id = class_id;
    // Key maintenance and the guarded links come before kDelete in the pass, while the object
    // still has the values and links that they work on.
    RV_TRY(
        RvSQLGenerateClassMaintenance(ctx, class_id, Op::kDeleteIdx, Op::kDeleteEp, object, pass));
    RV_TRY(remove_guarded_links(ctx, class_id, object, pass));
    RvSQLAppendShared(pass, Op::kDelete, object).class_id = class_id;
    block.AddStatement(std::move(pass), ctx.line);
  }
  return sts::SUCCESS;
}

}  // namespace rv
