// Restoring a backup into datafiles that have just been created, file by file.

#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "runtime/status.h"
#include "server/services/backup/file_work.h"

namespace rv {

// What has been restored so far. It is not stored: all the files go into one run of the server.
struct bkp_restoration {
  explicit bkp_restoration(SOMENV& env);
  ~bkp_restoration();

  struct Progress;

  SOMENV& env;
  std::mutex mutex;                    // one call at a time
  std::unique_ptr<Progress> progress;  // belongs to the work while that runs
  FileWork work;
};

// Takes the files of a full backup in their order, and then those of each increment
// (RUR-E-INVALIDRESTORE). A file that fails can be given again. After the last file of any of these
// backups the datafiles can be started, and until then they cannot: a file that is to be the
// `last` restored is refused unless it is the last of its backup (RUR-E-NOTLASTBACKUP). The
// environment must have been pre-initialised, and must not run transactions.
sts_status bkp_restore(bkp_restoration& restoration, const std::string& path, bool synchronous,
                       bool last = false);

}  // namespace rv
