// The environment as a server has it: the storage engine, made from the database's configuration,
// and what the surfaces add to it.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/config.h"
#include "server/objman/environment.h"
#include "server/services/backup/backup.h"
#include "server/services/backup/restore.h"
#include "server/services/environment/user_table.h"
#include "server/services/replication/replicator.h"
#include "server/storage/before_images.h"

namespace rv {

// Bits of DBG_FLAGS.
// For tests of recovery: a master ends as in a crash just before, or just after, its replica
// commits a transaction.
inline constexpr uint32_t kDebugCrashBeforeReplicaCommit = 0x10000;
inline constexpr uint32_t kDebugCrashAfterReplicaCommit = 0x20000;
inline constexpr uint32_t kDebugNearIdLimits = 0x40000;
inline constexpr uint32_t kDebugIgnoreUsers = 0x80000;

struct ServerEnvironment : SOMENV {
  ServerEnvironment(cfg_table configuration, const somenv_options& options, msglog* log);

  const cfg_table config;  // as it was at the start

  const bool access_control;
  const uint32_t sql_degree;
  const uint32_t sql_thread_pool;
  const uint32_t check_degree;
  const uint32_t backup_journal_files;

  UserTable users;  // empty without access control

  bkp_backup backup{*this};
  bkp_restoration restoration{*this};

  std::atomic<uint32_t> cache_pages;
  std::mutex memory_mutex;  // one change of a cache's size at a time

  // Last, so that it ends before what it uses.
  std::unique_ptr<Replicator> replicator = std::make_unique<Replicator>(*this);
};

// Makes the environment and logs its settings. No file is touched.
// With `salvage`, a restart gives up the pages that it cannot mend instead of failing, and the
// datafiles are reached through `salvage`: one that keeps what a repair writes over, or one that
// holds back what a check writes.
std::unique_ptr<ServerEnvironment> somenv_create(cfg_table configuration, msglog* log,
                                                 RassFileSystem* salvage = nullptr);

// Puts back what a repair that was interrupted had written to the datafiles, logging each file,
// before anything else opens them.
sts_status somenv_undo_unfinished_repair(const cfg_table& configuration, msglog* log);

// Opens and recovers an existing database. RUR-F-INVSERVERSTATE when it was only pre-initialised.
sts_status somenv_load(ServerEnvironment& env);

// Tries every datafile, and returns the first failure.
sts_status somenv_delete_files(ServerEnvironment& env);
sts_status somenv_create_files(ServerEnvironment& env);

// The last steps of making a database, in this order; the first is part of a transaction.
void somenv_users_create(ServerEnvironment& env, rur_task& task, const std::string& administrator);
void somenv_test_ltime_setup(ServerEnvironment& env);
void somenv_init_surrogates(ServerEnvironment& env);

// The last step of a restart. RUR-F-ALREADYSECURED when there are users but no access control.
sts_status somenv_users_load(ServerEnvironment& env, rur_task& task,
                             const std::string& administrator);

// Waits for the operations that run in the background and closes the database. No task may run.
void somenv_shutdown(ServerEnvironment& env);

// The megabytes that the object table may grow to before old versions have to go: most of the
// machine's memory, less the page cache and any datafiles that are held in memory.
uint64_t somenv_object_table_budget(const cfg_table& config, uint32_t cache_pages);

}  // namespace rv
