// Online backup: start, write one or more files, end. README.md says why the result is consistent.

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/status.h"
#include "server/services/backup/file_work.h"

namespace rv {

// The fewest pages that a file may be limited to, unless they are all that is left.
inline constexpr uint32_t kMinBackupFilePages = 10;

// A server has one, whoever calls.
struct bkp_backup {
  explicit bkp_backup(SOMENV& env);
  ~bkp_backup();

  struct Session;

  SOMENV& env;
  std::mutex mutex;                  // one call at a time
  std::unique_ptr<Session> session;  // belongs to the work while that runs
  FileWork work;
};

// Fixes what the backup holds, and tells how many pages that is. No versions are collected until
// its end. RUR-E-BACKUPACTIVE, RUR-E-DESTROYACTIVE, and for an increment RUR-E-INVINCBACKUP without
// an earlier backup and RUR-E-NOINCBACKUP without a commit since.
sts_status bkp_start(bkp_backup& backup, bool incremental, uint32_t& pages);

// Writes up to `max_pages` more pages to a new file, and tells how many are left after that. When
// none was left no file is made. A file that fails is deleted, and its pages go into the next one.
sts_status bkp_write(bkp_backup& backup, const std::string& path, uint32_t max_pages,
                     uint32_t& pages_left, bool synchronous);

enum class BackupEnd { kComplete, kCancel };

// Only a completed backup is one that increments build on. While pages are left it can only be
// cancelled (RUR-E-BACKUPACTIVE).
sts_status bkp_end(bkp_backup& backup, BackupEnd how);

// At a start: a backup whose files end the journal without a closing line was running when the
// server last ended, and can never be completed, so its files make no backup that can be restored.
// Says so in the log and, with `record`, closes it in the journal as cancelled.
void bkp_settle_interrupted(SOMENV& env, bool record);

}  // namespace rv
