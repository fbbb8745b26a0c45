// Version collection: runs that reclaim what no reader can need any more. A driver thread starts a
// collector for each datafile, waits for them and reports; collector.h has the work itself.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "runtime/time.h"
#include "server/objman/version_locks.h"
#include "server/runtime/executive.h"
#include "server/storage/page_format.h"

namespace rv {

class msglog;
struct rur_om;
struct SM_SERVER_EVENTS;

enum class CollectLevel : uint32_t {
  kLight = 0,     // passes over settled pages and keeps deletion markers
  kNormal = 1,    // passes over settled pages
  kThorough = 2,  // reads every page
  kEmptying = 3,  // moves everything out of a datafile
};

// Who asks for a run, which decides how soon after the last one it may start.
enum class CollectReason : uint32_t {
  kScheduled = 0,    // AUTOCOLLECTFREQ
  kObjectTable = 1,  // OBJTABCLRFREQ
  kSpace = 2,        // one second
  kExplicit = 3,     // at once, and even without AUTOCOLLECT
};

struct vc_interval {
  int32_t seconds;
  int32_t min;
  int32_t max;
};

struct vc_options {
  double min_page_fill = 0.5;                 // MINPAGEFILL
  bool auto_collect = true;                   // AUTOCOLLECT
  vc_interval run_interval{43, 5, 360};       // AUTOCOLLECTFREQ
  vc_interval clearing_interval{34, 3, 120};  // OBJTABCLRFREQ
};

struct vc_totals {
  uint64_t bytes_collected = 0;
  uint64_t bytes_copied = 0;
  uint32_t versions_collected = 0;
  uint32_t versions_copied = 0;
  uint32_t pages_collected = 0;
  uint32_t pages_not_collected = 0;
  uint32_t transactions_collected = 0;
  uint32_t deletions_collected = 0;
  tid_t highest_tid = 0;  // of a collected transaction object

  vc_totals& operator+=(const vc_totals& other);
};

// How far the collector of one datafile has come.
struct vc_progress {
  std::atomic<bool> running{false};
  std::atomic<CollectLevel> level{CollectLevel::kLight};
  std::atomic<uint32_t> position{0};
  std::atomic<uint32_t> high_water{0};
};

struct vc_manager {
  vc_manager(msglog* log, SM_SERVER_EVENTS& events, rur_ltime& clock, rur_om& om,
             const vc_options& options);
  ~vc_manager();

  msglog* const log;
  SM_SERVER_EVENTS& events;
  rur_om& om;
  const vc_options options;

  vc_version_locks versions;
  oid_t snapshot_mutex = 0;       // the object "VC_MUTEX"
  oid_t snapshot_dictionary = 0;  // "RUR_VC_VERSIONS"

  std::atomic<bool> auto_collect;
  std::atomic<int32_t> run_seconds;
  std::atomic<int32_t> clearing_seconds;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> garbage_bytes{0};  // an estimate of what commits have left since a run
  std::array<vc_progress, kMaxSilos + 1> collectors;  // by datafile number

  struct Request {
    CollectLevel level;
    uint32_t max_minutes;
    vc_needed_times needed;
    uint64_t garbage_bytes;  // the part of the estimate that this run deals with
  };

  std::mutex mutex;  // guards the rest; taken before the clock lock
  std::condition_variable changed;
  bool busy = false;               // from a request's acceptance to the end of its run
  std::optional<Request> request;  // accepted, and waiting for the driver
  bool wanted = false;             // a request was refused as busy or too early
  std::optional<std::chrono::steady_clock::time_point> last_run_end;
  uint64_t runs_ended = 0;
  // The last run for space, when it freed nothing: when it ended, and the garbage estimate then.
  struct Fruitless {
    std::chrono::steady_clock::time_point at;
    uint64_t garbage_bytes;
  };
  std::optional<Fruitless> fruitless;
  uint32_t runs = 0;  // that were completed
  vc_totals totals;   // of the last of those
  rvs_timestamp last_report_time{};
  RvxThread driver;
};

// Starts a run, whose end triggers ServerEvent::kCollect. Returns the number of collectors, or 0
// when no run may start now. `max_minutes` 0 is no limit.
uint32_t vc_collect_start(vc_manager& vc, CollectLevel level, uint32_t max_minutes = 0,
                          CollectReason reason = CollectReason::kExplicit);

inline void vc_request_collect(vc_manager& vc, CollectLevel level, CollectReason reason) {
  vc_collect_start(vc, level, 0, reason);
}

// After a commit: starts a run once the garbage comes to half of what makes a writer without a free
// page wait for one, so that the space is on its way back before the writers run out of it.
void vc_collect_early(vc_manager& vc) noexcept;

// For a writer that has found no free page. When most of the database is garbage, sees to it that a
// run is under way, gives that a moment and returns true.
bool vc_space_is_coming(vc_manager& vc);

// Lets a whole run take place for a writer that has found no free page. False when none may.
bool vc_reclaim_space(vc_manager& vc);

// Empties a datafile that is being deleted, on the calling thread.
sts_status vc_empty_silo(vc_manager& vc, uint32_t silo);

// Returns once no run is under way.
void vc_await_idle(vc_manager& vc);

// Cancels a run, waits for it, and lets no other start.
void vc_collectors_stop(vc_manager& vc);

// rur::INVRUNFREQ outside the bounds.
sts_status vc_set_autocollect_freq(vc_manager& vc, int32_t seconds);
sts_status vc_set_sot_clear_freq(vc_manager& vc, int32_t seconds);

// The second pass of a restart: reads every version into the object table.
sts_status vc_load_silos_start(vc_manager& vc);

}  // namespace rv
