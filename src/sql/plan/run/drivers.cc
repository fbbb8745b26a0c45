/*
 * Takes a query or a procedure through its run on the client: the lists are traced, pending
 * changes are sent, the server executes the plan, and remaining post-instructions run here over
 * the objects found. Errors collect in the context, whose status both entry points clear first,
 * and the post list starts only if the context is not stopped. The post list of a query is either
 * left in the source for the server or taken out and run here, never both.
 */
#include "sql/plan/run/drivers.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "client/api/sql/statement.h"
#include "client/objects/session/user_appli.h"
#include "ravonel/objects.h"
#include "rpc/calls/oos.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/instructions/sort.h"

namespace rv {
namespace {

using TracedList = std::pair<const char*, const RvSQLList&>;

void explain(const RvStatement& statement, std::initializer_list<TracedList> lists,
             const RvSQLColumnTable* columns) {
  if (statement.options().explain == 0) return;
  std::FILE* const out = statement.options().explain_output;
  for (const auto& [heading, list] : lists) {
    if (list.empty()) continue;
    RvSQLPrintIndented(out, 0, heading);
    RvSQLPrintInstructionList(list, out);
  }
  if (columns) RvSQLPrintColumnTable(*columns, out);
}

// The server sees only what it has been sent.
sts_status write_pending_changes(RvUserAppli& app) {
  // Without a transaction or without modifications there is nothing to send, and no call is made.
  return app.tid() == 0 || app.HasNoModifications() ? sts::SUCCESS : app.WritePendingChanges();
}

// A transaction may hold duplicate keys until it commits, and may query meanwhile.
void run_on_server(RvSQLExecContext& context, const RvSQLPlanSource& source,
                   RvSQLPlanOutcome& outcome) {
  RvUserAppli& app = context.app();
  const sts_status flushed =
      source.kind == RvSQLOpcode::kInsert ? sts::SUCCESS : write_pending_changes(app);
  // A duplicate key does not end the query at this point, while any other failure does.
  const bool duplicate_key = flushed == sts::INDEXKEYEXISTS || flushed == sts::EPKEYEXISTS;
  if (!duplicate_key && !context.Check(flushed)) return;
  // Checked only after the changes are sent, so a query without a plan still sends them before its
  // post list runs.
  if (source.main.empty()) return;

  // Copied before the run, which may overwrite the error record. The text is put back below so
  // that the abort reports the key that was the cause.
  const std::string duplicate_message = duplicate_key ? app.error_record().text : "";
  RvSQLExecutePlan(context, source, outcome);
  // The run has changed objects without the keys that could not be sent.
  if (duplicate_key && outcome.objects_changed && !context.stopped()) {
    app.error_record().SetText(duplicate_message);
    context.Abort(RvSQLAbortTransaction(app));
  }
}

void run_for_each_object(RvSQLExecContext& context, const RvSQLList& post) {
  const RvOidArray objects = context.statement().objects();
  const size_t batch = context.app().max_ids_per_request();
  for (size_t i = 0; i < objects.size() && !context.stopped(); ++i) {
    // One request covers the next batch of objects. With 250 objects and a batch of 100, requests
    // go out at 0, 100 and 200, and the last one asks for 50.
    if (i % batch == 0) {
      context.Check(RvSQLPrefetch(context, Ids(objects).subspan(i), RvSQLFetch::kObjects));
    }
    // Register 0 is the current object for the post list, and it counts as bound only while the
    // list runs on that object.
    context.object(0) = objects[i];
    context.mark_bound(0, true);
    // An update starts afresh for each object. For other kinds the state of the list carries over
    // from object to object, after the single reset in run_post_list.
    if (context.kind == RvSQLOpcode::kUpdate) RvSQLListResetRun(post, context);
    RvSQLListExecuteOnClient(post, context);
    context.mark_bound(0, false);
  }
}

// A value that some object cannot take fails the statement before any object is changed.
void rehearse_update(RvSQLExecContext& context, const RvSQLList& post) {
  const ScopedValue<bool> rehearsing(context.rehearsing, true);
  run_for_each_object(context, post);
}

void run_post_list(RvSQLExecContext& context, const RvSQLList& post) {
  const ScopedValue<bool> running(context.running_post_list, true);
  RvSQLListResetRun(post, context);
  if (context.kind == RvSQLOpcode::kInsert) {
    RvSQLListExecuteOnClient(post, context);
  } else if (context.kind == RvSQLOpcode::kSort) {
    // Reached only when no plan was sent; otherwise the server has sorted and the post list is
    // empty here.
    RvSQLSortObjects(context, post, context.statement().mutable_objects());
  } else if (!is_count_kind(context.kind)) {
    // The rehearsal goes over all objects first. If it stops the context, the loop of the real
    // pass ends before its first object.
    if (context.kind == RvSQLOpcode::kUpdate) rehearse_update(context, post);
    run_for_each_object(context, post);
  }
}

}  // namespace

sts_status RvSQLRunQuery(RvSQLExecContext& context, RvSQLPlanSource source,
                         const RvSQLColumnTable* columns, RvSQLPlanOutcome& outcome) {
  context.ClearStatus();
  context.kind = source.kind;
  const bool sends_plan = !source.main.empty();
  if (!sends_plan && source.post.empty()) return sts::SUCCESS;
  // Must come before the exchange below, which may empty source.post.
  explain(context.statement(),
          {{"Constraints:", source.main},
           {"Distincts:", source.distinct},
           {"Projection Instructions:", source.projection},
           {"Post Instructions:", source.post}},
          columns);

  const bool server_finishes = is_aggregate_kind(source.kind) || source.kind == RvSQLOpcode::kSort;
  // A SELECT with a plan has its post list moved out of the source, so the plan is written without
  // it. A MIN with a plan leaves it in the source and has an empty list here. Without a plan,
  // every kind runs its list on the client.
  const RvSQLList post =
      sends_plan && server_finishes ? RvSQLList() : std::exchange(source.post, {});
  run_on_server(context, source, outcome);
  // Without a plan, the objects are those that the statement already holds.
  if (!sends_plan) context.statement().mutable_objects().SortUnique();
  if (!post.empty() && !context.stopped()) run_post_list(context, post);
  return context.status();
}

sts_status RvSQLRunProcedure(RvSQLExecContext& context, const RvSQLPlanSource& source,
                             const RvSQLColumnTable* columns, RvSQLPlanOutcome& outcome,
                             ByteVector* stored_plan) {
  context.ClearStatus();
  if (source.main.empty()) return sts::SUCCESS;
  explain(context.statement(), {{"Statements:", source.main}}, columns);

  // Unlike in a query, a duplicate key among the pending changes fails the procedure here, before
  // its plan is written.
  if (!context.Check(write_pending_changes(context.app()))) return context.status();
  if (!stored_plan) return RvSQLExecutePlan(context, source, outcome);
  *stored_plan = RvSQLWritePlan(context, source);
  return context.status();
}

sts_status RvSQLPrefetch(RvSQLExecContext& context, std::span<const oid_t> objects,
                         RvSQLFetch what) {
  // Callers may pass everything that is left: of 250 ids with a limit of 100, only the first 100
  // are requested.
  const auto count = std::min<uint32_t>(objects.size(), context.app().max_ids_per_request());
  if (count == 0) return sts::SUCCESS;
  std::vector<oid_t> ids(objects.begin(), objects.begin() + count);
  const sts_status status = what == RvSQLFetch::kClasses
                                ? RvCtxGetObjectsClasses(context.api(), ids.data(), count)
                                : RvCtxLoadNumObjects(context.api(), count, ids.data(),
                                                      static_cast<uint32_t>(MobReadMode::kWhole));
  return status == sts::OBJECTDELETED || status == sts::OBJECTNOTFOUND ? sts::SUCCESS : status;
}

}  // namespace rv
