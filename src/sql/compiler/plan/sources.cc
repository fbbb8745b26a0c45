/*
 * Turns the first FROM source and the property paths of a query block into instructions that bring
 * object ids into registers. RvSQLCompileSource opens a list with the limit, the scan and, if
 * asked for, a version step; RvSQLCompilePathStep extends a list by the navigation steps that a
 * path still needs. Both rest on shared state in the context: the value chain that numbers the
 * registers, the navigation counter, and the path scope that says which sources are reached
 * already and which get a private register. The functions that collect paths and sources read the
 * syntax tree and emit nothing.
 */
#include "sql/compiler/plan/sources.h"

#include <algorithm>

#include "client/api/sql/schema_names.h"
#include "client/api/sql/statement.h"
#include "client/objects/session/scoped_value.h"
#include "client/objects/session/user_appli.h"
#include "sql/common/nodes/rows.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/ordering.h"
#include "sql/compiler/plan/query_plan.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/filters/class_scan.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/instructions/options.h"
#include "sql/plan/psm/shared.h"

namespace rv {
namespace {

// Receives the objects of a selection expression in FROM.
constexpr char kFromSelectionName[] = "__from_sel_123__";

// The window cuts the objects found. Where rows are made of them, or in an SQL method, another
// instruction cuts later.
void RvSQLAppendSetLimit(RvSQLCompCtx& ctx, RvSQLList& list) {
  auto& window = RvSQLListEmplace<RvSQL_ISetOptions>(list, RvSQLOpcode::kSetLimit);
  const RvSQLQueryBlock& block = *ctx.block;
  // The instruction stands in the list before this test, so a plan starts with it even when its
  // value and offset are left as constructed.
  if (ctx.in_psm() || RvSQLHasServerRows(block) || block.aggregates != RvSQLAggregates::kNone)
    return;
  const bool no_rows = block.result.no_rows;
  // A block with limit 10 and offset 5 gives 10 and 5; one that wants no rows gives 1 and
  // kSkipAllRows, whatever its own limit and offset are.
  window.value = static_cast<int32_t>(no_rows ? 1 : block.result.limit.count);
  window.offset = static_cast<int32_t>(no_rows ? kSkipAllRows : block.result.offset.count);
}

sts_status RvSQLAppendInitSelect(RvSQLCompCtx& ctx, RvSQLList& list) {
  // A reference into ctx.generation, so either assignment below publishes the register to the code
  // that fills the result later.
  uint32_t& selection = ctx.generation.result_selection;
  if (const std::string& name = ctx.block->result.selection_name; name.empty()) {
    selection = ctx.values().Append();
  } else {
    const RvSQLPsmVariable* variable = RvSQLFindVariable(ctx, name);
    if (!variable) return ctx.Fail(sts::FAILURE);
    selection = variable->plan_variable;
  }
  RvSQLListEmplace<RvSQLPsm_IShared>(list, RvSQLOpcode::kInitSelect, kNoVariable, selection, 0);
  return sts::SUCCESS;
}

// Evaluates the expression on the client, with values that are no part of the plan.
sts_status RvSQLPreExecuteFromExpression(RvSQLCompCtx& ctx, const RvSQLSourceDescription& source,
                                         RvStatement*& selection) {
  RvSQLValueChain values;
  // Registers that the expression appends go to the local chain while this guard lives, and the
  // execution context below runs on that same chain.
  const ScopedValue own_values(ctx.shared().values, &values);
  RvSQLList list;
  RvSQLOperand objects;
  RV_TRY(RvSQLCompileExpression(ctx, *source.expression, list, objects));
  RV_TRY(RvSQLCheckPlanLimits(ctx));
  RvSQLExecContext context(ctx.statement(), values);
  RV_TRY(ctx.Check(RvSQLListExecuteOnClient(list, context)));

  // The selection's name is fixed, so one left by an earlier compilation has to go before another
  // is created under it.
  if (RvStatement* earlier = FindStatement(ctx.app(), kFromSelectionName)) {
    RV_TRY(ctx.Check(earlier->Free()));
  }
  // SELECTION() names no class: its objects, of which there are none, are objects.
  const oid_t class_id =
      source.class_id != 0 ? source.class_id : ctx.app().predefined(Predefined::kObject);
  RvCtxHandle handle = 0;
  RV_TRY(ctx.Check(RvCtxSelectionCreate(ctx.api_context(), &handle, kFromSelectionName, class_id)));
  selection = GetStatement(ctx.app(), handle);
  // The ids are copied out because the local chain ends with this function, while the selection is
  // scanned when the plan runs.
  for (const oid_t object : values[objects.value].value().ids()) selection->AddObject(object);
  return sts::SUCCESS;
}

sts_status append_scan(RvSQLCompCtx& ctx, const RvSQLSourceDescription& source, uint32_t variable,
                       RvSQLList& list) {
  // Starts as the source's own statement and is replaced only for a selection expression, so that
  // both kinds can share the scan of a statement below.
  RvStatement* selection = source.selection;
  switch (source.kind) {
    case RvSQLSourceKind::kClass:
      RvSQLListEmplace<RvSQL_IClasse>(list, variable, source.class_id, source.only);
      break;
    case RvSQLSourceKind::kSelf:
      RvSQLListEmplace<RvSQLPsm_IShared>(list, RvSQLOpcode::kSelf, variable);
      break;
    case RvSQLSourceKind::kVariable: {
      auto& scan = RvSQLListEmplace<RvSQLPsm_IShared>(list, RvSQLOpcode::kSsSelection, variable,
                                                      source.variable->plan_variable);
      // For a selection in a variable, ONLY is a class id on the scan itself; for a statement it
      // takes a second instruction on the same register.
      if (source.only) scan.class_id = source.class_id;
      break;
    }
    case RvSQLSourceKind::kSelectionExpression:
      RV_TRY(RvSQLPreExecuteFromExpression(ctx, source, selection));
      [[fallthrough]];
    case RvSQLSourceKind::kNamedSelection:
      RvSQLListEmplace<RvSQL_ISelection>(list, variable, *selection);
      if (source.only) RvSQLListEmplace<RvSQL_IClasse>(list, variable, source.class_id, true);
      break;
  }
  return sts::SUCCESS;
}

// Searches from the given context outwards for a block with sources, so a step in a block that has
// none takes the register of the query around it.
uint32_t RvSQLGetOuterObjectVariable(const RvSQLCompCtx& ctx) {
  for (const RvSQLCompCtx* outer = &ctx; outer; outer = outer->parent()) {
    if (outer->block && !outer->block->sources.empty()) {
      return outer->block->first_source().object_variable();
    }
  }
  return PsNode::kNoEnclosing;
}

// Looks at the list's own instructions and does not descend into them. Tests on a single register
// do not count, as is_navigation() leaves them out.
bool reaches(const RvSQLList& list, uint32_t variable) {
  return std::ranges::any_of(list, [&](const RvSQLInstructionPtr& instruction) {
    const auto* step = instruction->As<RvSQL_IPs>();
    return step && step->is_navigation() && step->target == variable;
  });
}

}  // namespace

// The order matters: the limit, in a method the result selection, the scan, and last the version
// step, which works on the register that the scan fills.
sts_status RvSQLCompileSource(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLSourceDescription& source = ctx.block->first_source().description;
  const uint32_t variable = ctx.block->first_source().object_variable();
  RvSQLAppendSetLimit(ctx, list);
  if (ctx.in_psm()) RV_TRY(RvSQLAppendInitSelect(ctx, list));
  RV_TRY(append_scan(ctx, source, variable, list));

  if (source.travel != RvSQLVersionTravel::kNone) {
    // The version is a constant in a register of its own. The travel kind is cast to the opcode,
    // so the values of the two enumerations must agree.
    const uint32_t version = ctx.values().Append(RvSQLVariable::Long(source.version));
    RvSQLListEmplace<RvSQL_IClasse>(list, variable, 0, /*only=*/true, version,
                                    static_cast<RvSQLOpcode>(source.travel));
  }
  return sts::SUCCESS;
}

uint32_t RvSQLObjectVariable(RvSQLCompCtx& ctx, const RvSQLFromSource& source) {
  RvSQLPathScope& scope = ctx.generation.scope;
  // Repeated calls within one scope must give the same register, or the steps of a path would not
  // join up.
  if (const auto known = scope.registers.find(&source); known != scope.registers.end()) {
    return known->second;
  }
  // A source gets a private register only if the scope is private, navigation leads to the source
  // and the scope has not bound it. Otherwise its own register serves.
  if (!scope.is_private || !source.description.is_navigation() || scope.bound.contains(&source)) {
    return source.object_variable();
  }
  return scope.registers[&source] = RvSQLNewObjectVariable(ctx);
}

sts_status RvSQLCompilePathStep(RvSQLCompCtx& ctx, const RvSQLPropertyNode& node, RvSQLList& list) {
  // A bound source ends the recursion early: its register counts as filled, so the links before it
  // need no steps either.
  if (!node.link || ctx.generation.scope.bound.contains(node.source)) return sts::SUCCESS;
  const RvSQLPropertyNode& link = *node.link;
  // The links nearer the start go first. For x.r.s.p the step along r is appended before the one
  // along s, so each step finds its source register filled.
  RV_TRY(RvSQLCompilePathStep(ctx, link, list));

  const uint32_t target = RvSQLObjectVariable(ctx, *node.source);
  // A second property of the same object adds no second step. The search covers this list alone,
  // so another list gets steps of its own.
  const bool is_new = !reaches(list, target);
  if (is_new) {
    const uint32_t source = RvSQLObjectVariable(ctx, *link.source);
    RvSQL_IPs& step = RvSQLAppendStep(ctx, list, source, target, link.property);
    if (ctx.generation.projection_pass) {
      RV_TRY(RvSQLCompileStepOrder(ctx, step, *node.source, link.only));
    }
  }
  // The step may stem from a path without ONLY, so a link with ONLY adds its class test even to an
  // existing step. Without ONLY the test comes with a new step alone, and class id 0 means there
  // is nothing to test.
  if ((is_new || link.only) && node.source->class_id() != 0) {
    RvSQLListEmplace<RvSQL_IClasse>(list, target, node.source->class_id(), link.only);
  }
  return sts::SUCCESS;
}

RvSQL_IPs& RvSQLAppendStep(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t source, uint32_t target,
                           oid_t relationship, bool oid_in_variable) {
  // The list holds instructions by pointer, so the returned reference stays good while the list
  // grows.
  return RvSQLListEmplace<RvSQL_IPs>(list, ctx.api_context(), source, target, relationship,
                                     ctx.shared().navigation_counter++,
                                     RvSQLGetOuterObjectVariable(ctx), oid_in_variable);
}

std::vector<std::shared_ptr<RvSQL_IPs>> RvSQLListSteps(const RvSQLList& list) {
  std::vector<std::shared_ptr<RvSQL_IPs>> steps;
  for (const RvSQLInstructionPtr& instruction : list) {
    auto step = std::dynamic_pointer_cast<RvSQL_IPs>(instruction);
    if (step && step->is_navigation()) steps.push_back(std::move(step));
  }
  return steps;
}

void RvSQLCollectPaths(const RvSQLValueNode& node, std::vector<const RvSQLPropertyNode*>& paths,
                       std::vector<const RvSQLValueNode*>* enclosed) {
  const auto* call = node.as<RvSQLBuiltinCallNode>();
  // The walk stops here even without `enclosed`; the paths inside are then simply not reported.
  if (node.is<RvSQLSelectionNode>() || (call && is_set_function(call->function))) {
    if (enclosed) enclosed->push_back(&node);
    return;
  }
  if (const auto* reference = node.as<RvSQLItemReference>()) {
    return RvSQLCollectPaths(*reference->item, paths, enclosed);
  }
  // The property is noted before its operands are visited, and duplicates stay: one that is read
  // twice appears twice.
  if (const auto* property = node.as<RvSQLPropertyNode>(); property && property->source) {
    paths.push_back(property);
  }
  if (const auto* method = node.as<RvSQLMethodCallNode>()) {
    for (const RvSQLMethodCall& link : method->calls) {
      if (link.receiver_path) paths.push_back(link.receiver_path);
    }
  }
  // The slots are only read.
  for (RvSQLValueNode** operand : RvSQLNodeOperands(const_cast<RvSQLValueNode&>(node))) {
    RvSQLCollectPaths(**operand, paths, enclosed);
  }
}

void RvSQLCollectPaths(const RvSQLConditionNode& condition,
                       std::vector<const RvSQLPropertyNode*>& paths,
                       std::vector<const RvSQLValueNode*>* enclosed) {
  if (const RvSQLConnectiveNode* connective = condition.connective()) {
    RvSQLCollectPaths(*connective->left, paths, enclosed);
    RvSQLCollectPaths(*connective->right, paths, enclosed);
  } else if (!condition.predicate()->is_join) {
    RvSQLCollectPaths(*condition.predicate()->left, paths, enclosed);
    RvSQLCollectPaths(*condition.predicate()->right, paths, enclosed);
  }
}

RvSQLSourceSet RvSQLSourcesOnPath(const RvSQLFromSource& source) {
  RvSQLSourceSet sources;
  for (auto* on = &source; on->description.is_navigation(); on = on->description.reached_from) {
    sources.insert(on);
  }
  return sources;
}

std::array<oid_t, 2> RvSQLNamespaceRelationships(RvSQLCompCtx& ctx, oid_t property,
                                                 oid_t class_id) {
  static constexpr std::pair<Predefined, Predefined> kToNamespace[] = {
      {Predefined::kClass, Predefined::kNamespaceClassOf},
      {Predefined::kAttribute, Predefined::kNamespaceAttributeOf},
      {Predefined::kRelationship, Predefined::kNamespaceRelationshipOf},
      {Predefined::kNamespace, Predefined::kNamespaceOf},
      {Predefined::kIndex, Predefined::kNamespaceIndexOf},
      {Predefined::kEntryPointDictionary, Predefined::kNamespaceDictionaryOf},
  };
  // The full class name concerns the object's class, which is itself an object of kClass, so the
  // search is made for kClass instead of the given class.
  if (property == pseudo::kFullClassName) class_id = RvSQLPredefined(ctx, Predefined::kClass);
  const oid_t upwards = RvSQLPredefined(ctx, Predefined::kNamespaceOf);
  for (const auto& [meta_class, relationship] : kToNamespace) {
    // The first matching row wins. A class that matches none gets 0 as its first relationship,
    // while the way upwards is returned in either case.
    if (RvSQLIsSubclassOf(ctx.api_context(), class_id, RvSQLPredefined(ctx, meta_class))) {
      return {RvSQLPredefined(ctx, relationship), upwards};
    }
  }
  return {0, upwards};
}

}  // namespace rv
