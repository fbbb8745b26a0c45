/*
 * Shows a server's memory, cache and datafile activity again at each refresh. One connection and
 * one display object last for the whole run, and each refresh fetches a fresh overview and prints
 * it section by section. The server reports running totals, so the display remembers the previous
 * ones and subtracts them to show what happened in between. It also keeps the best and worst
 * intervals seen so far, which makes the first refresh a baseline with no change to show.
 */
#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "rpc/calls/monitor.h"
#include "tools/common/refresh.h"
#include "tools/rv_server/commands.h"

namespace rv {
namespace {

constexpr uint32_t kKilobytesPerMegabyte = 1024;
constexpr size_t kMaxDatafiles = 32;

// "<percent> % (<part>/<whole>)"
std::string share(uint64_t part, uint64_t whole) {
  return sts_format("%.2f %% (%d/%d)", whole == 0 ? 0.0 : 100.0 * part / whole, part, whole);
}

struct CacheUse {
  // Misses must not exceed requests, or the unsigned subtraction in hit_share would wrap.
  uint64_t requests = 0;
  uint64_t misses = 0;

  double miss_ratio() const { return requests == 0 ? 0 : static_cast<double>(misses) / requests; }
  std::string hit_share() const { return share(requests - misses, requests); }
  std::string miss_share() const { return share(misses, requests); }
};

struct PageTraffic {
  uint64_t reads = 0;
  uint64_t writes = 0;

  void operator+=(const PageTraffic& more) {
    reads += more.reads;
    writes += more.writes;
  }
};

// Prints overviews, and remembers enough of each to show what has changed by the next.
class OverviewDisplay {
 public:
  explicit OverviewDisplay(const RefreshOptions& options)
      : seconds_(options.seconds),
        wide_(options.given.has('w')),
        internals_(options.given.has('z')) {}

  void refresh(rvs_connection* connection, uint32_t number) {
    MON_SERVER server{};
    MON_CACHE cache{};
    // An empty buffer for the connections and null for two other parts: this display does not use
    // them.
    OutBuffer<MON_CONN> no_connections;
    // The array is larger than most answers need, so readers go through filled() and not through
    // the whole of it.
    std::array<MON_SILO, kMaxDatafiles> room;
    OutBuffer<MON_SILO> datafiles(room);
    tool_require(rvs_monitor_overview_ctx(connection, internals_, &server, nullptr, &cache, nullptr,
                                          no_connections, datafiles));
    tool_print("#%d\nDatabase State: %s\n", number, rvs_server_state_name(server.state));
    print_memory(server, cache);
    print_hit_ratios({cache.fetches, cache.fetch_reads});
    print_object_table(server, cache);
    if (!datafiles.empty()) print_datafiles(datafiles.filled(), server.page_kb);
  }

 private:
  void print_memory(const MON_SERVER& server, const MON_CACHE& cache) const {
    tool_print("Object Count:\n  Single version: %I64u\n  Multi version:  %u\n",
               server.single_version_objects, server.multi_version_objects);
    tool_print("Memory Usage:\n  Page size:          %d KB\n  Page cache size:    %d MB\n",
               server.page_kb, server.cache_kb / kKilobytesPerMegabyte);
    tool_print("    Inuse:            %s HiMark %s", share(cache.in_use, cache.pages),
               share(cache.most_in_use, cache.pages));
    if (internals_) {
      tool_print(" [%d/%d/%d/%d]", cache.unchanged, cache.sorted_list_pages, cache.tree_pages,
                 cache.other_pages);
    }
    tool_write("\n");
  }

  void print_hit_ratios(CacheUse total) {
    // On the first refresh the total stands in for the previous one, so the interval is empty and
    // shows as 0.00 % (0/0).
    const CacheUse before = previous_use_.value_or(total);
    const CacheUse interval = {total.requests - before.requests, total.misses - before.misses};
    previous_use_ = total;
    // Intervals without requests say nothing about the ratio and are left out. Zero requests in
    // worst_ or best_ mean that none is recorded yet. Totals of 1000/100, 1500/150 and 1700/160
    // requests and misses give intervals of 500/50 and 200/10: the first stays the worst with 90 %
    // hits, the second becomes the best with 95 %.
    if (interval.requests != 0) {
      if (worst_.requests == 0 || interval.miss_ratio() > worst_.miss_ratio()) worst_ = interval;
      if (best_.requests == 0 || interval.miss_ratio() < best_.miss_ratio()) best_ = interval;
    }

    tool_print("    Hit ratio:        %s Min %s Max %s\n    Hit ratio avg:    %s\n",
               interval.hit_share(), worst_.hit_share(), best_.hit_share(), total.hit_share());
    if (!internals_) return;
    // Min and Max change places against the hit ratio: the best interval has the fewest misses.
    tool_print("    Miss ratio:       %s Min %s Max %s\n    Miss ratio avg:   %s\n",
               interval.miss_share(), best_.miss_share(), worst_.miss_share(), total.miss_share());
  }

  void print_object_table(const MON_SERVER& server, const MON_CACHE& cache) const {
    tool_write("  Object table cache:\n    Upper limit size: ");
    tool_print(server.table_limit_kb == 0 ? "no upper limit\n" : "%d MB\n",
               server.table_limit_kb / kKilobytesPerMegabyte);
    tool_print("    Allocated size:   %d MB\n    Inuse size:       %d MB\n",
               server.table_allocated_kb / kKilobytesPerMegabyte,
               server.table_in_use_kb / kKilobytesPerMegabyte);
    tool_print("Object P-Table:\n  Table size:         %d MB\n",
               server.stored_table_kb / kKilobytesPerMegabyte);
    if (!internals_) return;
    // Multiplies before dividing, so that pages smaller than 1 MB are not lost in the rounding.
    tool_print("  Inuse size:         %d MB\n",
               cache.stored_table_pages * server.page_kb / kKilobytesPerMegabyte);
  }

  void print_datafiles(std::span<const MON_SILO> datafiles, uint32_t page_kb) {
    // The collector columns need the wide layout and at least one file with a collection; header
    // and rows test the same flag so that they stay aligned.
    const bool collectors = wide_ && std::ranges::any_of(datafiles, &MON_SILO::collecting);
    tool_print("Data files: %d\n", datafiles.size());
    tool_write(wide_ ? " ID:Location                             :    Status:Capacity: HiWmark:"
                     : " ID:Location            :   Status:Capacity:");
    tool_write("    Used:Position: I/ORead:I/OWrite:");
    tool_write(collectors ? "VC Lvl:  VC Hwm:  VC Pos:\n" : "\n");

    PageTraffic total, interval;
    for (const MON_SILO& file : datafiles) {
      // Prints one row and adds to both sums, so for a mirrored file the traffic of both copies
      // counts. The formats name fewer values in the narrow layout; the arguments stay the same
      // and the surplus ones come last.
      const auto print_copy = [&](char marker, const PathField& path, uint32_t state,
                                  PageTraffic traffic) {
        const PageTraffic change = change_since_last_refresh(path.view(), traffic);
        total += traffic;
        interval += change;
        tool_print(wide_ ? "%c%2d:%-37.37s:%10.10s:%8I64d:%8I64d:" : "%c%2d:%-20.20s:%9.9s:%8I64d:",
                   marker, file.number, path.view(),
                   tool_datafile_state_name(file.collecting, state), file.capacity,
                   file.high_water);
        tool_print("%8I64d:%8I64d:%8d:%8d:", file.used, file.position, change.reads, change.writes);
        tool_print(collectors ? "%6d:%8I64d:%8I64d:\n" : "\n", file.collect_level,
                   file.collect_high_water, file.collect_position);
      };
      // A mirrored file gets two rows, marked P and M; one without a mirror gets a blank marker.
      const bool mirrored = !file.mirror_path.view().empty();
      print_copy(mirrored ? 'P' : ' ', file.path, file.state, {file.reads, file.writes});
      if (!mirrored) continue;
      print_copy('M', file.mirror_path, file.mirror_state, {file.mirror_reads, file.mirror_writes});
    }
    print_traffic(total, interval, static_cast<double>(page_kb) / kKilobytesPerMegabyte);
  }

  // Nothing for a file that is new, or was made anew under its old name.
  PageTraffic change_since_last_refresh(std::string_view path, PageTraffic now) {
    // A path not seen before is stored with its current values, so its change comes out as zero.
    // The exchange stores the new values before the test below, so after a fall from 500 reads to
    // 20 this refresh shows nothing and the next one counts from 20.
    PageTraffic& stored = previous_traffic_.try_emplace(std::string(path), now).first->second;
    const PageTraffic before = std::exchange(stored, now);
    if (now.reads < before.reads || now.writes < before.writes) return {};
    return {now.reads - before.reads, now.writes - before.writes};
  }

  void print_traffic(PageTraffic total, PageTraffic interval, double page_mb) {
    // Reads and writes have separate peaks, which can come from different intervals.
    peak_ = {std::max(peak_.reads, interval.reads), std::max(peak_.writes, interval.writes)};
    // Divides by the refresh interval that was asked for, not by a measured time: 640 pages of 16
    // KB in 5 seconds are 10 MB, or 2.00 MB/s.
    const auto rate = [&](uint64_t pages) { return pages * page_mb / seconds_; };
    tool_write("I/O activity:\n");
    tool_print("  Read rate:    %.2f MB/s Max %.2f MB/s\n", rate(interval.reads),
               rate(peak_.reads));
    tool_print("  Write rate:   %.2f MB/s Max %.2f MB/s\n", rate(interval.writes),
               rate(peak_.writes));
    // The volumes come from the server's totals and so include traffic from before the monitor was
    // started.
    tool_print("  Read volume:  %.2f MB\n", total.reads * page_mb);
    tool_print("  Write volume: %.2f MB\n", total.writes * page_mb);
  }

  const uint32_t seconds_;
  const bool wide_;
  const bool internals_;

  // Empty until the first refresh has run.
  std::optional<CacheUse> previous_use_;
  CacheUse best_, worst_;  // of the intervals that had requests
  // Keyed by path, so the two copies of a mirrored file have separate entries.
  std::map<std::string, PageTraffic> previous_traffic_;
  PageTraffic peak_;
};

}  // namespace

void server_cmd_monitor(const CommandLine& command) {
  const RefreshOptions options = parse_refresh_options(command, {{'z', "internals"}});
  const ToolConnection server(command.options, kMonitorEndpoint);
  // Lives outside the callback, because its history has to last from one refresh to the next.
  OverviewDisplay display(options);
  options.repeat([&](uint32_t number) { display.refresh(server, number); });
}

}  // namespace rv
