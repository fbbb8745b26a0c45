#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/msglog.h"
#include "runtime/text.h"
#include "server/objman/task.h"
#include "server/services/environment/server_environment.h"
#include "server/services/operator/handlers.h"
#include "server/services/replication/replicator.h"

namespace rv {
namespace {

// The newest transaction of each connection that has one, by the connection's number.
using TransactionsByConnection = std::unordered_map<uint32_t, tid_t>;

TransactionsByConnection current_transactions(tm_manager& tm) {
  TransactionsByConnection tids;
  const std::scoped_lock lock(tm.mutex);
  for (const auto& [tid, tran] : tm.active) tids[tran->client.connection] = tid;
  return tids;
}

rvs_timestamp timestamp_of(RPC_TASK::Clock::time_point time) {
  return rvs_time_from_epoch(
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
}

CONN_RECORD record_of(const RPC_TASK& connection, const TransactionsByConnection& tids) {
  const auto tid = tids.find(connection.number);
  return {.number = connection.number,
          .host = TextField<64>::of(connection.port.host),
          .user = NameField::of(connection.port.user),
          .process_id = connection.port.pid,
          .calls = connection.call_count,
          .function = NameField::of(connection.function.load()),
          .created = timestamp_of(connection.created),
          .last_call = timestamp_of(connection.last_call),
          .message_size = connection.port.message_size,
          .connect_mode = connection.port.connect_mode,
          .tid = tid == tids.end() ? 0 : tid->second};
}

struct Killed {
  size_t count = 0;
  std::vector<std::string> refusals;  // of those selected that wait for the replica
};

// A stop that ends every connection leaves a commit that waits for the replica prepared, as at a
// crash; a connection that is killed alone could only hide that commit's outcome from its client,
// and would stay until the replica answered: it is passed over, and the refusal says why.
Killed kill_connections(RPC_CALL_CONTEXT& call, const CONN_RECORD& selector, size_t at_most,
                        bool spare_replica_waits) {
  ServerEnvironment& env = call.server->env;
  RPC_TASK_SERVER& task_server = call.server->task_server;
  const TransactionsByConnection tids = current_transactions(env.tm);
  Killed killed;
  task_server.for_each_connection([&](RPC_TASK& connection) {
    if (killed.count == at_most || &connection == &call.connection ||
        connection.port.disconnected) {
      return;
    }
    const CONN_RECORD record = record_of(connection, tids);
    if (!conn_selects(selector, record)) return;
    if (spare_replica_waits && env.replicator && env.replicator->waits_for_replica(record.tid)) {
      killed.refusals.push_back(sts_format(
          "Connection %d (%s) is not killed: the commit of its transaction %u waits for replica "
          "database %s",
          connection.number, connection.port.name(), record.tid, env.replication.partner()));
      return;
    }
    msglog_putmsg(env.log, sts_format("Connection %d (%s) killed at time %u for database %s",
                                      connection.number, connection.port.name(),
                                      rur_ltime_get(env.clock), env.name));
    if (connection.task) connection.task->killed = true;
    task_server.kill(connection);
    ++killed.count;
  });
  return killed;
}

sts_status rvs_conn_enum(RPC_CALL_CONTEXT& call, OutBuffer<CONN_RECORD>& records,
                         Out<uint32_t> count) {
  deliver_records(connection_records(*call.server), records, *count);
  return sts::OK;
}

sts_status rvs_conn_kill(RPC_CALL_CONTEXT& call, const CONN_RECORD* selector) {
  if (!selector) return sts::rvs::NULLPTR;
  const Killed killed = kill_connections(call, *selector, 1, true);
  if (killed.count == 1) return sts::OK;
  // Logged only when nothing else is left to kill, as a tool that kills all it selects calls
  // again until then.
  for (const std::string& refusal : killed.refusals) msglog_putmsg(call.server->env.log, refusal);
  return killed.refusals.empty() ? sts::rvs::CONNECTNOTFOUND : sts::rvs::COMMITWAITSREPLICA;
}

sts_status rvs_conn_info(RPC_CALL_CONTEXT& call, Out<CONN_COUNTERS> counters, Out<uint32_t> count) {
  const TaskServerCounters now = call.server->task_server.counters();
  *counters = {now.open_connections, now.logins, now.logouts, now.links_accepted, now.links_closed};
  *count = 1;
  return sts::OK;
}

}  // namespace

std::vector<CONN_RECORD> connection_records(RVS_SERVER& server) {
  const TransactionsByConnection tids = current_transactions(server.env.tm);
  std::vector<CONN_RECORD> records;
  server.task_server.for_each_connection(
      [&](RPC_TASK& connection) { records.push_back(record_of(connection, tids)); });
  for (CONN_RECORD& record : records)
    record.awaited_tid = tm_awaited_tid(server.env.tm, record.tid);
  return records;
}

void kill_other_connections(RPC_CALL_CONTEXT& call) { kill_connections(call, {}, SIZE_MAX, false); }

void register_connection_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_conn_enum_ctx, rvs_conn_enum);
  rpc_register_function(surface, rvs_conn_kill_ctx, rvs_conn_kill);
  rpc_register_function(surface, rvs_conn_info_ctx, rvs_conn_info);
}

}  // namespace rv
