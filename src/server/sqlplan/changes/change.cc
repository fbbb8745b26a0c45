/*
 * Wraps every change to an object in the same frame work: the checks for a transaction and for
 * replication, then an undo log that the nodes further down the list share through the frame. The
 * outermost change node owns the log and is the one that rolls it back. Nodes reached through
 * `then` find the log already set and only add to it.
 */
#include "server/sqlplan/changes/change.h"

#include "server/runtime/status_map.h"
#include "server/sqlplan/decoder.h"
#include "server/sqlplan/psm/failures.h"
#include "server/store/objects/support.h"

namespace rv {

void UndoLog::roll_back() {
  for (; !steps_.empty(); steps_.pop_back()) steps_.back()();
}

SqlpChange::SqlpChange(NodeDecoder& in, uint32_t object_register)
    : SqlpNode(in), register_(in.reg(object_register)) {}

void SqlpChange::run(SQLP_FRAME& frame, const Continuation* then) const {
  const rur_task& task = frame.run.task;
  if (!task.takes_locks()) sts_raise(sts::rvs::NOTRAN);
  // These changes leave no record for a replica.
  if (task.env.replication.established || task.env.replication.replica) {
    sts_raise(sts::rvs::NOREPLSQLDUI);
  }
  frame.run.note_change();
  if (frame.undo) return change(frame, then);

  UndoLog log;
  const ScopedValue<UndoLog*> in_change(frame.undo, &log);
  try {
    change(frame, then);
  } catch (const sts_error& error) {
    frame.run.attributes.release();
    // Rolled back here only if a handler can go on after this status; the error travels on either
    // way.
    if (sqlp_can_be_handled(rvs_map_rur_status(error.status()))) log.roll_back();
    throw;
  }
}

oid_t SqlpChange::object(SQLP_FRAME& frame) const {
  const oid_t object = frame.object(register_);
  if (object == 0) sts_raise(sts::rvs::SQLNULLOBJECT);
  return object;
}

void sqlp_check_change(SqlpRun& run, sts_status status, oid_t object, oid_t property) {
  if (succeeded(status)) return;
  run.error.object = object;
  run.error.property = property;
  raise_on_failure(status);
}

}  // namespace rv
