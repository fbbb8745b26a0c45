#pragma once

// What the code for managed objects needs of its task, time and again.

#include <cstdint>
#include <utility>

#include "server/objman/environment.h"
#include "server/objman/task.h"

namespace rv {

// For a step that has no expected failure. The status is raised as the client knows it.
inline void raise_on_failure(sts_status status) {
  if (failed(status)) sts_raise(rur_status_map(status, false));
}

inline oid_t draw_object_id(rur_task& task, ObjectSpace space) {
  oid_t id = 0;
  raise_on_failure(rur_oid_next(task.env.ids, space, id));
  return id;
}

// While it lives, and if `wanted`, the transaction's reads take write locks.
[[nodiscard]] inline ScopedValue<bool> read_for_update(rur_task& task, bool wanted = true) {
  return {task.update_lock_mode, wanted && task.tran != nullptr};
}

// While it lives the task works in its transaction; the version that it was reading stays locked.
[[nodiscard]] inline ScopedValue<ltime> suspend_version(rur_task& task) {
  return {task.internal_version, 0};
}

// While it lives the task reads the latest committed state, without locks, unless it is reading a
// version already.
class CurrentVersionRead {
 public:
  explicit CurrentVersionRead(rur_task& task) : task_(task), began_(task.internal_version == 0) {
    if (began_) rur_task_version_begin(task, 0);
  }
  CurrentVersionRead(const CurrentVersionRead&) = delete;
  CurrentVersionRead& operator=(const CurrentVersionRead&) = delete;
  ~CurrentVersionRead() {
    if (began_) rur_task_version_end(task_);
  }

 private:
  rur_task& task_;
  const bool began_;
};

}  // namespace rv
