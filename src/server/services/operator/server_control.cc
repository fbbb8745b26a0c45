#include <bit>
#include <thread>

#include "runtime/environment.h"
#include "runtime/msglog.h"
#include "server/services/backup/journal.h"
#include "server/services/operator/handlers.h"

namespace rv {
namespace {

using namespace sts;

constexpr uint32_t kShutdownModeMask = 0xFFFF;
constexpr uint64_t kKilobytesPerMegabyte = 1024;

// A client that has just left, such as the previous command of a script, may still be counted for a
// moment.
bool has_other_clients(RVS_SERVER& server) {
  using namespace std::chrono_literals;
  const Deadline deadline = deadline_in(250ms);
  while (server.task_server.counters().open_connections > 1) {
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

sts_status rvs_shutdown(RPC_CALL_CONTEXT& call, uint32_t mode_word) {
  RVS_SERVER& server = *call.server;
  const auto mode =
      std::max(static_cast<ShutdownMode>(mode_word & kShutdownModeMask), ShutdownMode::kGraceful);
  if (mode > ShutdownMode::kKill) return ss::BADPARAM;
  if (!call.connection.port.is_local) return rvs::NOPRIV;
  if (mode == ShutdownMode::kGraceful && has_other_clients(server)) {
    return rvs::NONEXCLUSIVE;
  }
  if (server.env.sm.destroy_running) return rvs::DESTROYACTIVE;
  if (mode != ShutdownMode::kKill && somenv_db_full(server.env)) return rvs::SHUTDOWNFULL;

  server.task_server.disable_connects();
  // Replication stays established, and resumes at the next start.
  const repl_state& replication = server.env.replication;
  if (mode == ShutdownMode::kGraceful && replication.established &&
      replication.state == ReplLink::kConnected) {
    server.env.replicator->repl_stop_replicator();
  }
  kill_other_connections(call);
  rvs_server_request_shutdown(call, mode, (mode_word & kShutdownWaitBit) != 0);
  return OK;
}

sts_status rvs_tran_enable(RPC_CALL_CONTEXT& call, uint32_t mode) {
  if (mode == 0) return map_status(somenv_tran_disable(call.env()), {}, rvs::TRANNOTDISABLED);
  // A commit would end up among the pages of a restore.
  if (call.server->preinitialized) return rvs::SERVERPREINITED;
  return map_status(somenv_tran_enable(call.env(), mode), {});
}

sts_status rvs_tran_logging(RPC_CALL_CONTEXT& call, uint32_t on) {
  return somenv_tran_logging(call.env(), on != 0);
}

sts_status recycle_server_log(ServerEnvironment& env) {
  if (!env.log || rvs_getenv_registry("RVS_NOLOG")) return rvs::NOLOGACTIVE;
  msglog_putsts(env.log, rvs::LOGRECYCLING);
  const auto copies = static_cast<int>(cfg_get_config_ivalue(env.config, "MAXSRVLOGFILES"));
  if (failed(env.log->recycle(copies))) return rvs::REOPENLOGFAIL;
  msglog_putsts(env.log, rvs::LOGRECYCLED);
  return OK;
}

sts_status recycle_backup_journal(ServerEnvironment& env) {
  const bool recycled = succeeded(bjl_recycle(env.name, env.backup_journal_files));
  msglog_putmsg(env.log,
                sts_format(recycled ? "Recycled backup journal file for database %s"
                                    : "Unable to recycle backup journal file for database %s",
                           env.name));
  return recycled ? OK : rvs::REOPENLOGFAIL;
}

sts_status rvs_new_log_file(RPC_CALL_CONTEXT& call, LogKind log) {
  ServerEnvironment& env = call.server->env;
  return log == LogKind::kBackupJournal ? recycle_backup_journal(env) : recycle_server_log(env);
}

sts_status rvs_wait_for_adm_operation(RPC_CALL_CONTEXT& call, AdmOperation operation) {
  // The operations are the events after kServerOnline, a bit each.
  const auto bit = static_cast<uint32_t>(operation);
  if (!std::has_single_bit(bit) || operation > AdmOperation::kCheckpoint) return rvs::NOSUCHADMOP;
  bool was_over = false;
  const sts_status outcome = sm_server_event_wait(
      call.env().events, static_cast<ServerEvent>(std::bit_width(bit)), &was_over);
  return succeeded(outcome) && was_over ? rvs::ADMOPNOTACTIVE : outcome;
}

void adm_server_info_config(ServerEnvironment& env, SERVER_INFO_RECORD& info) {
  const sm_options& storage = env.sm.options;
  info.access_control = env.access_control;
  info.auto_collect = env.vc.auto_collect;
  info.collect_seconds = env.vc.run_seconds;
  info.clearing_seconds = env.vc.clearing_seconds;
  info.clearing_level = env.sot.clear_level;
  info.page_kb = storage.page_kb;
  info.cache_pages = env.cache_pages;
  info.object_table_mb = env.sot.size_mb;
  info.in_memory = storage.in_memory;
  info.direct_io = storage.direct_io;
  info.full_init = storage.full_init;
  info.initial_mb = storage.initial_mb;
  info.auto_extend = env.sm.auto_extend;
  info.extend_mb = env.sm.extend_mb;
}

void adm_server_info_state(ServerEnvironment& env, SERVER_INFO_RECORD& info) {
  info.current_time = rur_ltime_get(env.clock);
  info.is_replica = env.replication.replica;
  info.transactions_enabled = !env.tm.disabled;
  info.collection_active = env.events.collection_active;
  info.collected_time = vc_collect_time(env.vc);
  const sm_backup_mark backup = sm_last_backup(env.sm);
  info.last_backup_time = backup.time;
  info.last_backup_date = backup.date;

  const uint64_t limit_mb =
      info.object_table_mb != 0 ? info.object_table_mb : env.sot.budget_mb.load();
  info.clearing_megabytes = {
      static_cast<uint32_t>(sot_collect_stats(env.sot).in_use_kb / kKilobytesPerMegabyte),
      static_cast<uint32_t>(limit_mb * info.clearing_level / 100), static_cast<uint32_t>(limit_mb)};

  const std::scoped_lock lock(env.vc.mutex);
  info.collection_date = env.vc.last_report_time;
  info.collection_count = env.vc.runs;
}

sts_status rvs_get_server_info(RPC_CALL_CONTEXT& call, Out<SERVER_INFO_RECORD> record,
                               Out<uint32_t> count) {
  ServerEnvironment& env = call.server->env;
  SERVER_INFO_RECORD& info = *record;
  info.datafile_version = env.database_version;
  info.server_version = env.server_version;
  info.start_time = call.server->start_time;
  info.surrogates = {env.ids.oids[0], env.ids.oids[1], env.ids.oids[2], env.ids.tid};
  adm_server_info_config(env, info);
  adm_server_info_state(env, info);
  count.set(1);
  return OK;
}

sts_status rvs_extend_cache(RPC_CALL_CONTEXT& call, CacheKind cache, uint64_t size_kb) {
  ServerEnvironment& env = call.server->env;
  const sts_status status = cache == CacheKind::kPages         ? adm_extend_cache(env, size_kb)
                            : cache == CacheKind::kObjectTable ? somenv_set_sot_size(env, size_kb)
                                                               : OK;
  return map_status(status, {{rur::INVCACHESIZE, rvs::INVCACHESIZE},
                             {rur::INVSOTSIZE, rvs::INVSOTSIZE},
                             {rur::NOCACHEEXTEND, rvs::NOCACHEEXTEND}});
}

}  // namespace

void register_server_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_shutdown_ctx, rvs_shutdown);
  rpc_register_function(surface, rvs_tran_enable_ctx, rvs_tran_enable);
  rpc_register_function(surface, rvs_tran_logging_ctx, rvs_tran_logging);
  rpc_register_function(surface, rvs_new_log_file_ctx, rvs_new_log_file);
  rpc_register_function(surface, rvs_wait_for_adm_operation_ctx, rvs_wait_for_adm_operation);
  rpc_register_function(surface, rvs_get_server_info_ctx, rvs_get_server_info);
  rpc_register_function(surface, rvs_extend_cache_ctx, rvs_extend_cache);
}

}  // namespace rv
