/*
 * Compiles the select list into a table with one column for an item, each a list of instructions.
 * When the client makes the rows, that is the whole job. When the server does, the columns also
 * get registers for their values and go into one row instruction with the grouping, the filters
 * and the window. The order counts: registers need the column types, HAVING needs the columns, and
 * the instructions that push values wait until both FILTERED and HAVING have had their say.
 */
#include "sql/compiler/plan/projection.h"

#include <algorithm>
#include <map>
#include <vector>

#include "client/objects/session/scoped_value.h"
#include "sql/common/nodes/rows.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/aggregate_checks.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/filter_passes.h"
#include "sql/compiler/plan/ordering.h"
#include "sql/compiler/plan/sources.h"
#include "sql/compiler/semantics/builtin_calls.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/filters/rows.h"
#include "sql/plan/instructions/binding.h"

namespace rv {
namespace {

using Route = std::vector<oid_t>;  // the relationships that lead from the row's object to another

// Whether the instruction can show its value as that of a column. A list behind a path step must
// also name the steps that wait while it is handed out, which the others have no room for.
bool can_end_column(const RvSQLInstruction& last, bool holds_steps) {
  // On false, compile_column adds an RvSQL_ILierVar to end the list. A list value behind a path
  // step ends the column as it is after kCallMethod, but not after an opcode that falls to the
  // default.
  switch (last.opcode) {
    case RvSQLOpcode::kAttribute:
    case RvSQLOpcode::kBindVal:
    case RvSQLOpcode::kCallMethod:
      return true;
    case RvSQLOpcode::kPbindVal:
      return false;
    default:
      return !holds_steps;
  }
}

sts_status compile_column(RvSQLCompCtx& ctx, const RvSQLValueNode& item, RvSQLColumn& column) {
  const ScopedValue named_binding(ctx.generation.named_binding, true);
  RvSQLList& list = column.instructions;
  RvSQLOperand result;
  if (const auto* object = item.as<RvSQLPropertyNode>(); object && object->type == TypeCode::kOid) {
    RV_TRY(RvSQLCompileObjectId(ctx, *object, list, result));
  } else {
    RV_TRY(RvSQLCompileExpression(ctx, item, list, result));
  }
  // The added instruction names the same register, result.value, so the value stays and just the
  // end of the list changes. The list must hold an instruction by now.
  if (!can_end_column(*list.back(), RvSQLNodeIsList(item) && !RvSQLListSteps(list).empty())) {
    RvSQLListEmplace<RvSQL_ILierVar>(list, result.value).is_named = true;
  }

  // A list gives a row for each element.
  column.type = std::move(result.type);
  // The type becomes that of an element, so is_list has to come from the node: the type no longer
  // tells a list from a single value.
  column.type.type = RvSQLListElementType(column.type.type);
  column.is_list = RvSQLNodeIsList(item);
  // A small integer constant is given as an INTEGER.
  if (const auto* constant = item.as<RvSQLConstantNode>();
      constant && constant->value.is(TypeCode::kLong)) {
    column.type.type = RvSQLDeclaredType(*constant);
  }
  // Comes last, because it copies the column's type into the instruction.
  RvSQLMarkLastInstruction(column, item);
  return sts::SUCCESS;
}

// Columns that follow the same relationships move over the same objects in step. So while a step or
// a list has more to give, the step before it has to wait in every column that takes it.
void RvSQLLinkColumnSteps(const RvSQLNodeList& items, const RvSQLColumnTable& columns) {
  // Say one column steps from register 1 to 5 over R and from 5 to 6 over S, and another from 1 to
  // 8 over R. Registers 5 and 8 then share the route {R}, steps_on[{R}] holds two steps, and
  // register 6 has {R, S}.
  std::map<uint32_t, Route> route_to;  // by register
  std::map<Route, std::vector<RvSQLInstructionPtr>> steps_on;
  for (const RvSQLColumn& column : columns) {
    for (const auto& step : RvSQLListSteps(column.instructions)) {
      if (step->all_at_once) continue;
      // A copy, as other steps may leave the same register. A register not reached so far has an
      // empty route, so steps must stand in path order.
      Route route = route_to[step->source];
      route.push_back(step->relationship);
      steps_on[route].push_back(step);
      route_to[step->target] = std::move(route);
    }
  }

  // Needs a second pass: a step in the first column may have to hold back one in the last, and
  // steps_on is complete only now.
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::vector<RvSQLInstructionPtr>* before = nullptr;
    const auto hold_those_before = [&](RvSQLInstruction& instruction) {
      if (!before) return;
      for (const RvSQLInstructionPtr& step : *before) instruction.AddDependent(step);
    };
    uint32_t number = 0;
    for (const auto& step : RvSQLListSteps(columns[i].instructions)) {
      if (step->all_at_once) continue;
      // Numbers start at 1 in each column. With R then S in two columns, both S steps get the
      // number 2 and both R steps as dependents, while the R steps get none.
      step->step_number = ++number;
      hold_those_before(*step);
      before = &steps_on[route_to[step->target]];
    }
    if (RvSQLNodeIsList(*items[i])) hold_those_before(*columns[i].instructions.back());
  }
}

sts_status compile_columns(RvSQLCompCtx& ctx, RvSQLColumnTablePtr& columns) {
  const RvSQLNodeList& items = ctx.block->spec.items;
  columns = RvSQLAllocColumnTable(items.size());
  ctx.generation.aggregate_sites.clear();
  for (size_t i = 0; i < items.size(); ++i) RV_TRY(compile_column(ctx, *items[i], (*columns)[i]));
  // Waits for the last item, since steps are matched across columns, and expects items and columns
  // at the same indexes.
  RvSQLLinkColumnSteps(items, *columns);
  return sts::SUCCESS;
}

ptrdiff_t RvSQLCountAggregateSteps(const RvSQLList& list) {
  return std::ranges::count_if(list, [](const RvSQLInstructionPtr& instruction) {
    using enum RvSQLOpcode;
    return instruction->opcode == kGroup || instruction->opcode == kGroupCount ||
           instruction->opcode == kPsAggr;
  });
}

// `group_value` is 0 when the rows are not those of groups.
sts_status compile_having(RvSQLCompCtx& ctx, uint32_t group_value, RvSQL_IRows& rows) {
  const RvSQLQueryBlock& block = *ctx.block;
  RV_TRY(RvSQLCheckHavingAggregates(ctx, *block.spec.having, group_value));
  const RvSQLHavingClass uses = RvSQLClassifyHaving(*block.spec.having);
  if (uses.aliases && !uses.columns) {
    rows.having_late = true;
    return RvSQLBuildHavingList(ctx, rows.having);
  }

  const bool has_group_by = !block.spec.group_by.empty();
  if (!has_group_by && uses.columns && (uses.aliases || block.distinct)) {
    return RvSQLRefuseHaving(ctx);
  }
  bool filters_steps = false;
  RV_TRY(GenerateHavingFiltering(ctx, *rows.columns, rows.having, filters_steps));
  // Without groups of its own, a condition has to be on a set function.
  if (group_value == 0 && uses.columns && RvSQLCountAggregateSteps(rows.having) == 0) {
    return RvSQLRefuseHaving(ctx);
  }
  rows.filter = rows.filter || filters_steps;
  return sts::SUCCESS;
}

// FILTERED groups the successors that WHERE chooses, but a navigated key is read from them all: a
// group that none of the chosen ones falls into is left out, as a HAVING on their number would.
sts_status keep_chosen_groups(RvSQLCompCtx& ctx) {
  RvSQLQueryBlock& block = *ctx.block;
  if (block.filter_mode != RvSQLFilterMode::kFiltered || !block.spec.where) return sts::SUCCESS;
  RvSQLFromSource* deepest = nullptr;
  for (const RvSQLPropertyNode* key : block.spec.group_by) {
    RvSQLFromSource* source = key->source;
    if (!source || !source->description.is_navigation()) continue;
    // The longest path wins and a tie keeps the earlier key: of paths with 1, 2 and 2 sources, the
    // second is taken.
    if (!deepest || RvSQLSourcesOnPath(*source).size() > RvSQLSourcesOnPath(*deepest).size()) {
      deepest = source;
    }
  }
  if (!deepest) return sts::SUCCESS;

  RvSQLPropertyNode* star = nullptr;
  RV_TRY(RvSQLResolveColumnReference(ctx, *deepest, kStarName, star));
  RvSQLBuiltinCallNode& count = RvSQLNewBuiltinCall(ctx, RvSQLBuiltin::kCountRows, {star});
  RvSQLPredicateNode& test =
      RvSQLMakePredicateNode(ctx, &count, RvSQLCompareOp::kGreater, &RvSQLMakeLongConstant(ctx, 0));
  RvSQLConditionNode*& having = block.spec.having;
  if (having) {
    // `having` refers into the block, so compile_having, which runs later, sees the added test. A
    // condition c becomes c AND COUNT(*) > 0.
    having = &RvSQLMakeConnectiveNode(ctx, having, RvSQLConnective::kAnd, &test);
  } else {
    having = &test;
  }
  return sts::SUCCESS;
}

void set_window(RvSQLCompCtx& ctx, RvSQL_IRows& rows) {
  const RvSQLQueryBlock& block = *ctx.block;
  if (ctx.in_psm()) {
    rows.limit = RvSQLCompileSetting(ctx, block.result.limit.value);
    rows.offset = RvSQLCompileSetting(ctx, block.result.offset.value);
    rows.parallel = RvSQLCompileSetting(ctx, block.parallel_value);
    rows.limit_is_variable = rows.parallel_is_variable = true;
  } else {
    const bool no_rows = block.result.no_rows;
    // The offset makes the result empty by skipping every row; the block's own counts are then
    // ignored.
    rows.limit = no_rows ? 1 : block.result.limit.count;
    rows.offset = no_rows ? kSkipAllRows : block.result.offset.count;
    rows.parallel = block.parallel_degree;
  }
}

}  // namespace

sts_status RvSQLCompileValueProjection(RvSQLCompCtx& ctx, RvSQLColumnTablePtr& columns) {
  return compile_columns(ctx, columns);
}

sts_status RvSQLCompileRowsProjection(RvSQLCompCtx& ctx, RvSQLColumnTablePtr& columns,
                                      std::shared_ptr<RvSQL_IRows>& rows) {
  const RvSQLQueryBlock& block = *ctx.block;
  const RvSQLFromSource& source = block.first_source();
  const bool is_total = block.aggregates != RvSQLAggregates::kNone;
  const bool aggregates_groups = is_total || !block.spec.group_by.empty();
  // Register 0 means none. With GROUP BY or a set function, both values are the new register, say
  // 5. With DISTINCT alone, group is 5 but aggregated is 0, so the checks do not take the rows for
  // those of groups.
  const uint32_t group = aggregates_groups || block.distinct ? ctx.values().Append() : 0;
  const uint32_t aggregated = aggregates_groups ? group : 0;

  RV_TRY(RvSQLCheckSelectAggregates(ctx, block.spec.items, aggregated));
  {
    const ScopedValue projection_pass(ctx.generation.projection_pass, true);
    RV_TRY(compile_columns(ctx, columns));
  }
  RV_TRY(RvSQLCheckStepCriteria(ctx));
  RvSQLLinkGroupCollect(*columns, source.object_variable(), group);
  for (RvSQLColumn& column : *columns) RvSQLAppendColumnValues(ctx, column);

  rows = std::make_shared<RvSQL_IRows>(is_total ? RvSQLOpcode::kRowsAggr : RvSQLOpcode::kRows,
                                       source.object_variable(), columns);
  for (const RvSQLGroupKey& key : RvSQLCollectGroupCriteria(block, source)) {
    rows->group_keys.push_back({key.attribute, key.relationship});
  }
  rows->selection = ctx.generation.result_selection;
  rows->group_selection = group;
  set_window(ctx, *rows);

  if (block.filter_mode == RvSQLFilterMode::kFiltered) {
    RV_TRY(GenerateProjNavigationFiltering(ctx, *columns));
    rows->filter = true;
    // Must come before compile_having, as it may extend the block's HAVING or create one.
    if (!block.spec.group_by.empty()) RV_TRY(keep_chosen_groups(ctx));
  }
  if (block.spec.having) RV_TRY(compile_having(ctx, aggregated, *rows));
  // Both FILTERED and HAVING can set the flag, so this comes after them. The marks of
  // RvSQLMarkLastInstruction stay on the instructions that give the values, though these are no
  // longer last.
  if (rows->filter) {
    for (RvSQLColumn& column : *columns) RvSQLAppendPushProjValue(column.instructions);
  }
  return RvSQLCheckPlanLimits(ctx);
}

// Makes a register for the list of values, one for flags and one for a single element. The list
// type is derived from the column's type, which must be the element type already.
void RvSQLAppendColumnValues(RvSQLCompCtx& ctx, RvSQLColumn& column) {
  const auto append = [&](TypeCode type) {
    return ctx.values().Append(RvSQLVariable::OfType(type, column.type.encoding));
  };
  column.values_variable = append(RvSQLListTypeFor(column.type.type));
  column.flags_variable = append(TypeCode::kBytes);
  column.element_variable = append(column.type.type);
}

void RvSQLMarkLastInstruction(RvSQLColumn& column, const RvSQLValueNode& item) {
  RvSQLInstruction& last = *column.instructions.back();
  last.is_projection = true;
  last.alias = RvSQLNodeLabel(item);
  last.result_type = column.type;
}

}  // namespace rv
