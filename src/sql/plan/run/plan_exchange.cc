#include "sql/plan/run/plan_exchange.h"

#include <algorithm>

#include "client/api/sql/statement.h"
#include "client/objects/session/user_appli.h"
#include "rpc/calls/sql_plans.h"
#include "sql/plan/exec_context.h"

namespace rv {
namespace {

// Less room than this is not offered for a reply; a further call offers a whole message.
constexpr size_t kMinReplyRoom = 24576;

// -- Sending

// Whether the server locks the objects of the result for writing: those that an UPDATE or a DELETE
// is going to change, and all under ACCESS_FOR_UPDATE. Taken as they qualify, the write lock is not
// an upgrade at commit that waits for every other reader of the object.
bool locks_results(RvUserAppli& app, Bytes plan) {
  const RvSQLOpcode kind = load<PlanHeader>(plan).kind;
  return app.for_update() || kind == RvSQLOpcode::kUpdate || kind == RvSQLOpcode::kDelete;
}

// Sends one piece, and appends up to `room` bytes of the answer to `reply`.
sts_status call(RvUserAppli& app, Bytes piece, size_t room, ByteVector& reply, bool& more,
                bool lock_results) {
  const size_t received = reply.size();
  reply.resize(received + room);
  OutBuffer<uint8_t> answer;
  if (room > 0) answer = OutBuffer<uint8_t>(MutableBytes(reply).subspan(received));
  uint32_t total_objects = 0;
  uint32_t more_flag = 0;
  const sts_status status =
      app.Request(rvs_mob_exec_sqlplan_ctx, app.tid(), app.version_time(), piece, answer,
                  &total_objects, &more_flag, lock_results, app.lock_wait());
  reply.resize(received + (succeeded(status) ? answer.size() : 0));
  more = more_flag != 0;
  return status;
}

// A piece and its reply share one message. The server runs the plan once it has all the pieces and
// is offered room.
sts_status send_plan(RvUserAppli& app, Bytes plan, ByteVector& reply, bool& more) {
  const size_t message_size = app.usable_size();
  const bool lock_results = locks_results(app, plan);
  for (Bytes rest = plan; !rest.empty();) {
    const Bytes piece = rest.first(std::min(rest.size(), message_size));
    rest = rest.subspan(piece.size());
    const size_t room = message_size - piece.size();
    if (room >= kMinReplyRoom) return call(app, piece, room, reply, more, lock_results);
    RV_TRY(call(app, piece, 0, reply, more, lock_results));
  }
  // A call cannot go without a piece, and the server ignores this one.
  return call(app, plan.first(1), message_size - 1, reply, more, lock_results);
}

sts_status exchange(RvUserAppli& app, Bytes plan, ByteVector& reply) {
  bool more = false;
  RV_TRY(send_plan(app, plan, reply, more));

  auto fetch = load<PlanHeader>(plan);
  fetch.instructions_end = 0;
  fetch.total_length = sizeof fetch;
  fetch.source_flag = true;
  while (more) {
    const size_t received = reply.size();
    RV_TRY(call(app, bytes_of(fetch), app.usable_size() - sizeof fetch, reply, more,
                locks_results(app, plan)));
    if (more && reply.size() == received) return app.Fail(sts::FAILURE);
  }
  return sts::SUCCESS;
}

// -- Reading the reply. Whatever is malformed raises.

void require(bool condition) {
  if (!condition) sts_raise(sts::FAILURE);
}

RvSQLServerFailure read_failure(const PlanReplyHeader& header, Bytes reply) {
  RvSQLServerFailure failure = {.status = header.status,
                                .objects_changed = header.objects_changed != 0};
  ByteReader in(reply.subspan(std::min(reply.size(), PlanReplyHeader::kFailureOffset)));
  if (header.status == sts::rvs::SQLUSREXCEPTION) {
    const auto record = in.read<UserExceptionRecord>();
    failure.exception.code = record.code;
    failure.exception.condition = terminated_text(element_bytes(record.name));
    if (record.text_length > 0) failure.exception.message = in.read_text_field(record.text_length);
  }
  if (in.remaining() >= sizeof(ErrorPosition)) failure.position = in.read<ErrorPosition>();
  return failure;
}

// The value records of a reply, and the data behind them.
class ReplyValues {
 public:
  ReplyValues(Bytes reply, size_t count)
      : area_(reply.subspan(sizeof(PlanReplyHeader))),
        records_(slice(area_, 0, count * sizeof(ValueRecord))) {}

  ValueRecord record(size_t index) const {
    return load<ValueRecord>(records_, index * sizeof(ValueRecord));
  }
  SqlValue value(size_t index) const {
    const ValueRecord described = record(index);
    require(described.data_size == 0 || described.data_offset >= records_.size());
    SqlValue value;
    sql_read_value(described, area_, value);
    return value;
  }

 private:
  Bytes area_;
  Bytes records_;
};

void read_single_value(RvSQLExecContext& context, Bytes reply) {
  const ReplyValues values(reply, 1);
  RvSQLVariable& result = context.variable(context.result_variable);
  const bool is_count = values.record(0).type == TypeCode::kInteger;
  result.SetComputed(values.value(0), is_count ? TypeCode::kInteger : result.declared_type());
  result.selection_class = context.statement().class_oid();
}

uint32_t read_selection(RvSQLExecContext& context, Bytes reply) {
  const SqlValue selection = ReplyValues(reply, 1).value(0);
  if (!selection.is(TypeCode::kSelection)) return 0;
  context.statement().AddObjects(selection.ids());
  return static_cast<uint32_t>(selection.count());
}

void check_column(const SqlValue& values, const SqlValue& flags, uint32_t rows) {
  require(rows == 0 || (sql_type_has_data(flags.type()) && flags.bytes().size() >= rows));
  for (size_t row = values.count(); row < rows; ++row) {
    require(RowFlag{flags.bytes()[row]} != RowFlag::kValue);
  }
}

// Those of a type that no list holds.
void check_entries(const SqlValue& values, const SqlValue& flags, uint32_t rows) {
  SqlValue entry;
  SqlValue value;
  for (size_t row = 0; row < std::min<size_t>(rows, values.count()); ++row) {
    if (RowFlag{flags.bytes()[row]} != RowFlag::kValue) continue;
    values.element(row, entry);
    sql_read_row_entry(entry.bytes(), value);
  }
}

void read_table(RvSQLExecContext& context, const RvSQLPlanSource& source,
                const PlanReplyHeader& header, Bytes reply) {
  const size_t columns = source.column_values.size();
  require(header.column_count == columns && header.flag_column_count == columns);
  const ReplyValues values(reply, 2 * columns);
  for (size_t i = 0; i < columns; ++i) {
    require(source.column_values[i] != 0 && source.column_flags[i] != 0);
    RvSQLVariable& column = context.variable(source.column_values[i]);
    RvSQLVariable& flags = context.variable(source.column_flags[i]);
    // The variable of a column whose type no list holds has no list type either.
    const bool carries_entries = column.declared_type() == TypeCode::kUnknown;
    column.Set(values.value(i));
    flags.Set(values.value(columns + i));
    check_column(column.value(), flags.value(), header.row_count);
    if (carries_entries && column.value().is(TypeCode::kStringList)) {
      check_entries(column.value(), flags.value(), header.row_count);
    }
  }
}

sts_status read_reply(RvSQLExecContext& context, const RvSQLPlanSource& source, Bytes reply,
                      RvSQLPlanOutcome& outcome) {
  const auto header = load<PlanReplyHeader>(reply);
  outcome.objects_changed = header.objects_changed != 0;
  if (outcome.objects_changed) context.app().ForgetFlushedObjects();

  if (failed(header.status)) {
    const RvSQLServerFailure failure = read_failure(header, reply);
    if (header.status == sts::rvs::SQLUSREXCEPTION) outcome.exception = failure.exception;
    return RvSQLMapServerError(context.statement(), failure);
  }
  if (header.kind == PlanReplyHeader::Kind::kTable) {
    read_table(context, source, header, reply);
    outcome.row_count = header.row_count;
  } else if (context.result_variable != 0) {
    read_single_value(context, reply);
  } else if (!outcome.row_count) {
    outcome.delivered_objects = read_selection(context, reply);
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLReadReply(RvSQLExecContext& context, const RvSQLPlanSource& source, Bytes reply,
                          RvSQLPlanOutcome& outcome) {
  try {
    context.Check(read_reply(context, source, reply, outcome));
  } catch (const sts_error&) {
    context.Abort(context.app().Fail(sts::FAILURE));
  }
  return context.status();
}

sts_status RvSQLExecutePlan(RvSQLExecContext& context, const RvSQLPlanSource& source,
                            RvSQLPlanOutcome& outcome) {
  const ByteVector plan = RvSQLWritePlan(context, source);
  RV_TRY(context.status());

  RvUserAppli& app = context.app();
  ByteVector reply;
  const sts_status status = exchange(app, plan, reply);
  if (succeeded(status)) return RvSQLReadReply(context, source, reply, outcome);

  // Without a whole reply, nobody knows what the run has changed.
  const bool changed_objects =
      reply.size() >= sizeof(PlanReplyHeader) && load<PlanReplyHeader>(reply).objects_changed;
  if ((source.is_procedure || changed_objects) && app.IsInTransaction()) {
    if (!is_client_status(status)) RvMakeSystemError(&app.error_record(), status);
    context.Abort(RvSQLAbortTransaction(app));
  } else {
    context.Abort(status);
  }
  return context.status();
}

}  // namespace rv
