/*
 * Fills the monitor's records from the counters and states that the server's managers hold. Each
 * function gathers its figures at the time of the call, and locks are held only around the parts
 * that need them, so figures in one record can belong to slightly different moments; subtractions
 * between them are bounded for that reason. ActivitySampler alone carries something from call to
 * call: the previous processor times, from which it works out a load.
 */
#include "server/services/monitor/figures.h"

#include <algorithm>
#include <utility>

#include "platform/system.h"
#include "runtime/sysinfo.h"
#include "server/objman/locks.h"
#include "server/services/operator/handlers.h"

namespace rv {
namespace {

// For record fields of 32 bits: a larger value shows as 4294967295 instead of wrapping to a small
// one.
uint32_t saturated(uint64_t value) { return std::min<uint64_t>(value, UINT32_MAX); }

MON_SILO entry_of(const SOMENV& env, const sm_silo_info& silo) {
  // An empty location means that the silo has no mirror; its state is then given as 0, whatever
  // the mirror's entry says.
  const bool mirrored = !silo.mirror.location.empty();
  MON_SILO entry = {.number = silo.number,
                    .path = PathField::of(silo.primary.location),
                    .mirror_path = PathField::of(silo.mirror.location),
                    .state = static_cast<uint32_t>(silo.primary.state),
                    .mirror_state = mirrored ? static_cast<uint32_t>(silo.mirror.state) : 0,
                    .writes = silo.primary.pages_written,
                    .mirror_writes = silo.mirror.pages_written,
                    .reads = silo.primary.pages_read,
                    .mirror_reads = silo.mirror.pages_read,
                    .capacity = silo.capacity,
                    .used = silo.used,
                    .position = silo.position,
                    .high_water = silo.high_water};
  // Collectors are indexed by silo number. The collection fields are filled only while one runs
  // and otherwise keep their defaults.
  if (const vc_progress& collector = env.vc.collectors[silo.number]; collector.running) {
    entry.collecting = true;
    entry.collect_level = static_cast<uint32_t>(collector.level.load());
    entry.collect_position = collector.position;
    entry.collect_high_water = collector.high_water;
  }
  return entry;
}

// Copies what the transaction itself knows. Who waits for whom is added by monitor_transactions(),
// which also replaces the block type, kRead here, for a transaction that waits.
MON_TRAN entry_of(const tm_tran& tran) {
  return {.tid = tran.tid,
          .priority = tran.priority,
          .wait_time = tran.wait_time,
          .block_type = static_cast<uint32_t>(LockMode::kRead),
          .host = TextField<64>::of(tran.client.host),
          .user = NameField::of(tran.client.user),
          .process_id = tran.client.process_id,
          .connection = tran.client.connection,
          .reads = tran.reads,
          .writes = tran.writes,
          .creates = tran.creates,
          .deletes = tran.deletes,
          .start_time = tran.start_time};
}

// The share of the time that all processors together had: 96 seconds used in 120 on 4 processors
// is 9600 / 480 = 20. Fractions are cut off.
uint32_t percent_of_all_processors(std::chrono::duration<double> used,
                                   std::chrono::duration<double> elapsed) {
  // Avoids dividing by zero when two readings fall on the same instant.
  if (elapsed.count() <= 0) return 0;
  // The times are read one after another, so the quotient can stray past 100; the clamp also keeps
  // a negative value out of the unsigned conversion.
  return static_cast<uint32_t>(
      std::clamp(100 * used / (elapsed * SysInfoCPUCoreCount()), 0.0, 100.0));
}

}  // namespace

MON_SERVER monitor_server(RVS_SERVER& server) {
  const sot_stats table = sot_collect_stats(server.env.sot);
  // The cache size is multiplied in 64 bits before it is capped: 600 million pages of 8 KB would
  // already overflow 32.
  const uint32_t page_kb = server.env.sm.options.page_kb;
  return {.state = server.state,
          .single_version_objects = table.single_version_objects,
          .multi_version_objects = saturated(table.multi_version_objects),
          .table_allocated_kb = saturated(table.allocated_kb),
          .table_in_use_kb = saturated(table.in_use_kb),
          .table_limit_kb = saturated(table.limit_kb),
          .page_kb = page_kb,
          .cache_kb = saturated(uint64_t{server.env.bm.pages} * page_kb)};
}

MON_CACHE monitor_cache(RVS_SERVER& server, bool details) {
  const bm_stats cache = bm_cache_stats(server.env.bm, details);
  // Capped so that the subtraction below can't wrap: with 100 pages in use, 60 in sorted lists and
  // 50 in trees, 100 count as known and 0 as other. Without details the other pages are given as
  // 0, not as all those in use.
  const uint32_t known_pages = std::min(cache.sorted_list_pages + cache.tree_pages, cache.in_use);
  return {.pages = cache.pages,
          .unchanged = cache.unchanged,
          .in_use = cache.in_use,
          .most_in_use = cache.most_in_use,
          .sorted_list_pages = cache.sorted_list_pages,
          .tree_pages = cache.tree_pages,
          .other_pages = details ? cache.in_use - known_pages : 0,
          .fetches = cache.fetches,
          .fetch_reads = cache.fetch_reads};
}

MON_SILO_SUMMARY monitor_silo_summary(RVS_SERVER& server) {
  SOMENV& env = server.env;
  const sm_usage usage = sm_sum_silo_usage(env.sm);
  // One mirrored silo is enough for the summary to say that the database is mirrored.
  const auto has_mirror = [](const sm_silo_info& silo) { return !silo.mirror.location.empty(); };
  MON_SILO_SUMMARY summary = {.page_kb = env.sm.options.page_kb,
                              .used = usage.used,
                              .high_water = usage.high_water,
                              .capacity = usage.capacity,
                              .mirrored = std::ranges::any_of(sm_silo_infos(env.sm), has_mirror),
                              .auto_extend = env.sm.auto_extend,
                              .auto_collect = env.vc.auto_collect,
                              .collected_time = vc_collect_time(env.vc)};
  // Needed for the time of the last report only. Taking it after the calls above means that none
  // of them runs while it is held.
  const std::scoped_lock lock(env.vc.mutex);
  summary.last_collection = env.vc.last_report_time;
  return summary;
}

MON_CONN_SUMMARY monitor_conn_summary(RVS_SERVER& server) {
  // One copy of the counters serves all three figures.
  const TaskServerCounters counters = server.task_server.counters();
  return {counters.logins, counters.logouts, counters.open_connections, server.env.access_control};
}

MON_TRAN_SUMMARY monitor_tran_summary(RVS_SERVER& server) {
  tm_manager& tm = server.env.tm;
  uint32_t open = 0, kept = 0;
  {
    // Both sizes are taken under one lock, so that they describe the same moment.
    const std::scoped_lock lock(tm.mutex);
    open = static_cast<uint32_t>(tm.active.size());
    kept = static_cast<uint32_t>(tm.pending.size());
  }
  // Read after the lock is released, so there may be fewer connections than open transactions by
  // now. 10 connections and 4 open give 6 version accesses; 5 and 7 give 0, where a plain
  // difference would wrap.
  const uint32_t connections = server.task_server.counters().open_connections;
  // The active ones are those that the transactions' rows show, the kept prepared among them;
  // only open ones have a connection.
  return {.committed = tm.committed,
          .aborted = tm.aborted,
          .deadlocks = tm.waits.deadlocks,
          .active = open + kept,
          .version_accesses = connections - std::min(open, connections),
          .blocked = tm.waits.waiting,
          .read_locks = saturated(rur_locks_count(server.env.om)),
          .last_commit_time = tm.last_commit_time,
          .disabled = tm.disabled};
}

std::vector<MON_SILO> monitor_silos(RVS_SERVER& server) {
  std::vector<MON_SILO> entries;
  for (const sm_silo_info& silo : sm_silo_infos(server.env.sm)) {
    entries.push_back(entry_of(server.env, silo));
  }
  return entries;
}

std::vector<MON_CONN> monitor_connections(RVS_SERVER& server) {
  std::vector<MON_CONN> entries;
  for (const CONN_RECORD& c : connection_records(server)) {
    // The values are given by place, so their order must follow the members of MON_CONN.
    entries.push_back(
        {c.number, c.host, c.user, c.process_id, c.calls, c.function, c.tid, c.awaited_tid});
  }
  return entries;
}

// Works in three steps: copy the running and the kept transactions under the lock, sort them by
// id, then enter the waits on both sides, waiter and holder.
std::vector<MON_TRAN> monitor_transactions(RVS_SERVER& server) {
  tm_manager& tm = server.env.tm;
  std::vector<MON_TRAN> entries;  // by id
  // One kept prepared holds its locks as a running one does, and its waiters name it: it is shown
  // with what its stored object says, and no client; its host and user name the replica that
  // settles it, as the transaction's information does.
  const ReplicaName replica = repl_split_name(server.env.replicator->kept_for());
  {
    // Held while the entries are copied, since the loops walk the manager's own maps and the
    // transactions in them.
    const std::scoped_lock lock(tm.mutex);
    for (const auto& [tid, tran] : tm.active) entries.push_back(entry_of(*tran));
    for (const auto& [tid, kept] : tm.pending) {
      entries.push_back({.tid = tid,
                         .block_type = static_cast<uint32_t>(LockMode::kRead),
                         .host = TextField<64>::of(replica.host),
                         .user = NameField::of(replica.database),
                         .writes = kept.object.writes,
                         .creates = kept.object.creates,
                         .deletes = kept.object.deletes,
                         .start_time = kept.object.start_time});
    }
    // The kept ones were appended after the running ones; the binary search in find() needs a
    // single order by id.
    std::ranges::sort(entries, {}, &MON_TRAN::tid);
  }
  // Gives a pointer into the vector, which stays valid because no entry is added from here on. An
  // id that is not listed gives null.
  const auto find = [&](tid_t tid) -> MON_TRAN* {
    const auto entry = std::ranges::lower_bound(entries, tid, {}, &MON_TRAN::tid);
    return entry != entries.end() && entry->tid == tid ? &*entry : nullptr;
  };
  // The waits are fetched after the lock has been released, so either side may have no entry here;
  // that side is then left out.
  for (const auto& [tid, wait] : tm_current_waits(tm)) {
    if (MON_TRAN* waiter = find(tid)) {
      waiter->block_tid = wait.holder;
      waiter->block_oid = wait.oid;
      waiter->block_type = static_cast<uint32_t>(wait.mode);
    }
    // Each waiter raises the count, but only the first is named. If 7 and then 9 wait for 5, the
    // entry of 5 shows 2 waiters and the id 7, while 7 and 9 both show 5 as their holder.
    if (MON_TRAN* holder = find(wait.holder); holder && holder->waiters++ == 0)
      holder->wait_tid = tid;
  }
  return entries;
}

// Wall time comes from the steady clock, so setting the system's time does not distort the
// interval.
ActivitySampler::CpuTimes ActivitySampler::CpuTimes::now() {
  return {std::chrono::steady_clock::now(), machine_cpu_time(), process_cpu_time()};
}

// The two loads cover the time since the previous call on the same sampler, so a second caller
// would shorten the interval of the first. The other counters are passed on as they stand, with no
// difference taken.
MON_ACTIVITY ActivitySampler::sample() {
  const CpuTimes now = CpuTimes::now();
  // Stores the new reading and yields the old one in a single step, ready for the differences
  // below.
  const CpuTimes before = std::exchange(previous_, now);
  const bm_stats cache = bm_cache_stats(server_.env.bm);
  const TaskServerCounters rpc = server_.task_server.counters();
  MON_ACTIVITY sample = {
      .node_cpu = percent_of_all_processors(now.node - before.node, now.wall - before.wall),
      .process_cpu =
          percent_of_all_processors(now.process - before.process, now.wall - before.wall),
      .fetches = cache.fetches,
      .fetch_reads = cache.fetch_reads,
      .connections = rpc.open_connections,
      .calls = static_cast<uint32_t>(rpc.calls),
      .page_kb = server_.env.sm.options.page_kb,
      .collecting = server_.env.events.collection_active};
  // Adds up all silos, counting reads and writes of a mirror as well as those of the primary.
  for (const sm_silo_info& silo : sm_silo_infos(server_.env.sm)) {
    sample.pages_written += silo.primary.pages_written + silo.mirror.pages_written;
    sample.pages_read += silo.primary.pages_read + silo.mirror.pages_read;
  }
  return sample;
}

}  // namespace rv
