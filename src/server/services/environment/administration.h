// The environment's entry points for an operator. The somenv_ ones take sizes in pages unless they
// say otherwise, the adm_ ones in kilobytes. Failures are RUR statuses.

#pragma once

#include <cstdint>
#include <string>

#include "server/services/environment/server_environment.h"

namespace rv {

// Datafiles

inline sts_status somenv_silo_make(SOMENV& env, const std::string& path, const std::string& mirror,
                                   uint32_t pages) {
  return sm_silo_make(env.sm, {path, mirror, pages});
}
inline sts_status somenv_silo_unmake(SOMENV& env, const std::string& path) {
  return sm_silo_delete(env.sm, path);
}
inline sts_status somenv_silo_modify_size(SOMENV& env, const std::string& path, uint32_t pages) {
  return sm_silo_modify_size(env.sm, path, pages);
}
inline sts_status somenv_silo_checkpoint(SOMENV& env) { return sm_memsilo_checkpoint(env.sm); }
inline sts_status somenv_set_extend_size(SOMENV& env, uint32_t megabytes) {
  return sm_set_extend_size(env.sm, megabytes);
}

sts_status adm_silo_make(SOMENV& env, const std::string& path, const std::string& mirror,
                         uint64_t kb);
sts_status adm_silo_modify_size(SOMENV& env, const std::string& path, uint64_t kb);
void adm_set_autoextend(SOMENV& env, bool on);

// Whether no datafile has room left and none may grow.
bool somenv_db_full(const SOMENV& env);

// Memory. Growth is refused when the machine would be left too little.

// INVCACHESIZE also for a size that is not larger; NOCACHEEXTEND when it takes a restart.
sts_status somenv_extend_cache(ServerEnvironment& env, uint32_t pages);
sts_status adm_extend_cache(ServerEnvironment& env, uint64_t kb);
// 0 is no limit. INVSOTSIZE.
sts_status somenv_set_sot_size(ServerEnvironment& env, uint64_t kb);
sts_status somenv_set_sot_clear_level(ServerEnvironment& env, uint32_t percent);

// Version collection

// Starts a run. BACKUPACTIVE, DESTROYACTIVE or VCACTIVE when it cannot.
sts_status somenv_collect_versions(SOMENV& env, CollectLevel level, uint32_t max_minutes);
void adm_set_autocollect(SOMENV& env, bool on);
inline sts_status somenv_set_autovc_freq(SOMENV& env, int32_t seconds) {
  return vc_set_autocollect_freq(env.vc, seconds);
}
inline sts_status somenv_set_sot_clear_freq(SOMENV& env, int32_t seconds) {
  return vc_set_sot_clear_freq(env.vc, seconds);
}

// Backup and restore

sts_status adm_backup_start(ServerEnvironment& env, bool incremental, uint64_t& kb);
sts_status adm_backup(ServerEnvironment& env, const std::string& path, uint64_t max_kb,
                      uint64_t& kb_left, bool synchronous);
inline sts_status somenv_backup_end(ServerEnvironment& env, BackupEnd how) {
  return bkp_end(env.backup, how);
}
inline sts_status somenv_restore(ServerEnvironment& env, const std::string& path, bool synchronous,
                                 bool last) {
  return bkp_restore(env.restoration, path, synchronous, last);
}

// Transaction processing

inline constexpr uint32_t kEnterBulkLoad = 2;
inline constexpr uint32_t kLeaveBulkLoad = 3;

// VCACTIVE while versions are being collected, TMACTIVETRANS while transactions run.
sts_status somenv_tran_disable(SOMENV& env);
// Any mode but the two above enables transactions.
sts_status somenv_tran_enable(SOMENV& env, uint32_t mode);
inline sts_status somenv_tran_logging(SOMENV& env, bool on) {
  return tm_set_deadlock_logging(env.tm, on);
}

}  // namespace rv
