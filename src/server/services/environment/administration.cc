/*
 * Converts an operator's sizes from kilobytes to pages or megabytes, rounding down, and checks
 * requests before passing them to the storage, cache, version, backup and transaction modules.
 * Growing the page cache and resizing the object table share one memory check under one mutex, so
 * each is judged against the other's current size.
 */
#include "server/services/environment/administration.h"

#include <algorithm>

#include "runtime/msglog.h"
#include "runtime/sysinfo.h"

namespace rv {
namespace {

constexpr uint64_t kKilo = 1024;
// The spared tenth stops growing here: 40960 MB spares 4096, while 102400 MB spares 6144 rather
// than 10240.
constexpr uint64_t kMostMegabytesSpared = 6144;

// A size beyond any limit stays beyond it.
uint32_t saturated(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// Rounds down: with 8 KB pages, 100 KB gives 12 pages. The clamp keeps a huge size from wrapping
// to a small page count.
uint32_t pages_of(const SOMENV& env, uint64_t kb) { return saturated(kb / env.sm.options.page_kb); }

uint64_t megabytes_of(const SOMENV& env, uint64_t pages) {
  return pages * env.sm.options.page_kb / kKilo;
}

// Works in megabytes and takes the whole cache and object table as they would be after the change,
// not the growth alone. In-memory datafiles count too. With 16384 MB physical, 1638 are spared and
// the sum may reach 14746.
bool fits_in_memory(const SOMENV& env, uint32_t cache_pages, uint64_t object_table_mb) {
  const uint64_t physical = SysInfoPhysicalMemorySize();
  const uint64_t datafiles = env.sm.options.in_memory ? sm_total_size_kb(env.sm) / kKilo : 0;
  return megabytes_of(env, cache_pages) + object_table_mb + datafiles <=
         physical - std::min(physical / 10, kMostMegabytesSpared);
}

void log_change(SOMENV& env, std::string_view what) {
  msglog_putmsg(env.log, sts_format("%s at time %u for database %s", what, rur_ltime_get(env.clock),
                                    env.name));
}

}  // namespace

sts_status adm_silo_make(SOMENV& env, const std::string& path, const std::string& mirror,
                         uint64_t kb) {
  return somenv_silo_make(env, path, mirror, pages_of(env, kb));
}

sts_status adm_silo_modify_size(SOMENV& env, const std::string& path, uint64_t kb) {
  return somenv_silo_modify_size(env, path, pages_of(env, kb));
}

void adm_set_autoextend(SOMENV& env, bool on) {
  // The exchange returns the old value in one atomic step, so setting the current value again logs
  // nothing.
  if (env.sm.auto_extend.exchange(on) == on) return;
  msglog_putsts(env.log, on ? sts::rur::AUTOEXTENDENA : sts::rur::NOAUTOEXTEND,
                env.sm.extend_mb.load());
}

bool somenv_db_full(const SOMENV& env) { return !env.sm.auto_extend && sm_all_silos_full(env.sm); }

sts_status somenv_extend_cache(ServerEnvironment& env, uint32_t pages) {
  // Held from the check to the update, so that a concurrent object table resize cannot pass on the
  // same free memory.
  std::scoped_lock lock(env.memory_mutex);
  const uint32_t before = env.cache_pages;
  if (pages <= before || !fits_in_memory(env, pages, env.sot.size_mb))
    return sts::rur::INVCACHESIZE;
  if (bm_cache_extend(env.bm, pages - before) == 0) return sts::rur::NOCACHEEXTEND;
  env.cache_pages = pages;
  log_change(env, sts_format("Server page cache extended from %d MB to %d MB",
                             megabytes_of(env, before), megabytes_of(env, pages)));
  return sts::OK;
}

sts_status adm_extend_cache(ServerEnvironment& env, uint64_t kb) {
  return somenv_extend_cache(env, pages_of(env, kb));
}

sts_status somenv_set_sot_size(ServerEnvironment& env, uint64_t kb) {
  std::scoped_lock lock(env.memory_mutex);
  // Whole megabytes: 1536 KB gives 1, and 512 KB gives 0, which is refused below.
  const uint32_t megabytes = saturated(kb / kKilo);
  // Less than a megabyte must not turn into "no limit".
  if ((kb != 0 && megabytes == 0) || !fits_in_memory(env, env.cache_pages, megabytes)) {
    return sts::rur::INVSOTSIZE;
  }
  if (const sts_status status = sot_set_cache_size(env.sot, megabytes); failed(status))
    return status;
  // The same percentage is applied again after the size has changed. The mutex is still held, and
  // the function called does not take it.
  return somenv_set_sot_clear_level(env, env.sot.clear_level);
}

sts_status somenv_set_sot_clear_level(ServerEnvironment& env, uint32_t percent) {
  return sot_set_clear_level(env.sot, percent,
                             somenv_object_table_budget(env.config, env.cache_pages));
}

sts_status somenv_collect_versions(SOMENV& env, CollectLevel level, uint32_t max_minutes) {
  if (env.sm.backup_running) return sts::rur::BACKUPACTIVE;
  if (env.sm.destroy_running) return sts::rur::DESTROYACTIVE;
  return vc_collect_start(env.vc, level, max_minutes) > 0 ? sts::OK : sts::rur::VCACTIVE;
}

void adm_set_autocollect(SOMENV& env, bool on) {
  if (env.vc.auto_collect.exchange(on) == on) return;
  msglog_putsts(env.log, on ? sts::rur::AUTOVCENABLED : sts::rur::AUTOVCDISABLED);
}

sts_status adm_backup_start(ServerEnvironment& env, bool incremental, uint64_t& kb) {
  uint32_t pages = 0;
  const sts_status status = bkp_start(env.backup, incremental, pages);
  // Widened before multiplying, so that a large page count does not overflow 32 bits.
  kb = uint64_t{pages} * env.sm.options.page_kb;
  return status;
}

sts_status adm_backup(ServerEnvironment& env, const std::string& path, uint64_t max_kb,
                      uint64_t& kb_left, bool synchronous) {
  if (max_kb == 0) return sts::rur::INVBACKUPSIZE;
  uint32_t pages = 0;
  const sts_status status = bkp_write(env.backup, path, pages_of(env, max_kb), pages, synchronous);
  kb_left = uint64_t{pages} * env.sm.options.page_kb;
  return status;
}

sts_status somenv_tran_disable(SOMENV& env) {
  // Asked first, so repeating a disable succeeds even during a collection and logs nothing more.
  if (env.tm.disabled) return sts::OK;
  if (env.events.collection_active) return sts::rur::VCACTIVE;
  const sts_status status = tm_disable(env.tm);
  if (succeeded(status)) log_change(env, "Transaction processing disabled");
  return status;
}

sts_status somenv_tran_enable(SOMENV& env, uint32_t mode) {
  // The bulk load modes return before the disabled test, so they neither reach tm_enable nor log a
  // change here.
  if (mode == kEnterBulkLoad) return tm_bulk_load_on(env.tm);
  if (mode == kLeaveBulkLoad) return tm_bulk_load_off(env.tm);
  if (!env.tm.disabled) return sts::OK;
  const sts_status status = tm_enable(env.tm);
  if (succeeded(status)) log_change(env, "Transaction processing enabled");
  return status;
}

}  // namespace rv
