/*
 * Gathers a plan that may arrive in pieces over several calls, runs it once it is whole, and sends
 * the reply in as many calls as the client's buffer needs. The task record carries the unfinished
 * plan and the unsent reply from one call to the next. A plan whose header marks it as a
 * continuation runs nothing and only fetches more of the stored reply. Failures in a run become
 * either an error reply or the status of the call.
 */
#include "server/sqlplan/exec.h"

#include <utility>

#include "server/runtime/status_map.h"
#include "server/services/base/base_services.h"
#include "server/sqlplan/query/aggregates.h"
#include "server/sqlplan/query/rows.h"
#include "server/sqlplan/query/scan_fold.h"
#include "server/sqlplan/selections.h"
#include "server/sqlplan/task_record.h"
#include "server/store/objects/object_buffer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// The first piece must hold the whole header, because the length to wait for is read from it.
void begin_collection(SqlpTaskRecord& record, Bytes piece) {
  if (piece.size() < sizeof(PlanHeader)) sts_raise(sts::rvs::INCOMPVERSION);
  const auto header = load<PlanHeader>(piece);
  if (header.magic != PlanHeader::kMagic) sts_raise(sts::rvs::INCOMPVERSION);
  // Only a header is expected, and the stored reply is kept, since the call is there to fetch the
  // rest of it.
  if (header.is_continuation()) {
    record.plan_length = sizeof header;
    return;
  }
  if (header.total_length < sizeof header) sts_raise(sts::rvs::INCOMPVERSION);
  // Checked against the announced length, before any of the plan is stored.
  if (header.total_length > record.quota_bytes()) sts_raise(sts::rvs::QUOTAEXCEEDED);
  record.plan_length = header.total_length;
  record.reply.reset();
}

// Says whether the plan is whole. If it was so already, the piece is only there to carry the call.
bool collect(SqlpTaskRecord& record, Bytes piece) {
  if (record.plan.empty()) begin_collection(record, piece);
  // With a length of 1000 and 600 bytes held, 400 are missing: a piece of 400 completes the plan,
  // one of 300 leaves it open, and one of 500 is refused.
  const size_t missing = record.plan_length - record.plan.size();
  if (missing == 0) return true;
  if (piece.size() > missing) sts_raise(sts::rvs::INCOMPVERSION);
  append_bytes(record.plan, piece);
  return piece.size() == missing;
}

// Gives the result its final order and cuts it to the window. Returns how many objects it had.
uint32_t finish_selection(SQLP_FRAME& frame) {
  const SqlpPlan& plan = frame.plan;
  if (plan.header.kind == kSort && plan.post_list) frame.execute_list(*plan.post_list);
  sqlp_result_normalise(frame);
  // Counted before the window is applied: 50 objects cut to a window of 10 still return 50.
  const auto count = static_cast<uint32_t>(frame.result.count());
  sqlp_apply_window(frame.result, frame.window);
  return count;
}

SqlpReply finish_aggregate(SQLP_FRAME& frame) {
  SqlValue value;
  sqlp_aggregate_result(frame, value);
  const RvSQLOpcode kind = frame.plan.header.kind;
  return is_row_aggregate(kind) ? SqlpReply::of_value(value) : SqlpReply::of_count(value.integer());
}

SqlpReply finish(SQLP_FRAME& frame, uint32_t& count) {
  const SqlpPlan& plan = frame.plan;
  if (plan.distinct_list) frame.execute_list(*plan.distinct_list);
  if (plan.projection_list) {
    count = finish_selection(frame);
    sqlp_scan_fold_end(frame);
    frame.execute_list(*plan.projection_list);
    // Built from the columns only if the projection list has not made a table itself.
    if (!frame.table) frame.table = sqlp_table_of(frame, plan.columns);
  }
  if (frame.table) return SqlpReply::of_table(*frame.table);

  if (plan.header.is_procedure) {
    // A procedure answers with its result variable. A selection goes on as the frame's result and
    // gets its order and window like that of a query.
    const SqlValue& value = frame[Var::kResult];
    if (!value.is(TypeCode::kSelection)) return SqlpReply::of_value(value);
    if (value.count() != 0) sqlp_selection_as_result(frame, value);
  }
  if (plan.header.kind >= kMin && plan.header.kind <= kCountAllStar) return finish_aggregate(frame);
  count = finish_selection(frame);
  return SqlpReply::of_selection(frame.result);
}

SqlpReply run_plan(SqlpRun& run, Bytes bytes, uint32_t& count) {
  const std::shared_ptr<const SqlpPlan> plan = sqlp_plan_decode(bytes);
  // Comes before the frame is made, so nothing of the plan has run if it is refused.
  run.authorize(*plan);
  SQLP_FRAME frame(run, *plan);
  sqlp_scan_fold_begin(frame);
  frame.execute_list(*plan->main_list);
  // The lists that `finish` executes must not see a jump left over from the main list.
  frame.jump = {};
  SqlpReply reply = finish(frame, count);
  // Comes after the last list has run, when no node can mend a link any more. A violation discards
  // the finished reply.
  run.cardinality_checks.sqlp_check_cardinalities(run);
  run.check_cancelled();
  return reply;
}

// Any other failure is the call's own. Only a reply can tell the client that objects have changed,
// which does not matter when the transaction is over anyway.
bool is_told_in_reply(sts_status status, const SqlpRun& run) {
  using namespace sts::rvs;
  if (sqlp_is_sql_error(status) || status == SQLUSREXCEPTION || status == INVREPLSTATE) return true;
  return run.changes != 0 && status != DEADLOCK && status != TRANABORTED && status != DISCONNECT;
}

SqlpReply answer(SqlpRun& run, Bytes bytes, uint32_t& count) {
  try {
    return run_plan(run, bytes, count);
  } catch (const sts_error& error) {
    const sts_status status = rvs_map_rur_status(error.status());
    if (!is_told_in_reply(status, run)) throw;
    if (sts_severity(status) == Severity::F && !sqlp_is_sql_error(status)) {
      rur_task_log_exception(run.task, status);
    }
    // Edits that were not flushed must not be left for a later statement to write.
    objbuf_table_of(run.task).clear();
    return SqlpReply::of_error(status, run);
  }
}

}  // namespace

sts_status rvs_mob_exec_sqlplan(RPC_CALL_CONTEXT& call, tid_t tid, ltime time, Bytes piece,
                                OutBuffer<uint8_t>& reply, Out<uint32_t> count, Out<uint32_t> more,
                                bool lock_results, int32_t wait) {
  base_select(call, tid, time, wait);
  uint32_t& goes_on = *more;
  SqlpTaskRecord& record = SqlpTaskRecord::of(call.task());
  // With no room for a reply, the whole plan stays in the record. The next call then finds nothing
  // missing and runs it, whatever its piece holds.
  if (!collect(record, piece) || reply.capacity() == 0) {
    goes_on = true;
    return sts::OK;
  }

  // Empties the record before the run, so the next call starts a new plan even if this one throws.
  const ByteVector plan = std::exchange(record.plan, {});
  if (!load<PlanHeader>(plan).is_continuation()) {
    SqlpRun run(call, std::make_shared<MemoryQuota>(record.quota_bytes()), lock_results);
    uint32_t objects = 0;
    record.reply = answer(run, plan, objects);
    // Set after the run for error replies too, since a failed statement may have changed objects.
    if (run.changes != 0) record.reply->set_objects_changed();
    count.set(objects);
  } else if (!record.reply) {
    // A continuation without a stored reply gets an empty selection.
    record.reply = SqlpReply::of_selection({});
  }
  // The reply is kept for the next call until its last part has been sent.
  goes_on = record.reply->send(reply);
  if (!goes_on) record.reply.reset();
  return sts::OK;
}

// Drops both a partly gathered plan and an unsent reply, so the next piece is read as the start of
// a new plan.
void sqlp_task_discard(rur_task& task) {
  SqlpTaskRecord& record = SqlpTaskRecord::of(task);
  record.plan = {};
  record.reply.reset();
}

}  // namespace rv
