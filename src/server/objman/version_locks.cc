#include "server/objman/version_locks.h"

#include <fmt/core.h>

#include <mutex>

#include "runtime/msglog.h"
#include "server/objman/task.h"
#include "server/objman/version_collection.h"

namespace rv {
namespace {

size_t index_of(VersionUse use) { return static_cast<size_t>(use); }

void vc_check_lock(vc_manager& vc, rur_task& task, ltime time, VersionUse use) {
  for (vc_task_versions::Slot& slot : task.versions.slots[index_of(use)]) {
    if (slot.count > 0 && slot.time != time) continue;
    slot.time = time;
    ++slot.count;
    return;
  }
  msglog_putmsg(vc.log, "vc_check_lock failed");
}

// Whether the unlock may go ahead.
bool vc_check_unlock(vc_manager& vc, rur_task& task, ltime time, VersionUse use, bool cautious) {
  auto& [first, second] = task.versions.slots[index_of(use)];
  if (second.count > 0 && second.time == time) {
    --second.count;
    return true;
  }
  cautious = cautious && time == task.internal_version;
  if (first.time == time && first.count > (cautious ? 1 : 0)) {
    --first.count;
    return true;
  }
  msglog_putmsg(vc.log, fmt::format("vc_check_unlock failed: cautious {:d} type {}\n", cautious,
                                    index_of(use)));
  return !cautious;
}

}  // namespace

bool vc_lock_version(vc_manager& vc, ltime time, VersionUse use, rur_task* task) {
  vc_version_locks& versions = vc.versions;
  std::scoped_lock lock(versions.clock);
  if (time < versions.horizon && !versions.locks.contains(time)) return false;
  ++versions.locks[time][index_of(use)];
  if (task) vc_check_lock(vc, *task, time, use);
  return true;
}

ltime vc_lock_current_version(vc_manager& vc, rur_task* task, VersionUse use) {
  std::scoped_lock lock(vc.versions.clock);
  const ltime now = rur_ltime_get(vc.versions.clock);
  vc_lock_version(vc, now, use, task);
  return now;
}

bool vc_unlock_version(vc_manager& vc, ltime time, VersionUse use, rur_task* task, bool cautious) {
  if (task && !vc_check_unlock(vc, *task, time, use, cautious)) return false;
  std::scoped_lock lock(vc.versions.clock);
  const auto held = vc.versions.locks.find(time);
  if (held == vc.versions.locks.end() || held->second[index_of(use)] == 0) return false;
  --held->second[index_of(use)];
  if (held->second == vc_vlock{}) vc.versions.locks.erase(held);
  return true;
}

bool adm_unlock_version(vc_manager& vc, ltime time) {
  const auto report = [&](const std::string& outcome) {
    msglog_putmsg(vc.log, fmt::format("adm_unlock_version: version {} {}", time, outcome));
  };
  std::scoped_lock lock(vc.versions.clock);
  if (!vc.versions.locks.contains(time)) {
    report("not found");
    return false;
  }
  vc_unlock_version(vc, time, VersionUse::kSnapshot);
  if (const auto held = vc.versions.locks.find(time); held != vc.versions.locks.end()) {
    const auto [streams, queries, snapshots] = held->second;
    report(fmt::format("decrement use count {}", streams + queries + snapshots));
  } else {
    report("removed");
  }
  return true;
}

ltime vc_collect_time(vc_manager& vc) {
  std::scoped_lock lock(vc.versions.clock);
  return vc.versions.horizon;
}

vc_needed_times vc_needed_versions(vc_manager& vc) {
  std::scoped_lock lock(vc.versions.clock);
  vc_needed_times needed{vc.versions.horizon, {}};
  for (const auto& [time, counts] : vc.versions.locks) needed.locked.push_back(time);
  return needed;
}

vc_needed_times vc_advance_horizon(vc_manager& vc) {
  std::scoped_lock lock(vc.versions.clock);
  vc.versions.horizon = rur_ltime_get(vc.versions.clock);
  return vc_needed_versions(vc);
}

}  // namespace rv
