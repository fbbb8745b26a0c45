// The calls of the operator surface, "rvsoper". The monitor surface has them too.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "rpc/call.h"
#include "rpc/name_field.h"
#include "rpc/server_state.h"
#include "runtime/ids.h"
#include "runtime/text.h"
#include "runtime/time.h"

namespace rv {

using PathField = TextField<256>;

// Version collection

inline constexpr uint32_t kMaxCollectLevel = 2;

enum class CollectOption : uint32_t {
  kAutomaticOn = 1,
  kAutomaticOff = 2,
  kRunFrequency = 3,       // seconds
  kClearingFrequency = 4,  // of the object table, seconds
  kClearingLevel = 5,      // percent; 0 is automatic
};

// `max_minutes` 0 is no limit.
RV_RPC_CALL(rvs_collect_versions, kAdminister, uint32_t level, uint32_t max_minutes);
RV_RPC_CALL(rvs_max_collect_time, kAdminister, Out<ltime> horizon);
RV_RPC_CALL(rvs_set_collect_option, kAdminister, CollectOption option, int32_t value);

// Datafiles. Sizes are in KB.

struct SILO_INFO_RECORD {
  uint32_t number;
  PathField path;
  PathField mirror_path;
  uint32_t state;
  uint32_t mirror_state;  // 0 without a mirror
  uint32_t unused;
  uint64_t size_kb;
  uint64_t used_kb;
  uint64_t high_water_kb;
  uint32_t collecting;  // the rest is 0 unless its versions are being collected
  uint32_t collect_level;
  uint64_t pages_scanned;
  uint64_t pages_to_scan;
};
static_assert(sizeof(SILO_INFO_RECORD) == 576);

enum class SiloOption : uint32_t { kAutoExtendOn = 1, kAutoExtendOff = 2, kExtendMegabytes = 3 };

RV_RPC_CALL(rvs_silo_make, kAdminister, std::string_view path, std::string_view mirror_path,
            uint64_t size_kb);
RV_RPC_CALL(rvs_silo_unmake, kAdminister, std::string_view path);
RV_RPC_CALL(rvs_silo_modify_size, kAdminister, std::string_view path, uint64_t size_kb);
// Steps from datafile `number` to the next, and with `is_mirror` through the mirrors as well.
// `number` is 0 before the first and after the last.
RV_RPC_CALL(rvs_silo_enum, kRead, InOut<uint32_t> number, InOut<uint32_t> is_mirror,
            Out<PathField> path, Out<uint64_t> size_kb, Out<uint64_t> used_kb);
// `count` is the number of records filled; with a null buffer, the number of datafiles.
RV_RPC_CALL(rvs_silo_info_enum, kRead, OutBuffer<SILO_INFO_RECORD>& records, Out<uint32_t> count);
RV_RPC_CALL(rvs_set_silo_option, kAdminister, SiloOption option, uint32_t value);
RV_RPC_CALL(rvs_silo_checkpoint, kAdminister);

// Backup and restore. Paths are the server's, and sizes are in KB.

enum class BackupKind : uint32_t { kFull = 100, kIncremental = 101 };  // any other value is full

// The texts of the journal entries that close a backup. Any other is the path of one of its files.
inline constexpr std::string_view kFullBackupEntry = "Full";
inline constexpr std::string_view kIncrementalBackupEntry = "Incremental";
inline constexpr std::string_view kCancelledBackupEntry = "Cancelled";

// A backup outlives the connection that started it.
RV_RPC_CALL(rvs_backup_start, kAdminister, BackupKind kind, Out<uint64_t> size_kb);
// Writes the next file. Without `synchronous` its outcome is that of AdmOperation::kBackup.
RV_RPC_CALL(rvs_backup, kAdminister, std::string_view path, uint64_t max_kb, Out<uint64_t> left_kb,
            uint32_t synchronous);
// Unless it cancels, RVS-E-BACKUPACTIVE while there is more to write.
RV_RPC_CALL(rvs_backup_end, kAdminister, uint32_t cancel);
// Reads the next file into a pre-initialised server.
RV_RPC_CALL(rvs_restore, kAdminister, std::string_view path, uint32_t synchronous,
            uint32_t shut_down);

// The entries of the backup journal, until RVS-W-ENDOFSTREAM. `version` 0 is the present journal
// and n the n-th older one. The text comes without a terminator, and leaves room for one.
RV_RPC_CALL(rvs_backup_silo_enum_start, kAdminister, Out<uint32_t> stream);
RV_RPC_CALL(rvs_backup_silo_enum_end, kAdminister, uint32_t stream);
RV_RPC_CALL(rvs_backup_silo_enum, kAdminister, uint32_t stream, uint32_t version,
            OutBuffer<char>& text, Out<uint32_t> size_kb, Out<ltime> first, Out<ltime> last,
            Out<rvs_timestamp> date);
RV_RPC_CALL(rvs_backup_file_enum, kAdminister, uint32_t stream, OutBuffer<char>& text,
            Out<ltime> first, Out<ltime> last, Out<rvs_timestamp> date);

// The server

struct SERVER_INFO_RECORD {
  std::array<uint8_t, 4> datafile_version;
  std::array<uint8_t, 4> server_version;
  rvs_timestamp start_time;
  ltime current_time;
  uint32_t is_replica;
  uint32_t transactions_enabled;
  uint32_t collection_active;
  uint32_t access_control;
  ltime last_backup_time;
  rvs_timestamp last_backup_date;  // zero when there was none
  uint32_t auto_collect;
  uint32_t collect_seconds;
  uint32_t clearing_seconds;
  uint32_t clearing_level;
  // Of the object table: what it takes, where clearing begins, and what it may take.
  std::array<uint32_t, 3> clearing_megabytes;
  ltime collected_time;
  rvs_timestamp collection_date;  // zero when there was none
  uint32_t collection_count;
  uint32_t page_kb;
  uint32_t cache_pages;
  uint32_t object_table_mb;  // 0 is no limit
  uint32_t in_memory;
  uint32_t direct_io;
  uint32_t full_init;
  uint32_t initial_mb;
  uint32_t auto_extend;
  uint32_t extend_mb;
  std::array<uint32_t, 4> surrogates;  // internal, attribute, relationship, transaction
};
static_assert(sizeof(SERVER_INFO_RECORD) == 144);

enum class LogKind : uint32_t { kServer = 1, kBackupJournal = 2 };
enum class CacheKind : uint32_t { kPages = 1, kObjectTable = 2 };

enum class AdmOperation : uint32_t {
  kCollect = 1,
  kSiloCreate = 2,
  kSiloDestroy = 4,
  kSiloModify = 8,
  kBackup = 16,
  kRestore = 32,
  kCheckpoint = 64,
};

// `mode` is a ShutdownMode, or 0 for graceful, perhaps with kShutdownWaitBit.
RV_RPC_CALL(rvs_shutdown, kAdminister, uint32_t mode);
// 0 disables transactions; 2 enters bulk load and 3 leaves it; anything else enables them.
RV_RPC_CALL(rvs_tran_enable, kAdminister, uint32_t mode);
RV_RPC_CALL(rvs_tran_logging, kAdminister, uint32_t on);
RV_RPC_CALL(rvs_new_log_file, kAdminister, LogKind log);
// RVS-S-ADMOPNOTACTIVE when there was nothing to wait for; the operation's failure, if it failed.
RV_RPC_CALL(rvs_wait_for_adm_operation, kAdminister, AdmOperation operation);
RV_RPC_CALL(rvs_get_server_info, kRead, Out<SERVER_INFO_RECORD> info, Out<uint32_t> count);
RV_RPC_CALL(rvs_extend_cache, kAdminister, CacheKind cache, uint64_t size_kb);

// Connections

struct CONN_RECORD {
  uint32_t number;
  TextField<64> host;
  NameField user;
  uint32_t process_id;
  uint32_t calls;
  NameField function;
  rvs_timestamp created;
  rvs_timestamp last_call;
  uint32_t message_size;
  uint32_t connect_mode;
  tid_t tid;
  tid_t awaited_tid;
};
static_assert(sizeof(CONN_RECORD) == 172);

struct CONN_COUNTERS {
  uint32_t open;
  uint32_t logins;
  uint32_t logouts;
  uint32_t tokens_acquired;  // one for each link accepted
  uint32_t tokens_released;
};

// Whether the connection has the selector's number, host, user, process and transaction; a field
// of the selector that is 0 or empty matches any. Names are compared without regard to case.
inline bool conn_selects(const CONN_RECORD& selector, const CONN_RECORD& record) {
  const auto number_fits = [](uint32_t wanted, uint32_t actual) {
    return wanted == 0 || wanted == actual;
  };
  const auto name_fits = [](std::string_view wanted, std::string_view actual) {
    return wanted.empty() || equal_ignoring_case(wanted, actual);
  };
  return number_fits(selector.number, record.number) &&
         name_fits(selector.host.view(), record.host.view()) &&
         name_fits(selector.user.view(), record.user.view()) &&
         number_fits(selector.process_id, record.process_id) &&
         number_fits(selector.tid, record.tid);
}

// `count` is the number of records filled; with a null buffer, the number of connections.
RV_RPC_CALL(rvs_conn_enum, kAdminister, OutBuffer<CONN_RECORD>& records, Out<uint32_t> count);
// Kills one other connection that the selector selects. One whose commit waits for the replica
// cannot end before the replica answers, and is passed over: RVS-E-COMMITWAITSREPLICA when only
// such ones are selected.
RV_RPC_CALL(rvs_conn_kill, kAdminister, const CONN_RECORD* selector);
RV_RPC_CALL(rvs_conn_info, kAdminister, Out<CONN_COUNTERS> counters, Out<uint32_t> count);

}  // namespace rv
