/*
 * Runs a compiled statement and leaves its outcome on the RvStatement. The builders for queries
 * and procedures put the variables and columns into an RvSQLResult, name in an RvSQLPlanSource the
 * variables that the server is to fill, and run the plan. The variables have to be appended before
 * the run, since the source refers to them by number. Afterwards the information fields are set
 * from the outcome, and the result moves into an RvSQLStream. An option plan takes the short way:
 * it runs and leaves nothing but a status.
 */
#include "sql/plan/run/stream_builders.h"

#include <algorithm>
#include <memory>

#include "client/api/sql/statement.h"
#include "client/api/sql/statement_errors.h"
#include "client/objects/session/user_appli.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/schema.h"
#include "sql/plan/run/drivers.h"
#include "sql/plan/run/stream.h"

namespace rv {
namespace {

// An exception that nobody handled leaves a result, through which the application reads it.
bool leaves_result(sts_status status) { return succeeded(status) || status == sts::USER_EXCEPTION; }

// Goes by the type of the statement, not by the opcode of the query. For these types, when there
// is neither an aggregate nor a projection, no column is asked back.
bool changes_objects(const RvStatement& statement) {
  const RvSQLStmtType type = statement.type();
  return type == RVSQL_UPDATE || type == RVSQL_DELETE || type == RVSQL_INSERT;
}

// -- What the server is to send back

void expect_one_column(RvSQLPlanSource& source, uint32_t variable) {
  source.column_values = {variable};
  source.column_flags = {0};
}

// The number of the new variable is kept in the context, where finish_aggregate and the stream's
// RVSQL_RESULT parameter look for it.
void expect_value(RvSQLResult& result, RvSQLPlanSource& source, RvSQLVariable initial) {
  result.context.result_variable = result.values.Append(std::move(initial));
  expect_one_column(source, result.context.result_variable);
}

void expect_table(RvSQLResult& result, RvSQLPlanSource& source) {
  // Makes the count present before the run, so an empty table still counts as rows. Later code
  // tests whether the count is there to tell a table from a selection of objects.
  result.outcome.row_count = 0;
  if (!result.columns) return;
  for (RvSQLColumn& column : *result.columns) {
    // The table of a called method is filled in that method's variables.
    if (column.values_variable == 0) column.values_variable = result.values.Append();
    if (column.flags_variable == 0) column.flags_variable = result.values.Append();
    // Values and flags are pushed together and in column order, so the same index in both lists
    // means the same column.
    source.column_values.push_back(column.values_variable);
    source.column_flags.push_back(column.flags_variable);
  }
}

// -- The information fields

void publish_class(RvStatement& statement, RvSQLStmtInfo field, oid_t class_id) {
  // The name is optional: for class 0, or when the lookup fails, the field stays as it was and the
  // statement goes on. The guard on the error record spans the lookup, so that its failure does
  // not replace what the run recorded.
  if (class_id == 0) return;
  const auto keep_message = statement.app().KeepErrorRecord();
  char* name = nullptr;
  if (failed(RvCtxMGetObjectFullName(statement.context(), &name, class_id))) return;
  // Takes over the block that the lookup allocated and frees it on return.
  const CallerMemory owner(name);
  statement.SetInfo(field, name);
}

// A row count, when present, fills both fields. Otherwise they can differ: with 50 objects
// delivered and 20 held by the statement, 50 qualified and 20 are objects.
void publish_counts(RvStatement& statement, const RvSQLPlanOutcome& outcome) {
  const uint32_t objects = statement.objects().count();
  statement.SetInfo(RVSQL_INFO_NUM_QUALIFIED,
                    outcome.row_count.value_or(std::max(objects, outcome.delivered_objects)));
  statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, outcome.row_count.value_or(objects));
}

// SELECT REF(path) selects objects of the class at the end of the path.
void publish_referenced_class(RvStatement& statement, const RvSQLColumnTable* columns) {
  // With several columns no single class describes the result. In the one column, the first kRef
  // instruction that names a class decides.
  if (!columns || columns->size() != 1) return;
  for (const auto& instruction : columns->front().instructions) {
    const std::string& name = instruction->result_type.class_name;
    if (instruction->opcode == RvSQLOpcode::kRef && !name.empty()) {
      return statement.SetInfo(RVSQL_INFO_RESULT_CLASS, name);
    }
  }
}

void finish_aggregate(RvStatement& statement, RvSQLExecContext& context, TypeCode result_type) {
  statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, 0);
  statement.SetInfo(RVSQL_INFO_NUM_QUALIFIED, 0);
  RvSQLVariable& result = context.variable(context.result_variable);
  const bool is_count = is_count_kind(context.kind);
  // A count that the run left NULL is the number of objects in the statement, so 7 objects give 7.
  // This comes before SetComputed, which then types either kind of count as INTEGER.
  if (is_count && result.value().is_null()) result.SetLong(statement.objects().count());
  result.SetComputed(result.value(), is_count ? TypeCode::kInteger : result_type);
}

}  // namespace

sts_status RvSQLBuildQueryStream(RvStatement& statement, RvSQLQuery query) {
  auto result = std::make_unique<RvSQLResult>(statement, std::move(query.values), query.columns);
  result->context.has_aggregate = query.has_aggregate;

  const bool is_aggregate = is_aggregate_kind(query.kind);
  result->cuts_single_row = is_aggregate && query.cuts_aggregate;
  result->row_offset = query.row_offset;
  result->row_limit = query.row_limit;
  // Steps in `post` mark a statement that changes something, except for an aggregate or a sort.
  // This has to be worked out before `post` is moved into the source.
  const bool is_query = query.post.empty() || is_aggregate || query.kind == RvSQLOpcode::kSort;
  RvSQLPlanSource source = {.main = std::move(query.constraints),
                            .distinct = std::move(query.distinct),
                            .projection = std::move(query.projection),
                            .post = std::move(query.post),
                            .kind = query.kind,
                            .source_flag = query.source_flag,
                            .object_registers = query.object_registers,
                            .instruction_flags = query.instruction_flags};
  // An aggregate asks for one value, a projection for a table, and a plain selection for the
  // variable that the constraints fill.
  if (is_aggregate) {
    expect_value(*result, source, {});
  } else if (!source.projection.empty()) {
    expect_table(*result, source);
  } else if (!changes_objects(statement)) {
    expect_one_column(source, query.result_variable);
  }

  const sts_status status =
      RvSQLRunQuery(result->context, std::move(source), query.columns.get(), result->outcome);
  // On other failures the result is dropped here and no field is published. A USER_EXCEPTION goes
  // on, and its status is still what the caller gets at the end.
  if (!leaves_result(status)) return RvSQLSetStmtError(status, 0, statement);

  publish_class(statement, RVSQL_INFO_CLASS, query.result_class);
  // A change ends here with its count and without a stream. An INSERT counts as one object.
  if (!is_query) {
    const bool inserted = query.kind == RvSQLOpcode::kInsert;
    statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, inserted ? 1 : statement.objects().count());
    return status;
  }
  statement.set_type(RVSQL_SELECT);
  if (is_aggregate) {
    finish_aggregate(statement, result->context, query.result_type);
    // A count is given as an INTEGER, and its column says so.
    if (is_count_kind(query.kind) && query.columns) {
      for (RvSQLColumn& column : *query.columns) column.set_shown_type(TypeCode::kInteger);
    }
  } else {
    if (result->outcome.row_count && !query.rows_are_objects) {
      // Rows are counted, and no object is claimed for them.
      statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, 0);
      statement.SetInfo(RVSQL_INFO_NUM_QUALIFIED, 0);
    } else {
      publish_counts(statement, result->outcome);
    }
    // The order matters: a class found from a REF column overwrites the statement's own class in
    // the same field.
    publish_class(statement, RVSQL_INFO_RESULT_CLASS, statement.class_oid());
    publish_referenced_class(statement, query.columns.get());
  }
  // Has to come last, as the stream takes the result and the pointer is empty from here on.
  statement.set_result(std::make_unique<RvSQLStream>(std::move(result)));
  return status;
}

sts_status RvSQLBuildProcedureStream(RvStatement& statement, RvSQLProcedure procedure,
                                     ByteVector* stored_plan) {
  // The older statement is freed before the run, and a failure to free it ends the call. The test
  // against `statement` keeps a statement that already bears the name from freeing itself.
  if (!procedure.selection_name.empty()) {
    RvStatement* const older = FindStatement(statement.app(), procedure.selection_name.c_str());
    if (older && older != &statement) RV_TRY(older->Free());
  }
  const RvSQLTypeDesc& type = procedure.result_type;
  statement.set_class_oid(type.class_id);

  auto result =
      std::make_unique<RvSQLResult>(statement, std::move(procedure.values), procedure.columns);
  RvSQLPlanSource source = {.main = std::move(procedure.statements),
                            .kind = RvSQLOpcode::kFalse,
                            .is_procedure = true,
                            .source_flag = true,
                            .object_registers = procedure.object_registers,
                            .instruction_flags = procedure.instruction_flags};
  // A procedure that returns no table gets one variable of its declared type for the result.
  if (procedure.columns) {
    expect_table(*result, source);
  } else {
    expect_value(*result, source, RvSQLVariable::OfType(type.type, type.encoding));
  }

  const sts_status status = RvSQLRunProcedure(result->context, source, procedure.columns.get(),
                                              result->outcome, stored_plan);
  const bool is_call = statement.type() == RVSQL_CALL || statement.type() == RVSQL_BLOCK;
  // A stored plan, the body of a method and a run that left no result publish nothing. The status
  // goes back as it is, without RvSQLSetStmtError, unlike in RvSQLBuildQueryStream.
  if (stored_plan || !leaves_result(status) || !is_call) return status;

  // A call that returns a table reads like a SELECT from here on. For a single value, the one
  // failure that gets this far is USER_EXCEPTION, and the result variable is then set to NULL.
  if (procedure.columns) {
    statement.set_type(RVSQL_SELECT);
  } else if (failed(status)) {
    result->values[result->context.result_variable].SetNull();
  }
  publish_counts(statement, result->outcome);
  if (type.type == TypeCode::kSelection) {
    publish_class(statement, RVSQL_INFO_RESULT_CLASS, type.class_id);
  }
  statement.set_result(std::make_unique<RvSQLStream>(std::move(result)));
  return status;
}

// The plan has no variables and names no columns to send back, so the result is a local that ends
// with the call.
sts_status RvSQLRunOptionPlan(RvStatement& statement, RvSQLInstructionPtr option) {
  RvSQLResult result(statement, {}, nullptr);
  const RvSQLPlanSource source = {.main = {std::move(option)}, .kind = RvSQLOpcode::kEndList};
  return RvSQLExecutePlan(result.context, source, result.outcome);
}

}  // namespace rv
