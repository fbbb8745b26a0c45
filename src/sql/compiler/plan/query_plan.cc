/*
 * Compiles a query block into lists of instructions, runs them and leaves the result on the
 * statement. RvSQLGenerateQueryPlan leads: the constraints find objects and push them, then a
 * modification or a SELECT fills the lists that work on them, and the finished query is moved into
 * the stream builder. Whether the server makes the rows is settled before anything is compiled,
 * since RvSQLHasServerRows decides the path that a SELECT takes. With INTO, the objects of the
 * statement are at last handed over to a named selection, whose class and counts depend on the
 * steps before.
 */
#include "sql/compiler/plan/query_plan.h"

#include <algorithm>
#include <vector>

#include "client/api/sql/statement.h"
#include "client/objects/session/scoped_value.h"
#include "client/objects/session/user_appli.h"
#include "ravonel/streams.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/builtins.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/ordering.h"
#include "sql/compiler/plan/predicates.h"
#include "sql/compiler/plan/projection.h"
#include "sql/compiler/plan/selections.h"
#include "sql/compiler/plan/sources.h"
#include "sql/plan/filters/optimizer/optimizer.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/filters/rows.h"
#include "sql/plan/instructions/modification.h"
#include "sql/plan/instructions/options.h"
#include "sql/plan/psm/shared.h"
#include "sql/plan/run/stream_builders.h"

namespace rv {
namespace {

// Whether the client cannot compute the expression.
bool needs_server(RvSQLValueNode& node) {
  if (node.is<RvSQLMethodCallNode>()) return true;
  if (const auto* call = node.as<RvSQLBuiltinCallNode>()) {
    if (call->function == RvSQLBuiltin::kLookup || call->function == RvSQLBuiltin::kCastToClass) {
      return true;
    }
  }
  // Looks through operands at any depth, so a LOOKUP inside a sum inside a function call is found
  // as well.
  return std::ranges::any_of(RvSQLNodeOperands(node),
                             [](RvSQLValueNode** operand) { return needs_server(**operand); });
}

// -- INSERT, UPDATE and DELETE, which the client carries out for each object found

sts_status RvSQLCompileUpdateItem(RvSQLCompCtx& ctx, const RvSQLAssignmentNode& assignment,
                                  RvSQLList& values, RvSQLList& updates) {
  const auto* target = assignment.target->as<RvSQLPropertyNode>();
  if (!target) return ctx.Fail(sts::INVALID_EXPRESSION, "unable to process expression");
  if (needs_server(*assignment.value)) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "a method call, LOOKUP or class cast can be assigned only in SQL methods");
  }

  RvSQLOperand value;
  const auto* successors = assignment.value->as<RvSQLPropertyNode>();
  if (successors && successors->is_relationship()) {
    RV_TRY(RvSQLCompileSuccessorSelection(ctx, *successors, values, value));
  } else {
    RV_TRY(RvSQLCompileExpression(ctx, *assignment.value, values, value));
  }
  // Goes to a list of its own, tied to the computed value just by the register value.value;
  // compile_assignments puts the stores behind the values.
  RvSQLListEmplace<RvSQL_IUpdate>(updates, target->source->object_variable(), value.value,
                                  target->type, target->property);
  return sts::SUCCESS;
}

// All values are computed before the first is stored, so that each sees the object as it was.
sts_status compile_assignments(RvSQLCompCtx& ctx, RvSQLList& post) {
  // Kept apart until every value is compiled. SET a = b, b = a thus computes both values into
  // registers and then stores both, which swaps them.
  RvSQLList updates;
  for (const RvSQLValueNode* item : ctx.block->spec.items) {
    RV_TRY(RvSQLCompileUpdateItem(ctx, *item->as<RvSQLAssignmentNode>(), post, updates));
  }
  // A step without a successor would end the run before anything is stored.
  if (!std::ranges::all_of(RvSQLListSteps(post), &RvSQL_IPs::keep_empty)) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "Relationship navigation is not allowed in the UPDATE SET clause");
  }
  RvSQLListAppend(post, std::move(updates));
  return sts::SUCCESS;
}

sts_status compile_modification(RvSQLCompCtx& ctx, RvSQLQuery& query) {
  const RvSQLQueryBlock& block = *ctx.block;
  if (block.is_update) {
    query.kind = RvSQLOpcode::kUpdate;
    ctx.statement().set_type(RVSQL_UPDATE);
  } else {
    const RvSQLFromSource& source = block.first_source();
    // Stands first in query.post, ahead of the values and stores that compile_assignments adds, so
    // an INSERT has its object before anything is stored in it.
    auto& change = RvSQLListEmplace<RvSQL_IInsertDelete>(query.post, source.object_variable(),
                                                         source.class_id(), block.is_delete);
    change.selection_name = block.result.selection_name;
    query.kind = change.opcode;
    ctx.statement().set_type(block.is_delete ? RVSQL_DELETE : RVSQL_INSERT);
  }
  RV_TRY(compile_assignments(ctx, query.post));
  // Asked last, so an error in the statement itself is reported ahead of a missing transaction.
  return ctx.app().IsInTransaction() ? sts::SUCCESS : ctx.Fail(sts::NOTRANS);
}

// -- SELECT

// The server runs the one set function over the objects found, and returns its value.
sts_status compile_single_aggregate(RvSQLCompCtx& ctx, RvSQLQuery& query) {
  const RvSQLQueryBlock& block = *ctx.block;
  if (block.aggregates == RvSQLAggregates::kComposite) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "composite expression of aggregate functions are allowed only in SQL methods");
  }
  if (block.spec.items.size() > 1) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "only one aggregate function allowed in a client-side projection");
  }
  // The two refusals above leave one item that is a plain set function, which the unchecked cast
  // below relies on.
  const RvSQLValueNode& item = *block.spec.items.front();
  RvSQLOperand result;
  RV_TRY(RvSQLCompileQueryAggregate(ctx, *item.as<RvSQLBuiltinCallNode>(), query.post, result,
                                    query.kind));
  query.result_type = result.type.type;

  // The column is never run; it tells the value's name and type.
  query.columns = RvSQLAllocColumnTable(1);
  RvSQLColumn& column = query.columns->front();
  column.instructions = query.post;
  column.type = result.type;
  RvSQLMarkLastInstruction(column, item);
  return sts::SUCCESS;
}

// Whether a column that the client computes can give an object more than one row: a list gives
// one for each element, a path to many one for each successor.
bool may_repeat(const RvSQLColumn& column) {
  if (column.is_list) return true;
  return std::ranges::any_of(column.instructions, [](const RvSQLInstructionPtr& instruction) {
    const auto* step = instruction->As<RvSQL_IPs>();
    return step && step->is_navigation() && !step->all_at_once;
  });
}

// LIMIT and OFFSET count rows. Where the client makes them and an object can give several, the
// server sends the objects that can give the first offset + limit rows, each giving one at least,
// and the client counts the rows.
void window_client_rows(const RvSQLQueryBlock& block, RvSQLQuery& query) {
  const RvSQLResultShape& shape = block.result;
  if (shape.no_rows || (shape.limit.count == 0 && shape.offset.count == 0)) return;
  // Where an object gives one row at most, counting objects is counting rows, and the window set
  // on the server stays as it is.
  if (!query.columns || !std::ranges::any_of(*query.columns, may_repeat)) return;
  for (const RvSQLInstructionPtr& instruction : query.constraints) {
    if (instruction->opcode != RvSQLOpcode::kSetLimit) continue;
    auto& window = static_cast<RvSQL_ISetOptions&>(*instruction);
    // LIMIT 10 OFFSET 5 gives 15: the server sends up to 15 objects from the first on, and the
    // client skips 5 rows and returns 10. The sum is made in 64 bits so that it cannot wrap. With
    // OFFSET alone, or an end above INT32_MAX, the server's value becomes 0, and the client's
    // window alone does the cutting.
    const uint64_t end = uint64_t{shape.offset.count} + shape.limit.count;
    const bool fits = shape.limit.count != 0 && end <= INT32_MAX;
    window.value = fits ? static_cast<int32_t>(end) : 0;
    window.offset = 0;
    query.row_offset = shape.offset.count;
    query.row_limit = shape.limit.count;
    return;
  }
}

sts_status compile_select(RvSQLCompCtx& ctx, RvSQLQuery& query) {
  const bool has_server_rows = RvSQLHasServerRows(*ctx.block);
  if (!has_server_rows && ctx.block->aggregates != RvSQLAggregates::kNone) {
    return compile_single_aggregate(ctx, query);
  }
  // Fills query.post before the columns are compiled; if anything is in it, the objects have to be
  // sorted and the kind says so.
  RV_TRY(RvSQLCompileOrderBy(ctx, query.post));
  if (!query.post.empty()) query.kind = RvSQLOpcode::kSort;
  if (!has_server_rows) {
    RV_TRY(RvSQLCompileValueProjection(ctx, query.columns));
    if (!ctx.in_psm()) window_client_rows(*ctx.block, query);
    return sts::SUCCESS;
  }

  std::shared_ptr<RvSQL_IRows> rows;
  RV_TRY(RvSQLCompileRowsProjection(ctx, query.columns, rows));
  query.projection.push_back(std::move(rows));
  // Can be tested only after the projection is compiled, because that is what sets the column
  // types.
  for (const RvSQLColumn& column : *query.columns) {
    if (column.type.type == TypeCode::kSelection) {
      return ctx.Fail(sts::STMT_TOO_COMPLEX,
                      "a selection is allowed only in a client-side projection");
    }
  }
  return sts::SUCCESS;
}

// Turns to the server's row loop for what neither the client nor a single aggregate can do.
void choose_filter_mode(RvSQLQueryBlock& block) {
  // A mode that is already set stays. Otherwise a set function with OFFSET 1, or two set functions
  // over a join, move to the server. Two set functions without a join or an OFFSET do not, and
  // compile_single_aggregate refuses them unless GROUP BY or HAVING calls for server rows anyway.
  if (!block.is_query() || block.filter_mode != RvSQLFilterMode::kNone) return;
  // The aggregates of a join are the server's whichever order its sources are written in, as those
  // of a join along a relationship to many always are.
  const bool needs_rows =
      block.aggregates == RvSQLAggregates::kNone
          ? std::ranges::any_of(block.spec.items, [](auto* item) { return needs_server(*item); })
          : block.result.offset.count != 0 ||
                (block.has_join_sources() && block.spec.items.size() > 1);
  if (needs_rows) block.filter_mode = RvSQLFilterMode::kUnfiltered;
}

sts_status RvSQLBuildQueryLists(RvSQLCompCtx& ctx, RvSQLQuery& query) {
  RvSQLQueryBlock& block = *ctx.block;
  choose_filter_mode(block);
  // An INSERT looks for no objects, so its constraints stay empty and nothing is pushed.
  if (!block.is_insert) {
    RV_TRY(RvSQLCompileConstraints(ctx, query.constraints));
    query.source_flag =
        RvSQLListConstantTruth(query.constraints, block.first_source().object_variable());
    RvSQLAppendPushResult(ctx, query.constraints, /*is_statement_result=*/true);
  }
  RV_TRY(block.is_query() ? compile_select(ctx, query) : compile_modification(ctx, query));
  // Needs both lists complete, and may replace the kind that was chosen while they were filled.
  query.kind = RvSQLOptimizeCountStar(query.constraints, query.post, query.kind, !block.spec.where);

  query.result_class = block.first_source().class_id();
  query.has_aggregate = ctx.generation.has_aggregate;
  query.rows_are_objects = !block.has_join_sources();
  // Both counters are read at the end, as compiling the lists may raise them.
  query.instruction_flags = ctx.shared().navigation_counter;
  query.object_registers = ctx.shared().source_counter;
  return RvSQLCheckPlanLimits(ctx);
}

// -- INTO

// The objects in the one column of the statement's rows, and how many rows there are.
sts_status read_references(RvSQLCompCtx& ctx, RvStatement& statement, std::vector<oid_t>& objects,
                           uint32_t& rows) {
  const RvContext api = ctx.api_context();
  RvCtxHandle stream = 0;
  RV_TRY(RvCtxSQLOpenStream(api, &stream, statement.handle()));
  sts_status status = sts::SUCCESS;
  // Ends with ENDOFSTREAM after the last row, or with the first error from moving on or from
  // reading a value.
  while (succeeded(status) && (status = RvCtxSQLNext(api, stream)) == sts::SUCCESS) {
    RvTypeCode type = RV_NULL;
    oid_t object = 0;
    uint32_t size = sizeof object;
    status = RvCtxSQLGetRowValue(api, stream, 1, &type, &object, &size);
    // Counts a row whose reference is null too: three rows with one null give rows = 3 but two
    // objects.
    ++rows;
    if (type == RV_OID) objects.push_back(object);
  }
  // The stream is closed on failure as well. An error from reading comes before one from closing,
  // which is returned only when the rows ended normally.
  const sts_status closed = RvCtxCloseStream(api, stream);
  return status == sts::ENDOFSTREAM ? closed : status;
}

// Makes the statement's objects those that its REF column shows, where they are not the same.
sts_status take_references(RvSQLCompCtx& ctx, RvStatement& statement) {
  const RvSQLQueryBlock& block = *ctx.block;
  const auto& ref = *block.spec.items.front()->as<RvSQLBuiltinCallNode>();
  const auto* object = ref.arguments.front()->as<RvSQLPropertyNode>();
  // REF of the first source's own object, with rows made by the client, shows just what the
  // statement holds, so reading the rows again would change nothing.
  if (!RvSQLHasServerRows(block) && object && object->source == &block.first_source() &&
      object->property == pseudo::kObject) {
    return sts::SUCCESS;
  }

  std::vector<oid_t> objects;
  uint32_t rows = 0;
  RV_TRY(read_references(ctx, statement, objects, rows));
  // Cleared only after the rows have been read, since they come from this same statement.
  statement.mutable_objects() = {};
  for (const oid_t oid : objects) statement.AddObject(oid);
  statement.set_class_oid(ref.result.class_id != 0 ? ref.result.class_id
                                                   : ctx.app().predefined(Predefined::kObject));
  statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, static_cast<int64_t>(statement.objects().size()));
  statement.SetInfo(RVSQL_INFO_NUM_QUALIFIED, rows);
  return sts::SUCCESS;
}

sts_status RvSQLStoreIntoSelection(RvSQLCompCtx& ctx, const std::string& name,
                                   RvStatement& statement) {
  // Comes first, because it may change both the objects and the class that a new selection is
  // created with below.
  if (ctx.block->is_query()) RV_TRY(take_references(ctx, statement));
  RvStatement* selection = FindStatement(ctx.app(), name.c_str());
  if (!selection) {
    RvCtxHandle handle = 0;
    RV_TRY(RvCtxSelectionCreate(ctx.api_context(), &handle, name.c_str(), statement.class_oid()));
    selection = GetStatement(ctx.app(), handle);
  }
  // INTO may name the statement itself. Going on would copy it onto itself and then empty it.
  if (selection == &statement) return sts::SUCCESS;
  RV_TRY(selection->CopyObjects(statement));
  statement.mutable_objects() = {};
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLGenerateQueryPlan(RvSQLCompCtx& ctx, RvStatement& statement) {
  RvSQLQuery query;
  {
    // The shared pointer leads into the local query, so it is set just for this block and is gone
    // before the query is moved away.
    const ScopedValue values(ctx.shared().values, &query.values);
    RV_TRY(RvSQLBuildQueryLists(ctx, query));
  }
  const RvSQLResultShape& shape = ctx.block->result;
  // A set function alone gives one row, so an OFFSET of 1 already leaves nothing of it.
  query.cuts_aggregate = shape.no_rows || shape.offset.count != 0;
  statement.set_class_oid(query.result_class);
  RV_TRY(RvSQLBuildQueryStream(statement, std::move(query)));

  const std::string& name = ctx.block->result.selection_name;
  if (name.empty()) return sts::SUCCESS;
  // An INSERT has stored its object itself.
  if (!ctx.block->is_insert) RV_TRY(ctx.Check(RvSQLStoreIntoSelection(ctx, name, statement)));
  statement.SetInfo(RVSQL_INFO_SELECTION, name);
  return sts::SUCCESS;
}

sts_status RvSQLCompileConstraints(RvSQLCompCtx& ctx, RvSQLList& constraints) {
  const uint32_t variable = ctx.block->first_source().object_variable();
  // The source comes first because the condition tests the object that the scan binds to the
  // register. The optimiser then gets both together.
  RV_TRY(RvSQLCompileSource(ctx, constraints));
  RV_TRY(RvSQLCompilePredicate(ctx, ctx.block->spec.where, constraints, variable));
  return RvSQLOptimizeList(ctx, constraints, variable);
}

void RvSQLAppendPushResult(RvSQLCompCtx& ctx, RvSQLList& constraints, bool is_statement_result) {
  const uint32_t variable = ctx.block->first_source().object_variable();
  // Asked before the push is added, so the answer concerns the scan and the conditions alone.
  const uint32_t is_enumerated = RvSQLListConstantTruth(constraints, variable);
  RvSQLListEmplace<RvSQLPsm_IShared>(
      constraints, is_statement_result ? RvSQLOpcode::kPushResObj : RvSQLOpcode::kPushObj, variable,
      ctx.generation.result_selection, is_enumerated);
}

// HAVING counts even without GROUP BY. choose_filter_mode can turn the answer from false to true,
// so ask after it has run.
bool RvSQLHasServerRows(const RvSQLQueryBlock& block) {
  return block.filter_mode != RvSQLFilterMode::kNone || !block.spec.group_by.empty() ||
         block.spec.having;
}

}  // namespace rv
