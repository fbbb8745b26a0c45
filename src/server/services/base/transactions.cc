// Connections, transactions and versions.

#include <algorithm>

#include "runtime/msglog.h"
#include "server/services/base/handlers.h"

namespace rv {
namespace {

// The highest priority that base_tran_start takes from a client, apart from kRpcSystemPriority,
// which has a rule of its own.
constexpr uint32_t kMaxClientPriority = 9;

sts_status rvs_rpc_disable_connects(RPC_CALL_CONTEXT& call) {
  call.server->task_server.disable_connects();
  return sts::OK;
}

sts_status rvs_rpc_enable_connects(RPC_CALL_CONTEXT& call) {
  call.server->task_server.enable_connects();
  return sts::OK;
}

sts_status rvs_qtran_start(RPC_CALL_CONTEXT& call, InOut<ltime> time) {
  rur_task& task = call.task();
  if (!time) return sts::rvs::NULLPTR;
  // A task reads at one version at a time, so an open transaction or a version already in use
  // rules out a query transaction.
  if (task.tran || task.version() != 0) return sts::rvs::NONESTQTRAN;
  // A time still to come is refused. `time` goes both ways: it brings the wanted time and takes
  // back the one that the query transaction got.
  if (*time > rur_ltime_get(task.env.clock)) return sts::rvs::INVLTIME;
  *time = rur_qtran_start(task, *time);
  return sts::OK;
}

sts_status rvs_qtran_end(RPC_CALL_CONTEXT& call) {
  if (call.task().query_version == 0) return sts::rvs::NOQTRAN;
  rur_qtran_end(call.task());
  return sts::OK;
}

sts_status rvs_tran_start(RPC_CALL_CONTEXT& call, tid_t parent, Out<tid_t> tid, uint32_t priority) {
  // Transactions do not nest, so any parent is refused.
  if (parent != 0) return sts::rvs::NONESTTRAN;
  const sts_status status = base_tran_start(call, tid, priority, kWaitForever);
  // REPLICATED does not mean that the start failed: the transaction is running and listed, and
  // `tid` is set.
  return succeeded(status) && call.env().replication.established ? sts::rvs::REPLICATED : status;
}

sts_status rvs_tran_commit(RPC_CALL_CONTEXT& call, tid_t tid, Out<ltime> commit_time) {
  base_tran_attach(call, tid, kWaitForever);
  return base_tran_commit_current(call, 0, commit_time);
}

sts_status rvs_repl_commit(RPC_CALL_CONTEXT& call, tid_t tid, uint32_t master_information,
                           Out<ltime> commit_time) {
  // Checked before the attach, so a refused caller never gets hold of the transaction.
  require_master_on_replica(call);
  base_tran_attach(call, tid, kWaitForever);
  return base_tran_commit_current(call, master_information, commit_time);
}

// Looks in three places in turn: running transactions, those kept prepared, and finished ones.
// Only the outputs that the matching case knows are set, so a finished one yields its commit time
// and work but no client, and a running one no commit time.
sts_status rvs_tran_info(RPC_CALL_CONTEXT& call, tid_t tid, Out<TranInfoName> host,
                         Out<TranInfoName> user, Out<uint32_t> pid, Out<uint32_t> connection,
                         Out<uint32_t> priority, Out<ltime> start_time, Out<ltime> commit_time,
                         Out<uint32_t> reads, Out<uint32_t> writes, Out<uint32_t> creates,
                         Out<uint32_t> deletes) {
  // Generic because the three sources have different types that share these four field names.
  const auto report_work = [&](const auto& figures) {
    start_time.set(figures.start_time);
    writes.set(figures.writes);
    creates.set(figures.creates);
    deletes.set(figures.deletes);
  };
  if (const std::optional<tm_tran_figures> running = tm_tran_info(call.env().tm, tid)) {
    host.set(TranInfoName::of(running->client.host));
    user.set(TranInfoName::of(running->client.user));
    pid.set(running->client.process_id);
    connection.set(running->client.connection);
    priority.set(running->priority);
    reads.set(running->reads);
    report_work(*running);
    return sts::OK;
  }
  // One that a crash left prepared waits for its replica's outcome: only its stored object shows
  // what it did. The status tells it apart; no client has it, and the host and user name the
  // replica that settles it, its host and its database, where that is known.
  if (const std::optional<tm_tran_object> prepared = tm_pending_object(call.env().tm, tid)) {
    const ReplicaName replica = repl_split_name(call.server->env.replicator->kept_for());
    host.set(TranInfoName::of(replica.host));
    user.set(TranInfoName::of(replica.database));
    report_work(*prepared);
    return sts::rvs::PREPAREDKEPT;
  }
  const tm_tran_entry finished = tm_tran_state(call.env().tm, tid);
  // A commit time of 0 means that no committed transaction is known by this id.
  if (finished.commit_time == 0) return sts::rvs::INVTRANID;
  commit_time.set(finished.commit_time);
  report_work(finished);
  return sts::OK;
}

// Those that clients have open, and those kept prepared, which hold their locks as open ones do.
sts_status rvs_tran_enum_active(RPC_CALL_CONTEXT& call, InOut<tid_t> tid) {
  // Gives the next id above `*tid` from two ordered sources. 0 means none, so the smaller counts
  // only when both are found: open 12 and prepared 9 give 9, open 0 and prepared 9 give 9 through
  // the max, and two zeros give 0, the end. A client walks the list by passing back each id it
  // gets.
  const tid_t open = call.server->transactions.next_after(*tid);
  const tid_t prepared = tm_pending_after(call.env().tm, *tid);
  *tid = open == 0 || prepared == 0 ? std::max(open, prepared) : std::min(open, prepared);
  return sts::OK;
}

sts_status rvs_time(RPC_CALL_CONTEXT& call, Out<ltime> time) {
  if (!time) return sts::rvs::NULLPTR;
  *time = rur_ltime_get(call.env().clock);
  return sts::OK;
}

sts_status rvs_tran_enabled(RPC_CALL_CONTEXT& call, Out<uint32_t> enabled) {
  *enabled = call.env().tm.disabled ? 0 : 1;
  return sts::OK;
}

}  // namespace

// Starts a transaction and lists it for later calls. Both refusals come before the start, so they
// leave nothing behind.
sts_status base_tran_start(RPC_CALL_CONTEXT& call, Out<tid_t> tid, uint32_t priority,
                           int32_t wait) {
  if (!tid) return sts::rvs::NULLPTR;
  // The system priority is tested before the range, and only a caller that passes
  // require_master_on_replica may use it.
  if (priority == kRpcSystemPriority) {
    require_master_on_replica(call);
  } else if (priority > kMaxClientPriority) {
    return sts::rvs::INVPRIORITY;
  }
  *tid = rur_tran_start(call.task(), static_cast<int32_t>(priority)).tid;
  rur_task_set_wait_time(call.task(), wait);
  // Must follow the start, as add lists the transaction that the task has at that moment.
  call.server->transactions.add(call.connection);
  return sts::OK;
}

// Raises instead of returning a status, so handlers can go straight on after it.
void base_tran_attach(RPC_CALL_CONTEXT& call, tid_t tid, int32_t wait) {
  const tm_tran* before = call.task().tran;
  const sts_status status = call.server->transactions.attach(call.connection, tid);
  if (failed(status)) sts_raise(status);
  // The mark is taken only when this call newly gets the transaction. A second attach in the same
  // call finds it unchanged and keeps the first mark, so writes made in between still count as
  // this call's.
  if (tm_tran* tran = call.task().tran; tran && tran != before) {
    tran->written_before_call = tran->written;
  }
  rur_task_set_wait_time(call.task(), wait);
}

// Time 0 keeps the version that the task has. A time after the clock's raises INVLTIME, and so
// does any time while the clock stands at 0.
void base_version_use(RPC_CALL_CONTEXT& call, ltime time) {
  rur_task& task = call.task();
  const ltime now = rur_ltime_get(task.env.clock);
  if (time > now || now == 0) sts_raise(sts::rvs::INVLTIME);
  rur_task_version_begin(task, time != 0 ? time : task.version());
}

// Chooses by `tid`: 0 reads at a version, anything else in that transaction. A transaction reads
// its own state, so giving a time with it raises INVOBJREAD.
void base_select(RPC_CALL_CONTEXT& call, tid_t tid, ltime time, int32_t wait) {
  if (tid == 0) return base_version_use(call, time);
  if (time != 0) sts_raise(sts::rvs::INVOBJREAD);
  base_tran_attach(call, tid, wait);
}

sts_status base_tran_commit_current(RPC_CALL_CONTEXT& call, uint32_t master_information,
                                    Out<ltime> commit_time) {
  // Off the list before the commit begins, so that no other call can find the transaction and
  // attach or abort it meanwhile. If it is no longer listed, nothing is committed.
  const sts_status status = call.server->transactions.remove_current(call.connection);
  if (failed(status)) return status;
  // Replaces the wait time that the attach had set for the call.
  rur_task_set_wait_time(call.task(), kWaitForever);
  commit_time.set(rur_tran_commit(call.task(), master_information));
  return sts::OK;
}

sts_status base_tran_abort_id(RPC_CALL_CONTEXT& call, tid_t tid) {
  const sts_status status = call.server->transactions.abort(call.connection, tid);
  // INVTRANID only says that the registry does not list it; a transaction kept prepared is not
  // listed either, so that case is told apart here. Every other status goes back as it is.
  if (status != sts::rvs::INVTRANID || !tm_is_pending(call.env().tm, tid)) return status;
  // Dropping it would guess that the replica did not commit it.
  const std::string replica = call.server->env.replicator->kept_for();
  const std::string awaited =
      replica.empty() ? "the replica that it waited for" : "replica database " + replica;
  msglog_putmsg(call.env().log,
                sts_format("Transaction %u is not aborted: it is kept prepared, as nothing here "
                           "shows whether %s committed it; replicating to that replica again "
                           "settles it",
                           tid, awaited));
  return sts::rvs::REPLICAPREPARED;
}

sts_status base_tran_abort_current(RPC_CALL_CONTEXT& call) {
  const tm_tran* tran = call.task().tran;
  // Without a transaction the id is 0, which stands for none, so this takes the same path as an
  // unknown id.
  return base_tran_abort_id(call, tran ? tran->tid : 0);
}

void register_transaction_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_rpc_disable_connects_ctx, rvs_rpc_disable_connects);
  rpc_register_function(surface, rvs_rpc_enable_connects_ctx, rvs_rpc_enable_connects);
  rpc_register_function(surface, rvs_qtran_start_ctx, rvs_qtran_start);
  rpc_register_function(surface, rvs_qtran_end_ctx, rvs_qtran_end);
  rpc_register_function(surface, rvs_tran_start_ctx, rvs_tran_start);
  // Aborting needs no handler of its own: the shared function already has the form of one.
  rpc_register_function(surface, rvs_tran_abort_ctx, base_tran_abort_id);
  rpc_register_function(surface, rvs_tran_commit_ctx, rvs_tran_commit);
  rpc_register_function(surface, rvs_repl_commit_ctx, rvs_repl_commit);
  rpc_register_function(surface, rvs_tran_info_ctx, rvs_tran_info);
  rpc_register_function(surface, rvs_tran_enum_active_ctx, rvs_tran_enum_active);
  rpc_register_function(surface, rvs_time_ctx, rvs_time);
  rpc_register_function(surface, rvs_tran_enabled_ctx, rvs_tran_enabled);
}

}  // namespace rv
