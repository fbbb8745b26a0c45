/*
 * Collects versions that no snapshot needs any more, on request, when space runs short, or when an
 * earlier request is owed a run. A request is accepted under the manager's lock, which marks the
 * manager busy, and the driver's thread then runs it with the lock released. The run starts a
 * collector for each online datafile, adds up their totals, purges the transaction table and
 * checkpoints. Writers short of space wait on the same condition variable that announces the end
 * of a run. Emptying a datafile uses the busy mark too, but works on the caller's thread.
 */
#include "server/objman/version_collection.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "runtime/msglog.h"
#include "server/objman/collector.h"
#include "server/objman/object_manager.h"
#include "server/objman/transaction.h"

namespace rv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr uint32_t kCollectorPriority = 0;

// How often those who wait look at the flags that nobody signals.
constexpr auto kPollInterval = std::chrono::milliseconds(125);

// Less garbage than this is not worth holding a writer up for.
constexpr uint64_t kToleratedGarbagePages = 8192;
// How often a writer that is held up looks for a free page.
constexpr auto kSpacePollInterval = std::chrono::milliseconds(5);
// How long a run for space that freed nothing stands for the runs that writers would start after
// it, while no commit leaves garbage.
constexpr auto kFruitlessPause = std::chrono::seconds(10);

SM_CTX& storage_of(vc_manager& vc) { return vc.om.bm.sm; }

// The garbage for which a writer without a free page waits rather than growing a datafile.
uint64_t tolerated_garbage_pages(const SM_CTX& sm) {
  // With 100000 pages in use a writer waits from 50000 pages of garbage on. With 4000 in use the
  // fixed minimum of 8192 applies.
  return std::max(kToleratedGarbagePages, sm_sum_silo_usage(sm).used / 2);
}

// Log lines that begin with the level, and with the datafile when there is one.
class RunLog {
 public:
  RunLog(vc_manager& vc, CollectLevel level)
      : log_(vc.log), prefix_(sts_format("Collect L%d: ", level)) {}
  RunLog(vc_manager& vc, CollectLevel level, uint32_t silo)
      : log_(vc.log), prefix_(sts_format("Collect L%d on File %d: ", level, silo)) {}

  template <class... Args>
  void operator()(std::string_view format, const Args&... args) const {
    msglog_putmsg(log_, prefix_ + sts_format(format, args...));
  }

  // Names the snapshot times that hold versions back below the horizon, and then the horizon
  // itself.
  void uncollectible(const vc_needed_times& needed) const {
    for (const ltime time : needed.locked) {
      if (time < needed.horizon) (*this)("logical time %u uncollectible", time);
    }
    (*this)("logical time %u uncollectible", needed.horizon);
  }

 private:
  msglog* log_;
  std::string prefix_;
};

vc_result collect_silo(vc_manager& vc, const vc_assignment& assignment) {
  const RunLog log(vc, assignment.level, assignment.silo);
  log("beginning version collection level %d", assignment.level);
  log.uncollectible(assignment.needed);

  const vc_result result = vc_silo_collector(vc, assignment);
  if (result.cancelled) {
    log("cancelled version collection");
    return result;
  }
  const vc_totals& t = result.totals;
  log("completed version collection");
  log("%d page(s), %d version(s), %I64u byte(s) collected", t.pages_collected, t.versions_collected,
      t.bytes_collected);
  if (assignment.level > CollectLevel::kLight) {
    log("%d object(s) deleted, %d transaction(s) up to %u", t.deletions_collected,
        t.transactions_collected, t.highest_tid);
  }
  log("%d version(s), %I64u byte(s) copied", t.versions_copied, t.bytes_copied);
  log("%d page(s) not collected", t.pages_not_collected);
  return result;
}

// One collector for each online datafile, side by side.
vc_result collect_silos(vc_manager& vc, const vc_manager::Request& request) {
  vc_assignment assignment{.level = request.level, .needed = request.needed};
  // The deadline is computed once, so all datafiles share it however late their threads start.
  if (request.max_minutes != 0) {
    assignment.deadline = Clock::now() + std::chrono::minutes(request.max_minutes);
  }

  std::array<vc_result, kMaxSilos + 1> results;
  std::array<RvxThread, kMaxSilos + 1> threads;
  for (uint32_t silo = 1; silo <= kMaxSilos; ++silo) {
    if (!sm_silo_is_online(storage_of(vc), silo)) continue;
    assignment.silo = silo;
    // The assignment is captured by value, as the loop goes on to change its silo. The result is a
    // reference to the thread's own element, so the threads share no result and need no lock.
    const auto work = [&vc, assignment, &result = results[silo]] {
      result = collect_silo(vc, assignment);
    };
    const std::string name = sts_format("vc_silocol%d", silo);
    // Without a thread the datafile is collected right here, which delays the ones after it but
    // skips none.
    if (failed(rvx_thread_make(threads[silo], name, kCollectorPriority, work))) work();
  }

  vc_result sum;
  for (uint32_t silo = 1; silo <= kMaxSilos; ++silo) {
    // The threads write into the local array, so each result is read only after its thread has
    // been joined.
    threads[silo].join();
    sum.totals += results[silo].totals;
    // One cancelled collector makes the whole run count as cancelled.
    sum.cancelled |= results[silo].cancelled;
  }
  return sum;
}

void vc_run_report(vc_manager& vc, CollectLevel level, const vc_totals& t) {
  // Exactly 1024 bytes are still shown as bytes. 5000 are shown as 4 with the unit K, since the
  // division drops the rest.
  const auto scaled = [](uint64_t bytes) { return bytes > 1024 ? bytes / 1024 : bytes; };
  const auto unit = [](uint64_t bytes) { return bytes > 1024 ? "K" : ""; };
  const RunLog log(vc, level);
  log("%u page(s), %u version(s), %u %sBytes collected", t.pages_collected, t.versions_collected,
      scaled(t.bytes_collected), unit(t.bytes_collected));
  if (level > CollectLevel::kLight) {
    // The highest tid means something only if transactions were collected. The shorter format
    // leaves the last argument unused.
    log(t.transactions_collected > 0 ? "%d object(s) deleted, %d transaction(s) up to %u"
                                     : "%d object(s) deleted, %d transaction(s)",
        t.deletions_collected, t.transactions_collected, t.highest_tid);
  }
  log("%d version(s), %d %sByte(s) copied", t.versions_copied, scaled(t.bytes_copied),
      unit(t.bytes_copied));
  log("%u page(s) not collected", t.pages_not_collected);

  // Whoever reads the totals under the lock sees them together with the matching count of runs and
  // time.
  std::scoped_lock lock(vc.mutex);
  vc.totals = t;
  ++vc.runs;
  vc.last_report_time = rvs_time_get();
}

// Called without the manager's lock, which the commits and writers need while the run goes on.
void run(vc_manager& vc, const vc_manager::Request& request) {
  const RunLog log(vc, request.level);
  log("beginning version collection level %d", request.level);
  if (request.max_minutes != 0) {
    log("maximum collect duration of %d minute(s)", request.max_minutes);
  }
  log.uncollectible(request.needed);

  // A version may only go in favour of one that would survive a crash.
  tm_bulk_load_flush(vc.om.tm);
  const vc_result result = collect_silos(vc, request);
  // A cancelled run leaves the transaction table, the reported totals and the count of reports as
  // they were.
  if (result.cancelled) return log("cancelled version collection");

  // Horizon 0 has no time before it, and the subtraction must not be made. The purge excludes its
  // bound, so with horizon 50 it drops entries with commit times below 49.
  if (request.needed.horizon > 0) tm_tran_table_purge(vc.om.tm, request.needed.horizon - 1);
  sm_checkpoint_silos(storage_of(vc));
  vc_run_report(vc, request.level, result.totals);
  // The versions that the run took out of the object table were freed one by one, among entries
  // that stay; without this the process would keep the memory of the largest deletion for good.
  if (result.totals.versions_collected != 0) release_free_memory();
}

bool is_stopping(const vc_manager& vc) { return vc.stop || vc.events.shutdown; }

// An explicit request passes over the automatic setting and the wait for the users, but not over a
// shutdown, loading, a backup or a destruction.
bool may_start(vc_manager& vc, CollectReason reason) {
  const SM_CTX& sm = storage_of(vc);
  if (is_stopping(vc) || vc.events.loading || sm.backup_running || sm.destroy_running) return false;
  // Until the users are ready, the times of the snapshots have not been locked again.
  return reason == CollectReason::kExplicit || (vc.auto_collect && vc.events.users_ready);
}

// The rest of this namespace needs the manager's lock.

bool is_too_early(const vc_manager& vc, CollectReason reason) {
  // Nothing is too early before the first run has ended. The time counts from the end of a run, so
  // a long run does not bring on the next one at once.
  if (reason == CollectReason::kExplicit || !vc.last_run_end) return false;
  const seconds interval(reason == CollectReason::kScheduled     ? vc.run_seconds.load()
                         : reason == CollectReason::kObjectTable ? vc.clearing_seconds.load()
                                                                 : 1);
  return Clock::now() < *vc.last_run_end + interval;
}

// Marks the manager busy for a run of the driver or for an emptying. Until end_run nobody else may
// begin one.
void begin_run(vc_manager& vc) {
  vc.busy = true;
  vc.events.collection_active = true;
  vc.events[ServerEvent::kCollect].untrigger();
}

// The count is raised before the waiters wake, because vc_reclaim_space compares it to learn
// whether its run is over. Cancelled runs and emptyings count too.
void end_run(vc_manager& vc) {
  vc.busy = false;
  vc.events.collection_active = false;
  vc.last_run_end = Clock::now();
  ++vc.runs_ended;
  vc.events[ServerEvent::kCollect].trigger();
  vc.changed.notify_all();
}

// Needs a manager that is not busy, since it overwrites the request.
void accept(vc_manager& vc, CollectLevel level, uint32_t max_minutes) {
  // An object table at its hard limit needs more than an ordinary run, so the level is raised, but
  // never lowered.
  if (vc.auto_collect && sot_check_clear_level(vc.om.sot) == SotPressure::kHardLimit) {
    level = std::max(level, CollectLevel::kThorough);
  }
  // The garbage is noted now and only this much is subtracted after the run. If 900 bytes are
  // noted and commits add 300 during the run, 300 remain for the next one.
  vc.request = {level, max_minutes, vc_advance_horizon(vc), vc.garbage_bytes};
  vc.events.last_collection_start = vc.request->needed.horizon;
  vc.wanted = false;
  // Busy is set here rather than when the driver wakes, so no second request can slip in between
  // and replace this one.
  begin_run(vc);
  vc.changed.notify_all();
}

// The driver's thread. It also starts the run that a refused request is owed.
void vc_silos_collector(vc_manager& vc) {
  std::unique_lock lock(vc.mutex);
  // An accepted request is still taken up after a stop. Otherwise busy would stay set and
  // vc_collectors_stop would wait forever.
  while (vc.request || !vc.stop) {
    if (vc.request) {
      const vc_manager::Request request = *std::exchange(vc.request, std::nullopt);
      lock.unlock();
      run(vc, request);
      vc.garbage_bytes -= request.garbage_bytes;
      lock.lock();
      end_run(vc);
    } else if (!vc.wanted || !vc.auto_collect) {
      // Nothing is owed, so there is no flag to poll and only a notification can bring work.
      vc.changed.wait(lock);
    } else if (!vc.busy && may_start(vc, CollectReason::kScheduled) &&
               !is_too_early(vc, CollectReason::kScheduled)) {
      // The owed run has the normal level and no time limit, whatever the refused request asked
      // for.
      accept(vc, CollectLevel::kNormal, 0);
    } else {
      // The time limit is needed because the interval runs out, and backups end, without a
      // notification.
      vc.changed.wait_for(lock, kPollInterval);
    }
  }
  if (vc.wanted && vc.auto_collect) {
    RunLog(vc, CollectLevel::kNormal)("cancelled next automatic version collection scheduled");
  }
}

sts_status set_interval(vc_manager& vc, std::atomic<int32_t>& setting, const vc_interval& bounds,
                        int32_t value, sts_status message) {
  // Both bounds are allowed values. A refused value leaves the setting alone and is not logged.
  if (value < bounds.min || value > bounds.max) return sts::rur::INVRUNFREQ;
  setting = value;
  msglog_putsts(vc.log, message, value);
  return sts::OK;
}

// Passes over the datafile until running transactions, too, have let go of their pages in it.
sts_status empty_silo(vc_manager& vc, uint32_t silo) {
  const RunLog log(vc, CollectLevel::kEmptying, silo);
  log("beginning emptying datafile");
  vc_totals totals;
  sts_status status = sts::OK;
  for (uint32_t last_left = 0;; rvx_thread_sleep(kPollInterval)) {
    // The horizon is advanced for each pass, so versions that a snapshot held during the last pass
    // may go in this one.
    const vc_assignment assignment{silo, CollectLevel::kEmptying, vc_advance_horizon(vc)};
    tm_bulk_load_flush(vc.om.tm);
    const vc_result result = vc_silo_collector(vc, assignment);
    sm_sync(storage_of(vc));
    totals += result.totals;

    // What is left is assigned after the totals were added, so the figure is the present one and
    // not a sum over the passes.
    const uint32_t left = totals.pages_not_collected = sm_silo_used_pages(storage_of(vc), silo);
    if (left == 0) break;
    // A failure of the collector is reported in preference to a shutdown. Pages that are merely
    // still in use lead to another pass.
    if (failed(result.failure) || is_stopping(vc)) {
      status = failed(result.failure) ? result.failure : sts::rur::INVFILESTATE;
      break;
    }
    // Logs only when the number has changed, so a long wait for one transaction does not fill the
    // log.
    if (std::exchange(last_left, left) != left) log("%d uncollected page(s)\n", left);
  }
  log("%d page(s) collected, %d page(s) not collected", totals.pages_collected,
      totals.pages_not_collected);
  log("%d version(s) copied, %d version(s) and %d transaction(s) collected", totals.versions_copied,
      totals.versions_collected, totals.transactions_collected);
  return status;
}

}  // namespace

vc_totals& vc_totals::operator+=(const vc_totals& other) {
  bytes_collected += other.bytes_collected;
  bytes_copied += other.bytes_copied;
  versions_collected += other.versions_collected;
  versions_copied += other.versions_copied;
  pages_collected += other.pages_collected;
  pages_not_collected += other.pages_not_collected;
  transactions_collected += other.transactions_collected;
  deletions_collected += other.deletions_collected;
  // The one figure that is not a sum: totals with highest tids 12 and 30 give 30.
  highest_tid = std::max(highest_tid, other.highest_tid);
  return *this;
}

vc_manager::vc_manager(msglog* server_log, SM_SERVER_EVENTS& server_events, rur_ltime& clock,
                       rur_om& objects, const vc_options& settings)
    : log(server_log),
      events(server_events),
      om(objects),
      options(settings),
      versions(clock),
      auto_collect(settings.auto_collect),
      run_seconds(settings.run_interval.seconds),
      clearing_seconds(settings.clearing_interval.seconds) {
  // The thread is started in the body, after the members have been initialized, because it uses
  // them at once.
  const sts_status status = rvx_thread_make(driver, "vc_collectors", kCollectorPriority,
                                            [this] { vc_silos_collector(*this); });
  if (failed(status)) sts_raise(status);
}

// The driver's thread works on this object, so it has to be joined before the members go.
vc_manager::~vc_manager() { vc_collectors_stop(*this); }

// Returns the number of datafiles to be collected, or 0 if no run starts now. A request refused
// for being early or for a busy manager is remembered, and the driver makes up for it later.
uint32_t vc_collect_start(vc_manager& vc, CollectLevel level, uint32_t max_minutes,
                          CollectReason reason) {
  std::scoped_lock lock(vc.mutex);
  if (!may_start(vc, reason)) return 0;
  if (vc.busy || is_too_early(vc, reason)) {
    // Several refused requests are owed a single run, so only the first has to wake the driver.
    if (!std::exchange(vc.wanted, true)) vc.changed.notify_all();
    return 0;
  }
  const uint32_t collectors = sm_sum_silo_usage(storage_of(vc)).silos;
  if (collectors == 0) sts_raise(sts::rur::VCNOCLTR);
  // Caps the level, so no caller gets one above kThorough by this way.
  accept(vc, std::min(level, CollectLevel::kThorough), max_minutes);
  return collectors;
}

// Starts a run at half the garbage for which vc_space_is_coming would hold a writer up, in the
// hope that none has to wait.
void vc_collect_early(vc_manager& vc) noexcept {
  try {
    const SM_CTX& sm = storage_of(vc);
    // Most commits leave too little to look further.
    if (vc.garbage_bytes / sm.page_size < kToleratedGarbagePages / 2) return;
    const uint64_t threshold = tolerated_garbage_pages(sm) / 2;
    std::scoped_lock lock(vc.mutex);
    // The garbage is read again under the lock, because a run may have ended and reduced it
    // meanwhile.
    if (vc.busy || vc.garbage_bytes / sm.page_size < threshold ||
        !may_start(vc, CollectReason::kSpace)) {
      return;
    }
    accept(vc, CollectLevel::kNormal, 0);
  } catch (...) {
    // A writer that runs short of space asks again.
  }
}

// True tells the writer to look for a free page again after this short wait, and not that there is
// one. False means that waiting is not worthwhile or that no run can start.
bool vc_space_is_coming(vc_manager& vc) {
  const SM_CTX& sm = storage_of(vc);
  const uint64_t tolerated = tolerated_garbage_pages(sm);
  std::unique_lock lock(vc.mutex);
  if (vc.garbage_bytes / sm.page_size < tolerated || !may_start(vc, CollectReason::kSpace)) {
    return false;
  }
  if (!vc.busy) accept(vc, CollectLevel::kNormal, 0);
  vc.changed.wait_for(lock, kSpacePollInterval);
  return true;
}

// True means that a run has ended since the call, even if it freed nothing. False means that none
// was waited for to its end, so looking again is of little use.
bool vc_reclaim_space(vc_manager& vc) {
  const SM_CTX& sm = storage_of(vc);
  const uint64_t free_before = sm_free_pages_total(sm);
  {
    std::unique_lock lock(vc.mutex);
    // Every writer that finds no room asks, and another run would find what the last one did.
    if (vc.fruitless && vc.garbage_bytes <= vc.fruitless->garbage_bytes &&
        Clock::now() < vc.fruitless->at + kFruitlessPause) {
      return false;
    }
    // A run that is under way may have a horizon from before the garbage.
    const uint64_t enough = vc.runs_ended + (vc.busy ? 2 : 1);
    while (vc.runs_ended < enough) {
      // Tested again at each turn, since a shutdown or a backup may begin during the wait and no
      // run would then come.
      if (!may_start(vc, CollectReason::kSpace)) return false;
      if (!vc.busy) accept(vc, CollectLevel::kNormal, 0);
      vc.changed.wait_for(lock, kPollInterval);
    }
  }
  const bool freed = sm_free_pages_total(sm) > free_before;
  std::scoped_lock lock(vc.mutex);
  if (freed) {
    vc.fruitless.reset();
  } else {
    // Notes the garbage along with the time, so a later commit that leaves more ends the pause
    // early.
    vc.fruitless = vc_manager::Fruitless{Clock::now(), vc.garbage_bytes};
  }
  return true;
}

// Waits for its turn and then holds the busy mark itself, which keeps ordinary runs away for the
// whole emptying.
sts_status vc_empty_silo(vc_manager& vc, uint32_t silo) {
  std::unique_lock lock(vc.mutex);
  vc.changed.wait(lock, [&] { return !vc.busy; });
  // Tested after the wait, as the stop may have come during it.
  if (is_stopping(vc)) return sts::rur::INVFILESTATE;
  begin_run(vc);
  lock.unlock();
  const sts_status status = empty_silo(vc, silo);
  lock.lock();
  end_run(vc);
  return status;
}

// The manager was idle at the moment of the test, but a new run may begin as soon as the lock is
// gone.
void vc_await_idle(vc_manager& vc) {
  std::unique_lock lock(vc.mutex);
  vc.changed.wait(lock, [&] { return !vc.busy; });
}

void vc_collectors_stop(vc_manager& vc) {
  std::unique_lock lock(vc.mutex);
  // A second call, such as the destructor's after an explicit stop, returns at once and does not
  // join again.
  if (vc.stop.exchange(true)) return;
  vc.changed.notify_all();
  // Also waits for an emptying, which runs on another thread and would not be covered by joining
  // the driver.
  vc.changed.wait(lock, [&] { return !vc.busy; });
  // The driver needs the mutex to leave its loop, so joining while holding it would never end.
  lock.unlock();
  msglog_putsts(vc.log, sts::rur::VCSHUTCOLTOR);
  vc.driver.join();
  msglog_putsts(vc.log, sts::rur::VCSHUTAUTOVC);
}

sts_status vc_set_autocollect_freq(vc_manager& vc, int32_t seconds) {
  return set_interval(vc, vc.run_seconds, vc.options.run_interval, seconds,
                      sts::rur::AUTOVCRUNFREQ);
}

sts_status vc_set_sot_clear_freq(vc_manager& vc, int32_t seconds) {
  return set_interval(vc, vc.clearing_seconds, vc.options.clearing_interval, seconds,
                      sts::rur::CLRSOTRUNFREQ);
}

sts_status vc_load_silos_start(vc_manager& vc) {
  msglog_putsts(vc.log, sts::rur::VCLOADINIT);
  // Each datafile's thread enters the slots of each run of pages that it reads together.
  std::mutex threads_mutex;
  std::map<std::thread::id, rur_restart_slots> slots_by_thread;
  // The lock covers only the lookup. References into a std::map stay valid when other threads
  // insert, so each thread goes on to use its own slots without the lock.
  const auto slots_of_thread = [&]() -> rur_restart_slots& {
    std::scoped_lock lock(threads_mutex);
    return slots_by_thread[std::this_thread::get_id()];
  };
  const sts_status status = sm_scan_silos(
      storage_of(vc),
      [&](const uint8_t* page) { rur_restart_note_page(vc.om, page, slots_of_thread()); },
      [&] { rur_restart_load_slots(vc.om, slots_of_thread()); });
  if (succeeded(status)) msglog_putsts(vc.log, sts::rur::VCLOADCOMPL);
  return status;
}

}  // namespace rv
