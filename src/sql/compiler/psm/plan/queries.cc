// SELECT and FOR. Both first collect the objects that they find in a selection, which is then
// sorted, cut and read; only the simplest loops run their body inside the scan.

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "client/api/sql/checks.h"
#include "client/objects/session/scoped_value.h"
#include "sql/common/type_rules.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/ddl/description.h"
#include "sql/compiler/plan/aggregate_checks.h"
#include "sql/compiler/plan/builtins.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/ordering.h"
#include "sql/compiler/plan/projection.h"
#include "sql/compiler/plan/query_plan.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/psm/actions/types.h"
#include "sql/compiler/psm/methods.h"
#include "sql/compiler/psm/plan/generators.h"
#include "sql/compiler/semantics/builtin_calls.h"
#include "sql/plan/filters/rows.h"
#include "sql/plan/instructions/sort.h"

namespace rv {
namespace {

using Op = RvSQLOpcode;

uint32_t object_variable(const RvSQLCompCtx& ctx) {
  return ctx.block->first_source().object_variable();
}

bool is_grouped(const RvSQLQueryBlock& query) {
  return !query.spec.group_by.empty() || query.spec.having;
}

bool is_cut(const RvSQLQueryBlock& query) {
  return query.result.limit.value || query.result.offset.value;
}

// Only the instruction that makes the rows of a table forms groups.
sts_status refuse_groups(RvSQLCompCtx& ctx) {
  if (!is_grouped(*ctx.block)) return sts::SUCCESS;
  return ctx.Fail(sts::STMT_TOO_COMPLEX,
                  "GROUP BY and HAVING are allowed only in the SELECT that gives the result");
}

// With `distinct`, one object is kept of those that have equal keys.
sts_status add_sort(RvSQLCompCtx& ctx, uint32_t selection, bool distinct,
                    RvSQLPsm_IStatements& block) {
  RvSQLList keys;
  RV_TRY(RvSQLCompileOrderBy(ctx, keys));
  if (keys.empty()) return sts::SUCCESS;
  auto& first = *keys.front()->As<RvSQL_ISort>();
  first.selection = selection;
  first.distinct |= distinct;
  block.AddStatement(std::move(keys), ctx.line);
  return sts::SUCCESS;
}

// ORDER BY, DISTINCT, LIMIT and OFFSET, where they apply to objects and not to rows.
sts_status add_shaping(RvSQLCompCtx& ctx, uint32_t selection, RvSQLPsm_IStatements& block) {
  const RvSQLQueryBlock& query = *ctx.block;
  RV_TRY(add_sort(ctx, selection, query.distinct, block));
  if (!is_cut(query)) return sts::SUCCESS;
  const uint32_t limit = RvSQLCompileSetting(ctx, query.result.limit.value);
  const uint32_t offset = RvSQLCompileSetting(ctx, query.result.offset.value);
  block.AddStatement({std::make_shared<RvSQLPsm_ISelectLimit>(selection, limit, offset)}, ctx.line);
  return sts::SUCCESS;
}

// -- SELECT ... INTO variables

sts_status add_aggregate(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                         RvSQLPsm_IStatements& block, RvSQLOperand& result) {
  RvSQLList list;
  auto& aggregate = RvSQLAppendShared(list, Op::kAggregate, object_variable(ctx),
                                      ctx.generation.result_selection);
  Op opcode = Op::kNone;
  RV_TRY(RvSQLCompileQueryAggregate(ctx, call, list, result, opcode));
  aggregate.c = static_cast<uint32_t>(opcode);
  aggregate.d = result.value;
  block.AddStatement(std::move(list), ctx.line);
  return sts::SUCCESS;
}

void find_set_functions(RvSQLValueNode*& slot, std::vector<RvSQLValueNode**>& slots) {
  if (RvSQLAsSetFunction(*slot)) return slots.push_back(&slot);
  for (RvSQLValueNode** operand : RvSQLNodeOperands(*slot)) find_set_functions(*operand, slots);
}

// Each set function of the item gets a statement of its own; in `list` a variable stands for it.
sts_status compile_aggregate_item(RvSQLCompCtx& ctx, RvSQLValueNode* item,
                                  RvSQLPsm_IStatements& block, RvSQLList& list,
                                  RvSQLOperand& result) {
  std::vector<RvSQLValueNode**> slots;
  find_set_functions(item, slots);
  std::deque<ScopedValue<RvSQLValueNode*>> replaced;
  for (RvSQLValueNode** slot : slots) {
    RvSQLOperand aggregate;
    RV_TRY(add_aggregate(ctx, *RvSQLAsSetFunction(**slot), block, aggregate));
    auto& variable = ctx.New<RvSQLPsmVariable>();
    variable.type = aggregate.type;
    variable.plan_variable = aggregate.value;
    replaced.emplace_back(*slot, &RvSQLMakeVariableNode(ctx, variable));
  }
  return RvSQLCompileExpression(ctx, *item, list, result);
}

void find_set_functions(RvSQLValueNode*& slot, std::vector<RvSQLValueNode**>& slots);

bool reaches_many(const RvSQLQueryBlock& query) {
  return query.has_join_sources() && query.joins.reaches_many;
}

// Whether every set function of the items counts. A count is never NULL, so its row gives it as the
// value itself.
bool only_counts(const RvSQLQueryBlock& query) {
  for (RvSQLValueNode* item : query.spec.items) {
    std::vector<RvSQLValueNode**> slots;
    find_set_functions(item, slots);
    for (RvSQLValueNode** slot : slots) {
      const RvSQLBuiltin function = RvSQLAsSetFunction(**slot)->function;
      if (function != RvSQLBuiltin::kCountRows && function != RvSQLBuiltin::kCountSuccessors &&
          function != RvSQLBuiltin::kCountList) {
        return false;
      }
    }
  }
  return true;
}

// The counts of a join along a relationship to many, or of FILTERED paths, are those of the rows
// that the query would give: they are computed as that query's one row, and each variable takes
// its column's value.
bool aggregates_rows(const RvSQLQueryBlock& query) {
  if (query.aggregates == RvSQLAggregates::kNone || !only_counts(query)) return false;
  return reaches_many(query) || query.filter_mode == RvSQLFilterMode::kFiltered;
}

sts_status add_into_from_row(RvSQLCompCtx& ctx, RvSQLPsm_IStatements& block) {
  const RvSQLQueryBlock& query = *ctx.block;
  RvSQLColumnTablePtr columns;
  std::shared_ptr<RvSQL_IRows> rows;
  RV_TRY(RvSQLCompileRowsProjection(ctx, columns, rows));
  block.AddStatement({rows}, ctx.line);
  for (size_t i = 0; i < query.into_variables.size() && i < columns->size(); ++i) {
    const RvSQLColumn& column = (*columns)[i];
    auto& values = ctx.New<RvSQLPsmVariable>();
    values.type = column.type;
    values.type.type = RvSQLListTypeFor(column.type.type);
    values.plan_variable = column.values_variable;
    RvSQLBuiltinCallNode& first =
        RvSQLNewBuiltinCall(ctx, RvSQLBuiltin::kSubscript,
                            {&RvSQLMakeVariableNode(ctx, values), &RvSQLMakeLongConstant(ctx, 1)});
    first.result = column.type;
    RvSQLValueNode* item = &first;
    const RvSQLPsmVariable& target = *query.into_variables[i];
    RV_TRY(RvSQLConvertToDeclared(ctx, item, target.type));
    RvSQLList list;
    RvSQLOperand value;
    RV_TRY(RvSQLCompileValue(ctx, *item, list, value));
    RvSQLAppendAssign(list, target.plan_variable, value.value);
    block.AddStatement(std::move(list), ctx.line);
  }
  return sts::SUCCESS;
}

// The set functions of a query without GROUP BY give it one row, which LIMIT and OFFSET count as
// they count any other: where they leave no row, the statement has selected nothing. The row is
// stood for by a selection of one id, which they cut as they cut the objects of other queries.
void add_single_row_window(RvSQLCompCtx& ctx, RvSQLPsm_IStatements& block) {
  const RvSQLQueryBlock& query = *ctx.block;
  if (!is_cut(query)) return;
  constexpr oid_t kTheRow = 1;
  const uint32_t row = ctx.values().Append();
  const uint32_t one_row = ctx.values().AppendConstant(RvSQLVariable::Selection({&kTheRow, 1}));
  RvSQLList check;
  RvSQLAppendAssign(check, row, one_row);
  block.AddStatement(std::move(check), ctx.line);
  const uint32_t limit = RvSQLCompileSetting(ctx, query.result.limit.value);
  const uint32_t offset = RvSQLCompileSetting(ctx, query.result.offset.value);
  block.AddStatement({std::make_shared<RvSQLPsm_ISelectLimit>(row, limit, offset)}, ctx.line);
  RvSQLList single;
  RvSQLAppendShared(single, Op::kIntoSingleton, object_variable(ctx), row);
  block.AddStatement(std::move(single), ctx.line);
}

sts_status add_into_variables(RvSQLCompCtx& ctx, RvSQLPsm_IStatements& block) {
  const RvSQLQueryBlock& query = *ctx.block;
  if (query.aggregates != RvSQLAggregates::kNone) add_single_row_window(ctx, block);
  if (aggregates_rows(query)) return add_into_from_row(ctx, block);
  // The objects that the statement collects are those of its first source, one for each row
  // only while no relationship to many lies between its sources.
  if (reaches_many(query)) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "SELECT INTO of a join along a relationship to many takes only counts");
  }
  for (size_t i = 0; i < query.into_variables.size(); ++i) {
    const RvSQLPsmVariable& target = *query.into_variables[i];
    // A value reaches the variable as a SET would give it.
    RvSQLValueNode* item = query.spec.items[i];
    RV_TRY(RvSQLConvertToDeclared(ctx, item, target.type));
    RvSQLList list;
    RvSQLOperand value;
    if (query.aggregates != RvSQLAggregates::kNone) {
      RV_TRY(compile_aggregate_item(ctx, item, block, list, value));
    } else {
      RvSQLAppendShared(list, Op::kIntoSingleton, object_variable(ctx),
                        ctx.generation.result_selection);
      RV_TRY(RvSQLCompileValue(ctx, *item, list, value));
    }
    RvSQLAppendAssign(list, target.plan_variable, value.value);
    block.AddStatement(std::move(list), ctx.line);
  }
  return sts::SUCCESS;
}

// -- The SELECT that gives the result

sts_status check_result_columns(RvSQLCompCtx& ctx, const std::vector<RvSQLColumnDesc>& columns) {
  bool matched = std::ranges::none_of(columns, [](const RvSQLColumnDesc& column) {
    return column.type.type == TypeCode::kSelection;
  });
  if (const RvSQLMethodDescription* method = RvSQLEnclosingMethod(ctx); method && matched) {
    RV_TRY(RvSQLCheckColumnTypes(ctx, method->signature.result.columns, columns, matched));
  }
  return matched ? sts::SUCCESS : ctx.Fail(sts::INVALID_RETURN_TYPE);
}

sts_status RvSQLGenerateBlockResult(RvSQLCompCtx& ctx, RvSQLPsm_IStatements& block) {
  RV_TRY(add_sort(ctx, ctx.generation.result_selection, /*distinct=*/false, block));
  RvSQLColumnTablePtr columns;
  std::shared_ptr<RvSQL_IRows> rows;
  RV_TRY(RvSQLCompileRowsProjection(ctx, columns, rows));

  std::vector<RvSQLColumnDesc>& described = ctx.shared().routine.result_columns;
  for (const RvSQLColumn& column : *columns) {
    described.push_back({column.shown_name(), column.type});
  }
  RV_TRY(check_result_columns(ctx, described));

  block.AddStatement({rows}, ctx.line);
  RvSQLList list;
  auto& table = RvSQLAppendShared(list, Op::kReturnTable);
  table.c = static_cast<uint32_t>(columns->size());
  table.columns = std::move(columns);
  block.AddStatement(std::move(list), ctx.line);
  return sts::SUCCESS;
}

// -- FOR

sts_status generate_loop_body(RvSQLCompCtx& ctx, RvSQLList& list) {
  RvSQLPsm_IStatements& body = RvSQLAppendBlock(list);
  if (const RvSQLPsmVariable& variable = *ctx.psm.variables.front(); variable.used) {
    RvSQLList assignment;
    RvSQLAppendObjectAssign(ctx, assignment, variable.plan_variable, object_variable(ctx), true);
    body.AddStatement(std::move(assignment), ctx.line);
  }
  return RvSQLGenerateBlockStatements(ctx, ctx.psm.statements, body);
}

uint32_t append_empty_selection(RvSQLCompCtx& ctx, RvSQLList& list) {
  const uint32_t selection = ctx.values().Append();
  RvSQLAppendShared(list, Op::kInitSelect, kNoVariable, selection, 0);
  return selection;
}

sts_status append_materialized_loop(RvSQLCompCtx& ctx, RvSQLList scan, RvSQLList body,
                                    RvSQLList& list) {
  const uint32_t selection = append_empty_selection(ctx, list);
  RvSQLAppendLeaveOff(ctx, list);
  RvSQLPsm_IStatements& block = RvSQLAppendBlock(list);
  RvSQLAppendShared(scan, Op::kPushObj, object_variable(ctx), selection, 0);
  block.AddStatement(std::move(scan), ctx.line);
  RV_TRY(add_shaping(ctx, selection, block));

  RvSQLList loop;
  auto& cursor = RvSQLAppendShared(loop, Op::kSsSelection, object_variable(ctx), selection);
  if (ctx.psm.label_number != 0) cursor.SetSourceFlag(ctx.psm.label_number);
  RvSQLListAppend(loop, std::move(body));
  block.AddStatement(std::move(loop), ctx.line);
  return sts::SUCCESS;
}

// With `filtered`, an object that the scan finds again is passed over.
void append_loop_in_scan(RvSQLCompCtx& ctx, RvSQLList scan, RvSQLList body, bool filtered,
                         RvSQLList& list) {
  const uint32_t seen = filtered ? append_empty_selection(ctx, list) : kNoVariable;
  RvSQLAppendLeaveOff(ctx, list);
  RvSQLListAppend(list, std::move(scan));
  RvSQLAppendPushed(list, object_variable(ctx));
  if (filtered) RvSQLAppendShared(list, Op::kDfilter, object_variable(ctx), seen);
  RvSQLListAppend(list, std::move(body));
}

// An ITERATE goes on with the next object of the scan that has the loop's label. That is the next
// row only when this scan enumerates the loop's own objects.
bool can_iterate_in_scan(const RvSQLCompCtx& ctx, const RvSQLList& scan, bool is_direct) {
  const auto takes_label = [&](const RvSQLInstructionPtr& instruction) {
    return instruction->SetSourceFlag(ctx.psm.label_number);
  };
  return is_direct && std::ranges::any_of(scan, takes_label);
}

}  // namespace

sts_status RvSQLGeneratePsmSelect(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLQueryBlock& query = *ctx.block;
  const bool has_targets = !query.into_variables.empty();
  const bool gives_result = ctx.psm.gives_result && !has_targets;
  if (has_targets || (!gives_result && !query.result.selection_name.empty())) {
    RV_TRY(refuse_groups(ctx));
  }

  RvSQLList scan;
  RV_TRY(RvSQLCompileConstraints(ctx, scan));
  if (auto* start = RvSQLListFind(scan, Op::kInitSelect)) {
    start->As<RvSQLPsm_IShared>()->c = RvSQLListConstantTruth(scan, object_variable(ctx));
  }
  RvSQLAppendPushResult(ctx, scan, /*is_statement_result=*/false);
  if (!has_targets && !gives_result && query.result.criteria.empty() && !is_cut(query)) {
    RvSQLListAppend(list, std::move(scan));
    return sts::SUCCESS;
  }

  RvSQLPsm_IStatements& block = RvSQLAppendBlock(list);
  block.AddStatement(std::move(scan), ctx.line);
  if (gives_result) return RvSQLGenerateBlockResult(ctx, block);
  // Set functions take every object; LIMIT and OFFSET then count the one row that they give.
  const bool aggregates = has_targets && query.aggregates != RvSQLAggregates::kNone;
  if (!aggregates) RV_TRY(add_shaping(ctx, ctx.generation.result_selection, block));
  return add_into_variables(ctx, block);
}

sts_status RvSQLGenerateFor(RvSQLCompCtx& ctx, RvSQLList& list) {
  const RvSQLQueryBlock& query = *ctx.block;
  RV_TRY(refuse_groups(ctx));
  RV_TRY(RvSQLRefuseLoopSetFunctions(ctx, query));
  // The loop runs once for each object of the first source, which is one row only while no
  // relationship to many lies between the sources.
  if (reaches_many(query)) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "a FOR loop over a join along a relationship to many; loop over the last "
                    "source and reach the others by its relationships");
  }
  RvSQLList scan;
  RvSQLList body;
  RV_TRY(RvSQLCompileConstraints(ctx, scan));
  RV_TRY(generate_loop_body(ctx, body));

  const bool is_direct = RvSQLListConstantTruth(scan, object_variable(ctx));
  const bool scans_class = query.first_source().description.kind == RvSQLSourceKind::kClass;
  const bool may_repeat = !is_direct || (scans_class && query.spec.where);
  // A body that may end the loop saves the rest of the scan by running inside it.
  const bool materialize = !query.result.criteria.empty() || is_cut(query) ||
                           (may_repeat && !RvSQLListHasExit(body)) ||
                           (ctx.psm.is_iterated && !can_iterate_in_scan(ctx, scan, is_direct));
  if (materialize) return append_materialized_loop(ctx, std::move(scan), std::move(body), list);
  append_loop_in_scan(ctx, std::move(scan), std::move(body), may_repeat, list);
  return sts::SUCCESS;
}

}  // namespace rv
