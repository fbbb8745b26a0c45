#pragma once

// Where readers of the past and the version collector meet. A reader holds a use count on the time
// it reads; the collector keeps whatever is visible at a held time or at or after the horizon.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "runtime/ids.h"
#include "server/objman/clock.h"

namespace rv {

struct rur_task;
struct vc_manager;

enum class VersionUse : uint8_t { kStream = 0, kQuery = 1, kSnapshot = 2 };
inline constexpr size_t kVersionUses = 3;

// The use counts of one time. It exists while any of them is above zero.
using vc_vlock = std::array<uint32_t, kVersionUses>;

// Part of the vc_manager. Guarded by the clock lock, which every function below takes.
struct vc_version_locks {
  explicit vc_version_locks(rur_ltime& database_clock) : clock(database_clock) {}

  rur_ltime& clock;
  std::map<ltime, vc_vlock> locks;
  ltime horizon = 0;  // an older time can be locked only while somebody still holds it
  uint32_t snapshot_count = 0;
};

// The times that a task holds, as far as it can keep track: two for each use.
struct vc_task_versions {
  struct Slot {
    ltime time = 0;
    int32_t count = 0;
  };
  std::array<std::array<Slot, 2>, kVersionUses> slots;
};

// False when `time` may have been collected. Given a task, the lock is noted in it.
bool vc_lock_version(vc_manager& vc, ltime time, VersionUse use, rur_task* task = nullptr);
ltime vc_lock_current_version(vc_manager& vc, rur_task* task, VersionUse use);

// False when there was no such count. Given a task, the unlock is checked against its notes; a
// `cautious` one then keeps the task's last count on the version that it is reading.
bool vc_unlock_version(vc_manager& vc, ltime time, VersionUse use, rur_task* task = nullptr,
                       bool cautious = false);

// An operator's release of one snapshot count. False when nobody holds `time`.
bool adm_unlock_version(vc_manager& vc, ltime time);

// The horizon.
ltime vc_collect_time(vc_manager& vc);

// What a collection run has to keep.
struct vc_needed_times {
  ltime horizon = 0;
  std::vector<ltime> locked;  // ascending
};

// Below the horizon the set of locked times only shrinks, so a copy stays safe to collect by.
vc_needed_times vc_needed_versions(vc_manager& vc);
// Moves the horizon up to the clock, as the start of a collection run does.
vc_needed_times vc_advance_horizon(vc_manager& vc);

}  // namespace rv
