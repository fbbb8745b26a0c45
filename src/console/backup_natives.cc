// The natives that back a running server up into files on its host, restore a pre-initialized one
// from them, and list the backups that its journal records.

#include <limits>
#include <vector>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/backup_files.h"
#include "console/database_files.h"
#include "console/frame.h"
#include "console/server_call.h"
#include "rpc/calls/operator.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/names.h"

namespace rv::console {
namespace {

constexpr uint32_t kDefaultPageKb = 8;
constexpr size_t kMaxJavaInt = std::numeric_limits<jint>::max();

jint java_kb(uint64_t kb) { return static_cast<jint>(std::min<uint64_t>(kb, kMaxJavaInt)); }

uint64_t configured_page_kb(const std::string& database) {
  cfg_table config;
  if (failed(cfg_read_config_file(config, database))) return kDefaultPageKb;
  const int64_t page_kb = cfg_get_config_ivalue(config, "PAGESIZ");
  return page_kb > 0 ? static_cast<uint64_t>(page_kb) : kDefaultPageKb;
}

// Each entry of the journal as the server reads it, until RVS-W-ENDOFSTREAM or a failure.
sts_status enumerate_journal(rvs_connection* server, uint32_t version,
                             const std::function<void(JournalEntry&&)>& take) {
  uint32_t stream = 0;
  if (const sts_status started = rvs_backup_silo_enum_start_ctx(server, &stream); failed(started)) {
    return started;
  }
  char room[kMaxJournalMessage + 1];
  sts_status status;
  for (;;) {
    OutBuffer<char> text(room);
    JournalEntry entry;
    uint32_t kb = 0;
    status = rvs_backup_silo_enum_ctx(server, stream, version, text, &kb, &entry.first, &entry.last,
                                      &entry.stamp);
    if (failed(status)) break;
    entry.message.assign(room, text.size());
    entry.size_kb = kb;
    take(std::move(entry));
  }
  if (status == sts::rvs::DISCONNECT) return status;
  rvs_backup_silo_enum_end_ctx(server, stream);
  return status == sts::rvs::ENDOFSTREAM ? sts::OK : status;
}

// The files of the backups in the journal; the entries that close a backup are not counted.
uint32_t dba_count_backup_slices(rvs_connection* server, uint32_t version) {
  uint32_t count = 0;
  enumerate_journal(server, version, [&](JournalEntry&& entry) {
    if (entry.message != kIncrementalBackupEntry && entry.message != kFullBackupEntry &&
        entry.message != kCancelledBackupEntry) {
      ++count;
    }
  });
  return count;
}

sts_status start_backup(rvs_connection* server, bool incremental, uint64_t& kb) {
  if (incremental) {
    const sts_status status = rvs_backup_start_ctx(server, BackupKind::kIncremental, &kb);
    // Nothing has changed since the last backup: there is nothing to do.
    if (succeeded(status) || status == sts::rvs::NOINCBACKUP) return status;
  }
  return rvs_backup_start_ctx(server, BackupKind::kFull, &kb);
}

// Writes the slices into numbered files of `directory`, passing over the numbers whose file
// exists, and completes the backup; one that failed on the way is cancelled, so that no partial
// backup is journalled as the base of the next increment.
sts_status write_slices(rvs_connection* server, const std::string& database, bool incremental,
                        uint32_t slices, const std::string& directory, bool quiet) {
  uint64_t kb = 0;
  const sts_status started = start_backup(server, incremental, kb);
  if (started == sts::rvs::NOINCBACKUP) return sts::OK;
  if (failed(started)) return started;

  const uint64_t slice_kb = dba_slice_kb(kb, slices, configured_page_kb(database));
  sts_status status = sts::OK;
  uint64_t left_kb = 1;
  for (uint32_t number = dba_count_backup_slices(server, 0) + 1; left_kb > 0; ++number) {
    const std::string path = sts_format("%s/%s_%d.bkp", directory, database, number);
    if (ft_filexists(path)) continue;
    status = rvs_backup_ctx(server, path, slice_kb, &left_kb, !quiet);
    if (failed(status)) break;
  }
  if (status == sts::rvs::DISCONNECT) return status;
  const sts_status ended = rvs_backup_end_ctx(server, failed(status) ? 1 : 0);
  const sts_status waited = rvs_wait_for_adm_operation_ctx(server, AdmOperation::kBackup);
  if (failed(status)) return status;
  return failed(ended) ? ended : waited;
}

jobject new_slice_info(JNIEnv* env, const JournalEntry& entry) {
  LocalStrings strings(env);
  const jstring message = strings(entry.message);
  const jstring stamp = strings(rvs_time_ascii(rvs_utc_to_local(entry.stamp), "%Y-%m-%D %H:%M:%S"));
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kSliceInfo, message, java_kb(entry.size_kb),
                     static_cast<jlong>(entry.first), static_cast<jlong>(entry.last), stamp);
}

jobjectArray slice_array(JNIEnv* env, const std::vector<JournalEntry>& entries) {
  return object_array(env, Bound::kSliceInfo, entries,
                      [&](const JournalEntry& entry) { return new_slice_info(env, entry); });
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;
using rv::rvs_connection;
using rv::sts_status;
namespace sts = rv::sts;

DBA_NATIVE(jboolean, isFirstDatabaseBackup, jstring database) {
  const JavaString name(env, database);
  rv::ConnectionPtr connection;
  if (rv::failed(dba_connect_endpoint(connection, name.get(), kOperEndpoint))) return JNI_FALSE;
  uint64_t kb = 0;
  if (rv::failed(rv::rvs_backup_start_ctx(connection.get(), rv::BackupKind::kIncremental, &kb))) {
    // The backup that runs may be another client's.
    return JNI_FALSE;
  }
  rv::rvs_backup_end_ctx(connection.get(), 1);
  return JNI_TRUE;
}

DBA_NATIVE(jint, startDatabaseBackup, jstring database, jboolean incremental) {
  uint64_t kb = 0;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_backup_start_ctx(
        c, incremental ? rv::BackupKind::kIncremental : rv::BackupKind::kFull, &kb);
  });
  return rv::succeeded(status) ? java_kb(kb) : 0;
}

DBA_NATIVE(jint, backupDatabaseSlice, jstring database, jstring file, jint max_size,
           jboolean report) {
  const JavaString name(env, database), given(env, file);
  const std::optional<std::string> path = dba_server_path(env, name.get(), given.get());
  if (!path) return 0;
  uint64_t left_kb = 0;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_backup_ctx(c, *path, static_cast<uint64_t>(static_cast<uint32_t>(max_size)),
                              &left_kb, report);
  });
  return rv::succeeded(status) ? java_kb(left_kb) : 0;
}

DBA_NATIVE(jboolean, endDatabaseBackup, jstring database, jboolean cancel) {
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    const sts_status ended = rv::rvs_backup_end_ctx(c, cancel ? 1 : 0);
    if (rv::failed(ended) || cancel) return ended;
    return rv::rvs_wait_for_adm_operation_ctx(c, rv::AdmOperation::kBackup);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, runDatabaseBackup, jstring database, jboolean incremental, jint slices,
           jstring directory, jboolean quiet) {
  const JavaString name(env, database), place(env, directory);
  rv::DatabaseAddress address;
  sts_status status = dba_check_qualified_name(name.get(), address);
  if (rv::succeeded(status)) status = dba_check_database_name(address.database.c_str());
  if (rv::succeeded(status) && !place.get()) status = sts::ss::INSFARG;
  if (rv::failed(status)) {
    dba_throw_status(env, status);
    return JNI_TRUE;
  }
  const std::optional<std::string> whole = dba_server_path(env, name.get(), place.get());
  if (!whole) return JNI_TRUE;
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return write_slices(c, rv::cfg_stored_database_name(address.database), incremental,
                        static_cast<uint32_t>(std::max(slices, 0)), *whole, quiet);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, restoreDatabase, jstring database, jstring file, jboolean shutdown) {
  const JavaString name(env, database), given(env, file);
  const std::optional<std::string> path = dba_server_path(env, name.get(), given.get());
  if (!path) return JNI_TRUE;
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_restore_ctx(c, *path, 1, shutdown ? 1 : 0);
  });
  return JNI_TRUE;
}

DBA_NATIVE(jobjectArray, getDatabaseBackupSliceList, jstring database, jint version) {
  std::vector<JournalEntry> entries;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return enumerate_journal(c, static_cast<uint32_t>(std::max(version, 0)),
                             [&](JournalEntry&& entry) { entries.push_back(std::move(entry)); });
  });
  return rv::succeeded(status) ? slice_array(env, entries) : nullptr;
}

DBA_NATIVE(jobjectArray, getBjlBackupSliceList, jstring database, jint version) {
  const JavaString name(env, database);
  sts_status status = dba_check_database_name(name.get());
  std::vector<JournalEntry> entries;
  if (rv::succeeded(status)) {
    status = dba_read_backup_journal(rv::cfg_stored_database_name(name.get()),
                                     static_cast<uint32_t>(std::max(version, 0)), entries);
  }
  if (status == sts::adm::NOFILE || (rv::succeeded(status) && entries.empty())) return nullptr;
  if (rv::failed(status)) {
    dba_throw_status(env, status);
    return nullptr;
  }
  return slice_array(env, entries);
}
