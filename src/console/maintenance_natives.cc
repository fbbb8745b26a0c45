// The natives that administer a running server's datafiles, active transactions, connections and
// replication, and start its collector, checkpoints and new log files.

#include <array>
#include <span>
#include <vector>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "console/server_call.h"
#include "rpc/calls/base.h"
#include "rpc/calls/operator.h"
#include "rpc/calls/replication.h"
#include "runtime/sysinfo.h"

namespace rv::console {
namespace {

// As many records as one call fills.
constexpr size_t kMaxDatafiles = 32;
constexpr size_t kMaxConnections = 330;
constexpr size_t kPartnerRoom = 272;

constexpr uint32_t kSiloOnline = 2;
constexpr int32_t kNoCollectionLevel = -1;

// Whether the datafile is doing something else than serving pages.
bool dba_datafile_busy(const SILO_INFO_RECORD& record, bool mirror_differs) {
  return record.collecting != 0 || record.state != kSiloOnline ||
         (mirror_differs && record.mirror_state != kSiloOnline);
}

jobject new_silo_info(JNIEnv* env, const SILO_INFO_RECORD& record) {
  LocalStrings strings(env);
  const std::string_view mirror = record.mirror_path.view();
  const bool mirror_differs = !mirror.empty() && record.mirror_state != record.state;
  const jstring path = strings(std::string(record.path.view()));
  const jstring mirror_path =
      strings(mirror.empty() ? std::nullopt : std::optional(std::string(mirror)));
  const jstring state = strings(dba_datafile_state_name(record.state));
  const jstring mirror_state = strings(
      mirror_differs ? std::optional<std::string>(dba_datafile_state_name(record.mirror_state))
                     : std::nullopt);
  if (!strings.ok()) return nullptr;
  const bool collecting = record.collecting != 0;
  return make_object(env, Bound::kSiloInfo, static_cast<jint>(record.number), path, mirror_path,
                     static_cast<jlong>(record.size_kb), static_cast<jlong>(record.used_kb),
                     static_cast<jlong>(record.high_water_kb), state, mirror_state,
                     static_cast<jboolean>(dba_datafile_busy(record, mirror_differs)),
                     static_cast<jint>(collecting ? static_cast<int32_t>(record.collect_level)
                                                  : kNoCollectionLevel),
                     static_cast<jlong>(record.pages_scanned),
                     static_cast<jlong>(record.pages_to_scan));
}

struct ActiveTransaction {
  tid_t tid;
  TranInfoName host, user;
  uint32_t process_id, connection, priority;
  ltime start_time, commit_time;
  uint32_t reads, writes, creates, deletes;
};

sts_status dba_transaction_list(rvs_connection* server, std::vector<ActiveTransaction>& list) {
  for (tid_t tid = 0;;) {
    if (const sts_status status = rvs_tran_enum_active_ctx(server, &tid); failed(status)) {
      return status;
    }
    if (tid == 0) return sts::OK;
    ActiveTransaction t{.tid = tid};
    const sts_status status = rvs_tran_info_ctx(
        server, tid, &t.host, &t.user, &t.process_id, &t.connection, &t.priority, &t.start_time,
        &t.commit_time, &t.reads, &t.writes, &t.creates, &t.deletes);
    // A transaction that ended since the enumeration saw it is no longer active.
    if (status == sts::rvs::INVTRANID) continue;
    if (failed(status)) return status;
    list.push_back(t);
  }
}

jobject new_transaction_info(JNIEnv* env, const ActiveTransaction& t) {
  LocalStrings strings(env);
  const jstring host = strings(std::string(t.host.view()));
  const jstring user = strings(std::string(t.user.view()));
  if (!strings.ok()) return nullptr;
  const auto number = [](uint32_t value) { return static_cast<jint>(value); };
  return make_object(env, Bound::kTransactionInfo, static_cast<jlong>(t.tid), host, user,
                     number(t.process_id), number(t.connection), number(t.priority),
                     static_cast<jlong>(t.start_time), static_cast<jlong>(t.commit_time),
                     number(t.reads), number(t.writes), number(t.creates), number(t.deletes));
}

jobject new_connection_info(JNIEnv* env, const CONN_RECORD& c) {
  LocalStrings strings(env);
  const jstring host = strings(std::string(c.host.view()));
  const jstring user = strings(std::string(c.user.view()));
  const jstring function = strings(std::string(c.function.view()));
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kConnectionInfo, static_cast<jint>(c.number), host, user,
                     static_cast<jint>(c.process_id), static_cast<jint>(c.calls), function,
                     static_cast<jlong>(c.tid), static_cast<jlong>(c.awaited_tid));
}

enum class ReplicationRole : jint { kNone = 1, kMaster = 2, kReplica = 3 };

struct ReplicationInfo {
  ReplicationRole role = ReplicationRole::kNone;
  std::string database, host, state;
  uint32_t pending = 0;
  bool no_retry = false;
  ltime time = 0;
  uint32_t transactions_enabled = 0;
};

sts_status dba_replication_info(rvs_connection* server, ReplicationInfo& info) {
  static constexpr std::array<const char*, 4> kStates = {"NOT CONNECTED", "CONNECTING", "CONNECTED",
                                                         "FAILED"};
  char room[kPartnerRoom] = {};
  OutBuffer<char> partner(room);
  uint32_t flags = 0, pending = 0, no_retry = 0;
  sts_status status = rvs_mob_replicate_info_ctx(server, partner, &flags, &pending, &no_retry);
  if (succeeded(status)) status = rvs_time_ctx(server, &info.time);
  if (succeeded(status)) status = rvs_tran_enabled_ctx(server, &info.transactions_enabled);
  if (failed(status)) return status;
  info.role = (flags & kReplicationIsEstablished) ? ReplicationRole::kMaster
              : (flags & kReplicationIsReplica)   ? ReplicationRole::kReplica
                                                  : ReplicationRole::kNone;
  if (info.role == ReplicationRole::kNone) return sts::OK;
  std::string_view text(room, partner.size());
  text = text.substr(0, text.find('\0'));
  const size_t at = text.find('@');
  info.database = at == std::string_view::npos ? "-" : std::string(text.substr(0, at));
  info.host = at == std::string_view::npos ? "-" : std::string(text.substr(at + 1));
  const uint32_t state = flags & ~(kReplicationIsEstablished | kReplicationIsReplica);
  info.state = state < kStates.size() ? kStates[state] : "";
  info.pending = pending;
  info.no_retry = no_retry != 0;
  return sts::OK;
}

// "database@host", with this host when none is given; empty without a database.
std::string partner_text(const JavaString& database, const JavaString& host) {
  if (!database.get()) return {};
  return std::string(database.get()) + "@" +
         (host.get() && *host.get() ? std::string(host.get()) : SysInfoNodeName());
}

// The name's text and the zero byte that ends it; nothing for no name.
std::string_view with_terminator(const std::string& text) {
  return text.empty() ? std::string_view() : std::string_view(text.c_str(), text.size() + 1);
}

jboolean succeeded_or_false(sts_status status) { return succeeded(status) ? JNI_TRUE : JNI_FALSE; }

// An operation of the server manager on the datafile at `path`, which Java must give, and whose
// mirror is at `mirror_path` when there is one; work(connection, path, mirror path). The paths go
// as the server has to be given them.
template <class Work>
jboolean datafile_operation(JNIEnv* env, jstring database, jboolean wait, AdmOperation operation,
                            jstring path, Work work, jstring mirror_path = nullptr) {
  const JavaString name(env, database), location(env, path), mirror(env, mirror_path);
  if (!location.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_FALSE;
  }
  const std::optional<std::string> file = dba_server_path(env, name.get(), location.get());
  if (!file) return JNI_FALSE;
  const std::optional<std::string> mirror_file = dba_server_path(env, name.get(), mirror.get());
  if (!mirror_file) return JNI_FALSE;
  return succeeded_or_false(with_server_operation(
      env, database, wait, operation,
      [&](rvs_connection* c) { return work(c, file->c_str(), mirror_file->c_str()); }));
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;
using rv::AdmOperation;
using rv::rvs_connection;
using rv::sts_status;
namespace sts = rv::sts;

// -- Datafiles

DBA_NATIVE(jobjectArray, getDatabaseDataFileList, jstring database) {
  std::vector<rv::SILO_INFO_RECORD> room(kMaxDatafiles);
  rv::OutBuffer<rv::SILO_INFO_RECORD> records(room);
  uint32_t count = 0;
  const sts_status status = with_server(env, database, kOperLargeEndpoint, [&](rvs_connection* c) {
    return rv::rvs_silo_info_enum_ctx(c, records, &count);
  });
  if (rv::failed(status)) return nullptr;
  return object_array(
      env, Bound::kSiloInfo, records.filled(),
      [&](const rv::SILO_INFO_RECORD& record) { return new_silo_info(env, record); });
}

DBA_NATIVE(jboolean, addDatabaseDataFile, jstring database, jstring path, jstring mirror_path,
           jint size, jboolean wait) {
  return datafile_operation(
      env, database, wait, AdmOperation::kSiloCreate, path,
      [&](rvs_connection* c, const char* file, const char* mirror) {
        return rv::rvs_silo_make_ctx(c, file, mirror, static_cast<uint32_t>(size));
      },
      mirror_path);
}

DBA_NATIVE(jboolean, removeDatabaseDataFile, jstring database, jstring path, jboolean wait) {
  return datafile_operation(env, database, wait, AdmOperation::kSiloDestroy, path,
                            [](rvs_connection* c, const char* file, const char*) {
                              return rv::rvs_silo_unmake_ctx(c, file);
                            });
}

DBA_NATIVE(jboolean, extendDatabaseDataFile, jstring database, jstring path, jint size,
           jboolean wait) {
  return datafile_operation(env, database, wait, AdmOperation::kSiloModify, path,
                            [&](rvs_connection* c, const char* file, const char*) {
                              return rv::rvs_silo_modify_size_ctx(c, file,
                                                                  static_cast<uint32_t>(size));
                            });
}

// -- Transactions

DBA_NATIVE(jobjectArray, getDatabaseActiveTransactionList, jstring database) {
  std::vector<ActiveTransaction> transactions;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return dba_transaction_list(c, transactions);
  });
  if (rv::failed(status)) return nullptr;
  return object_array(env, Bound::kTransactionInfo, transactions,
                      [&](const ActiveTransaction& t) { return new_transaction_info(env, t); });
}

DBA_NATIVE(jboolean, abortDatabaseActiveTransaction, jstring database, jint transaction) {
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_tran_abort_ctx(c, static_cast<rv::tid_t>(transaction));
  });
  return JNI_TRUE;
}

// -- Connections

DBA_NATIVE(jobjectArray, getDatabaseConnectionList, jstring database) {
  std::vector<rv::CONN_RECORD> room(kMaxConnections);
  rv::OutBuffer<rv::CONN_RECORD> records(room);
  uint32_t count = 0;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_conn_enum_ctx(c, records, &count);
  });
  if (rv::failed(status)) return nullptr;
  return object_array(env, Bound::kConnectionInfo, records.filled(),
                      [&](const rv::CONN_RECORD& c) { return new_connection_info(env, c); });
}

// -- Replication

DBA_NATIVE(jobject, getDatabaseReplicationInfo, jstring database) {
  ReplicationInfo info;
  const sts_status status = with_server(env, database, kOosEndpoint, [&](rvs_connection* c) {
    return dba_replication_info(c, info);
  });
  if (rv::failed(status)) return nullptr;
  LocalStrings strings(env);
  const jstring name = strings(info.database), host = strings(info.host),
                state = strings(info.state);
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kReplicationInfo, static_cast<jint>(info.role), name, host, state,
                     static_cast<jint>(info.pending), static_cast<jboolean>(info.no_retry),
                     static_cast<jlong>(info.time),
                     static_cast<jboolean>(info.transactions_enabled != 0));
}

// The retry mode is the replicator's no-retry flag.
DBA_NATIVE(jboolean, establishDatabaseReplication, jstring database, jstring host, jstring replica,
           jboolean retry_mode) {
  const JavaString replica_host(env, host), replica_name(env, replica);
  if (!replica_name.get() || !*replica_name.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_TRUE;
  }
  const std::string partner = partner_text(replica_name, replica_host);
  with_server(env, database, kOosEndpoint, [&](rvs_connection* c) {
    return rv::rvs_mob_set_replicate_ctx(c, with_terminator(partner), 1, retry_mode ? 1 : 0);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, disestablishDatabaseReplication, jstring database, jstring host,
           jstring replica) {
  const JavaString replica_host(env, host), replica_name(env, replica);
  const std::string partner = partner_text(replica_name, replica_host);
  with_server(env, database, kOosEndpoint, [&](rvs_connection* c) {
    return rv::rvs_mob_set_replicate_ctx(c, with_terminator(partner), 0, 0);
  });
  return JNI_TRUE;
}

// -- Version collection, checkpoints and logs

DBA_NATIVE(jboolean, startDatabaseVersionsCollector, jstring database, jint level, jboolean wait) {
  constexpr uint32_t kNoTimeLimit = 0;
  with_server_operation(env, database, wait, AdmOperation::kCollect, [&](rvs_connection* c) {
    return rv::rvs_collect_versions_ctx(c, static_cast<uint32_t>(level), kNoTimeLimit);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, setDatabaseAutoCollect, jstring database, jboolean on) {
  using rv::CollectOption;
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_set_collect_option_ctx(
        c, on ? CollectOption::kAutomaticOn : CollectOption::kAutomaticOff, 0);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, setDatabaseVcRunFrequency, jstring database, jint seconds) {
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_set_collect_option_ctx(c, rv::CollectOption::kRunFrequency, seconds);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, setDatabaseClrSotRunFrequency, jstring database, jint seconds) {
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_set_collect_option_ctx(c, rv::CollectOption::kClearingFrequency, seconds);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, startDatabaseCheckpoint, jstring database, jboolean wait) {
  with_server_operation(env, database, wait, AdmOperation::kCheckpoint,
                        [](rvs_connection* c) { return rv::rvs_silo_checkpoint_ctx(c); });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, recycleDatabaseLogFile, jstring database, jboolean backup_journal) {
  using rv::LogKind;
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_new_log_file_ctx(c, backup_journal ? LogKind::kBackupJournal : LogKind::kServer);
  });
  return JNI_TRUE;
}
