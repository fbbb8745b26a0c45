/*
 * Turns a database's configuration into engine options, builds the environment from them, and
 * takes it through creation or restart to its close. The configuration is read through small
 * helpers into one options structure, which is logged and then handed to the engine. A new
 * database gets its files, users and first identifiers in separate steps, while a restart recovers
 * the same list of datafiles and then loads the users. The debug flags in the environment change
 * some of these steps for tests.
 */
#include "server/services/environment/server_environment.h"

#include <fmt/core.h>

#include <algorithm>

#include "runtime/msglog.h"
#include "runtime/sysinfo.h"
#include "server/objman/snapshots.h"
#include "server/objman/task.h"
#include "server/services/environment/internal_transaction.h"
#include "server/store/trees/dictionary.h"

namespace rv {
namespace {

constexpr std::array<uint8_t, 4> kServerVersion = {9, 1, 11, 0};
constexpr uint32_t kKilo = 1024;
constexpr uint32_t kMinDirectIoPageKb = 4;
constexpr uint32_t kBudgetPercent = 80;

constexpr oid_t kLastReservedOid = 4096;
constexpr uint32_t kNearIdLimit = 0xFB000000;
constexpr ltime kNearTimeLimit = 0xFAFFFFF6;

uint32_t setting(const cfg_table& config, std::string_view key) {
  return static_cast<uint32_t>(cfg_get_config_ivalue(config, key));
}
// The key must be one that has a lower bound, since the result is dereferenced without a test; the
// same goes for the upper bound in maximum().
uint32_t minimum(std::string_view key) { return static_cast<uint32_t>(*cfg_get_min_ivalue(key)); }
uint32_t maximum(std::string_view key) { return static_cast<uint32_t>(*cfg_get_max_ivalue(key)); }

vc_interval interval(const cfg_table& config, std::string_view key) {
  return {static_cast<int32_t>(setting(config, key)), static_cast<int32_t>(minimum(key)),
          static_cast<int32_t>(maximum(key))};
}

uint32_t processors() { return static_cast<uint32_t>(SysInfoCPUCoreCount()); }

std::vector<sm_silo_spec> datafiles(const cfg_table& config) {
  std::vector<sm_silo_spec> specs;
  for (const cfg_silo& line : config.silos) {
    // The configuration gives kilobytes and the storage engine wants whole pages, so a remainder
    // is dropped: 102410 KB in 16 KB pages gives 6400. The quotient is capped while still 64 bits
    // wide, because the cast below would otherwise wrap a huge size to a small one.
    const uint64_t pages =
        std::min<uint64_t>(line.size_kb / setting(config, "PAGESIZ"), UINT32_MAX);
    specs.push_back({line.path, line.mirror_path, static_cast<uint32_t>(pages), line.step});
  }
  return specs;
}

sm_options storage_options(const cfg_table& config) {
  sm_options options;
  options.database = cfg_get_config_svalue(config, "NAME");
  options.version = kServerVersion;
  options.page_kb = setting(config, "PAGESIZ");
  options.initial_mb = setting(config, "DATINITSIZ");
  options.extend_mb = setting(config, "DATEXTENDSIZ");
  options.min_extend_mb = minimum("DATEXTENDSIZ");
  options.max_extend_mb = maximum("DATEXTENDSIZ");
  options.auto_extend = setting(config, "AUTOEXTEND") != 0;
  options.full_init = setting(config, "DATFULLINIT") != 0;
  options.in_memory = setting(config, "DATINMEMORY") != 0;
  // Direct I/O needs pages of at least 4 KB. With 2 KB pages it stays off even when asked for, and
  // log_settings() reports that by comparing the setting with this result.
  options.direct_io = setting(config, "DATIODIRECT") != 0 && options.page_kb >= kMinDirectIoPageKb;
  options.prefetchers = setting(config, "PREFETCHERS") != 0;
  sm_use_configuration_file(options);
  return options;
}

// Limits travel with the values they bound, so the engine need not look up the configuration for
// them. The cache size is read once because the object table's budget depends on it too.
somenv_options engine_options(const cfg_table& config) {
  const uint32_t cache_pages = setting(config, "CACHESIZ");
  return {.storage = storage_options(config),
          .cache_pages = cache_pages,
          .object_table = {.size_mb = setting(config, "OBJTABLESIZ"),
                           .min_size_mb = minimum("OBJTABLESIZ"),
                           .max_size_mb = maximum("OBJTABLESIZ"),
                           .clear_level = setting(config, "OBJTABCLRLEVEL"),
                           .min_clear_level = minimum("OBJTABCLRLEVEL"),
                           .max_clear_level = maximum("OBJTABCLRLEVEL"),
                           .budget_mb = somenv_object_table_budget(config, cache_pages)},
          .collection = {.min_page_fill = cfg_get_config_rvalue(config, "MINPAGEFILL"),
                         .auto_collect = setting(config, "AUTOCOLLECT") != 0,
                         .run_interval = interval(config, "AUTOCOLLECTFREQ"),
                         .clearing_interval = interval(config, "OBJTABCLRFREQ")},
          .pin_list_size = setting(config, "PINLISTSIZ"),
          .debug_flags = setting(config, "DBG_FLAGS")};
}

void log_settings(msglog* log, const cfg_table& config, const somenv_options& options) {
  using namespace sts;
  const sm_options& storage = options.storage;
  msglog_putsts(log, storage.in_memory                    ? rur::INMEMORYSRVR
                     : setting(config, "NFSDEVICES") != 0 ? rur::DATNFSENABLED
                                                          : rur::DATNFSDISABLED);
  // True only when direct I/O was asked for and storage_options() turned it down for the page
  // size.
  if (setting(config, "DATIODIRECT") != 0 && !storage.direct_io) {
    msglog_putsts(log, rur::DATIODINVPGSIZ, storage.page_kb, kMinDirectIoPageKb);
  }
  msglog_putsts(log, storage.direct_io ? rur::DATIODENABLED : rur::DATIODDISABLED);
  // Pages divided by 1024 twice, times kilobytes per page, gives gigabytes: each 1048576 pages of
  // 16 KB make 16 GB. Dividing first keeps the product small.
  msglog_putsts(log, rur::DATCFGMAX, kMaxSilos, storage.page_kb * (kMaxSiloPages / kKilo / kKilo));
  msglog_putsts(log, storage.auto_extend ? rur::AUTOEXTENDENA : rur::NOAUTOEXTEND,
                storage.extend_mb);

  const vc_options& collection = options.collection;
  msglog_putsts(log, collection.auto_collect ? rur::AUTOVCENABLED : rur::AUTOVCDISABLED);
  if (collection.auto_collect) {
    msglog_putsts(log, rur::AUTOVCRUNFREQ, collection.run_interval.seconds);
    msglog_putsts(log, rur::CLRSOTRUNFREQ, collection.clearing_interval.seconds);
  }
  const sot_limits& table = options.object_table;
  if (table.size_mb > 0) msglog_putsts(log, rur::INITSOTSIZ, table.size_mb);
  if (table.clear_level > 0) msglog_putsts(log, rur::CLRSOTRUNLEVEL, table.clear_level);

  msglog_putsts(log, rur::SRVRPAGESIZ, storage.page_kb);
  // Widened before multiplying, since pages times kilobytes can pass 32 bits. For example, 100000
  // pages of 16 KB are logged as 1562 MB.
  msglog_putsts(log, rur::INITCACHESIZ, uint64_t{options.cache_pages} * storage.page_kb / kKilo);
  msglog_putsts(log, rur::ENVOBJSIZ, 8 * sizeof(oid_t));
  // What a page has left for entries once its header is taken off; the longest keys follow from
  // it.
  const uint32_t page_bytes = storage.page_kb * kKilo - sizeof(PAGE_HEADER);
  msglog_putsts(log, mir::IDXKEYSIZ, mir_idx_max_keysize(page_bytes));
  msglog_putsts(log, mir::DICTKEYSIZ, mir_dict_max_keysize(page_bytes));
}

void log_counters(ServerEnvironment& env) {
  const auto hex = [](uint32_t value) { return fmt::format("{:x}", value); };
  const tid_t tid = env.ids.tid;
  const oid_t attributes = env.ids.last_oid(ObjectSpace::kAttributes);
  const oid_t relationships = env.ids.last_oid(ObjectSpace::kRelationships);
  const oid_t general = env.ids.last_oid(ObjectSpace::kGeneral);
  msglog_putsts(env.log, sts::rur::ENVLOADCOMPL, std::to_string(rur_ltime_get(env.clock)),
                std::to_string(tid), hex(attributes), hex(relationships), hex(general));
  // One warning covers all four counters, as the highest decides. A counter that stands exactly at
  // the limit does not warn yet.
  if (const uint32_t highest = std::max({tid, attributes, relationships, general});
      highest > kNearIdLimit) {
    msglog_putsts(env.log, sts::rur::SURROGTOOCLOSE, hex(highest), hex(kLargestId));
  }
}

// Zero asks for all processors, and a larger request is cut to what the machine has: on 8
// processors, 0 and 64 both give 8, and 3 stays 3.
uint32_t degree_of_check(const cfg_table& config) {
  const uint32_t asked = setting(config, "FIXCHKDOP");
  return asked == 0 ? processors() : std::min(asked, processors());
}

}  // namespace

// The parameter is moved into config, so the initializers after it must read the member and not
// the parameter. That works because config is declared before the members that use it. Unlike in
// degree_of_check(), a zero for the SQL limits stays zero. The thread pool may reach twice the
// processor count, so 100 on 8 processors becomes 16.
ServerEnvironment::ServerEnvironment(cfg_table configuration, const somenv_options& options,
                                     msglog* log)
    : SOMENV(options, log),
      config(std::move(configuration)),
      access_control(setting(config, "SECURITY") != 0),
      sql_degree(std::min(setting(config, "MAXSQLDOP"), processors())),
      sql_thread_pool(std::min(setting(config, "MAXSQLTHRDPOOL"), 2 * processors())),
      check_degree(degree_of_check(config)),
      backup_journal_files(setting(config, "MAXBKPLOGFILES")),
      cache_pages(options.cache_pages) {}

std::unique_ptr<ServerEnvironment> somenv_create(cfg_table configuration, msglog* log,
                                                 RassFileSystem* salvage) {
  // The options and the log both need the configuration, so they come before it is moved into the
  // environment.
  somenv_options options = engine_options(configuration);
  options.storage.salvage = salvage != nullptr;
  if (salvage) options.storage.files = salvage;
  log_settings(log, configuration, options);
  auto env = std::make_unique<ServerEnvironment>(std::move(configuration), options, log);
  rur_task_synch_make(*env);
  return env;
}

sts_status somenv_undo_unfinished_repair(const cfg_table& configuration, msglog* log) {
  const std::string database = cfg_get_config_svalue(configuration, "NAME");
  for (const sm_silo_spec& spec : datafiles(configuration)) {
    // A datafile and its mirror are put back separately, and a datafile without a mirror has an
    // empty second location. The first failure ends the work, leaving the files already put back
    // as they are.
    for (const std::string& location : {spec.location, spec.mirror_location}) {
      if (location.empty()) continue;
      const std::string path = rur_datafile_path(database, location);
      bool undone = false;
      if (const sts_status status = sm_undo_before_images(path, database, undone); failed(status)) {
        return status;
      }
      if (undone) {
        msglog_putmsg(log, sts_format("The datafile at %s is put back as it was before a repair "
                                      "that did not finish",
                                      path));
      }
    }
  }
  return sts::OK;
}

uint64_t somenv_object_table_budget(const cfg_table& config, uint32_t cache_pages) {
  // Counted in kilobytes and compared in megabytes. A mirrored datafile held in memory counts
  // twice.
  uint64_t taken_kb = uint64_t{cache_pages} * setting(config, "PAGESIZ");
  if (setting(config, "DATINMEMORY") != 0) {
    for (const cfg_silo& line : config.silos)
      taken_kb += line.size_kb * (line.mirror_path.empty() ? 1 : 2);
  }
  const uint64_t available = SysInfoPhysicalMemorySize() * kBudgetPercent / 100;
  // Taking away no more than there is keeps the unsigned result from wrapping, so an overcommitted
  // machine gets a budget of 0. With 16384 MB of memory, 80 percent is 13107 MB; a cache of 65536
  // pages of 16 KB takes 1024 MB and leaves 12083 MB.
  return available - std::min(available, taken_kb / kKilo);
}

sts_status somenv_load(ServerEnvironment& env) {
  if (const sts_status status = somenv_recover(env, datafiles(env.config)); failed(status)) {
    return status;
  }
  // With replication established, resolving is only marked as pending here; otherwise the
  // transactions that were kept are logged.
  if (env.replication.established) {
    env.replication.resolve_pending = true;
  } else {
    if (env.replication.replica) {
      msglog_putmsg(env.log,
                    "Replication enabled with master database " + env.replication.partner());
    }
    repl_log_kept_transactions(env, env.replication.replica ? "" : env.replication.partner());
  }
  // somenv_init_surrogates() raises this counter above zero as a database is made, so zero means
  // that step has not been done.
  if (env.ids.last_oid(ObjectSpace::kGeneral) == 0) return sts::rur::INVSERVERSTATE;
  log_counters(env);
  return sts::OK;
}

sts_status somenv_delete_files(ServerEnvironment& env) {
  return sm_delete_silo_files(env.sm, datafiles(env.config));
}

sts_status somenv_create_files(ServerEnvironment& env) {
  return sm_create_silos(env.sm, datafiles(env.config));
}

void somenv_users_create(ServerEnvironment& env, rur_task& task, const std::string& administrator) {
  vc_init_db(task);
  if (env.access_control) {
    // Runs in the caller's transaction, which the caller must commit; somenv_users_load() opens
    // its own.
    env.users.ensure_administrator(task, administrator);
  } else {
    msglog_putsts(env.log, sts::rur::SECDISABLED);
  }
}

sts_status somenv_users_load(ServerEnvironment& env, rur_task& task,
                             const std::string& administrator) {
  vc_load(task);
  env.users.load(task);
  if (!env.access_control) {
    // Starting without access control would open a database that has users to everyone, so it is
    // refused unless the debug flag overrides it.
    if (!env.users.list().empty() && (env.events.debug_flags & kDebugIgnoreUsers) == 0) {
      return sts::rur::ALREADYSECURED;
    }
    msglog_putsts(env.log, sts::rur::SECDISABLED);
  } else if (env.users.privileges(administrator) != RpcAccess::kAdminister) {
    InternalTransaction transaction(task, kInternalPriority);
    env.users.ensure_administrator(task, administrator);
    transaction.commit();
  }
  return sts::OK;
}

void somenv_test_ltime_setup(ServerEnvironment& env) {
  if ((env.events.debug_flags & kDebugNearIdLimits) == 0) return;
  rur_sid_raise(env.ids, kNearIdLimit);
  // The transaction manager is disabled while its clock is moved, and enabled again at the new
  // time.
  tm_disable(env.tm);
  tm_set_time(env.tm, kNearTimeLimit);
  tm_enable(env.tm);
}

void somenv_init_surrogates(ServerEnvironment& env) {
  const bool near_limits = (env.events.debug_flags & kDebugNearIdLimits) != 0;
  // Identifiers up to this one are passed over in each object space. In the test mode they start
  // near their limit instead, so that a few new objects are enough to go beyond it.
  const oid_t last = near_limits ? kNearIdLimit : kLastReservedOid;
  for (uint32_t space = 0; space < kObjectSpaces; ++space) {
    rur_oid_raise(env.ids, static_cast<ObjectSpace>(space), last);
  }
  // Written after the loop, when all spaces have been raised.
  sm_write_headers(env.sm);
  if (!near_limits) return;
  const ltime now = rur_ltime_get(env.clock);
  msglog_putmsg(env.log, sts_format("TEST MODE ONLY: Environment upgraded with Ltime (current=%u, "
                                    "next=%u), Tid %u, Objid surrogates ('0x%x', '0x%x', '0x%x')",
                                    now, now + 1, env.ids.tid.load(), last, last, last));
}

void somenv_shutdown(ServerEnvironment& env) {
  // The order matters: the flag is set first, then the backup is cancelled and the restoration's
  // thread joined, so neither is still at work when the environment closes.
  env.events.shutdown = true;
  bkp_end(env.backup, BackupEnd::kCancel);
  env.restoration.work.join();
  rur_task_synch_unmake(env);
  somenv_close(env);
}

}  // namespace rv
