#pragma once

#include <functional>
#include <string>

#include "runtime/status.h"
#include "server/runtime/executive.h"
#include "server/storage/server_events.h"

namespace rv {

struct SOMENV;

// Writes or reads one backup file at a time, for a caller who waits or for one who does not. The
// owner keeps its callers from coming side by side.
class FileWork {
 public:
  FileWork(SOMENV& env, ServerEvent event, const char* thread_name)
      : env_(env), event_(event), thread_name_(thread_name) {}

  // Runs `work` while the event is untriggered. What it raises is logged under `failure`, and
  // becomes the result, or in the background the event's outcome. There has been a join() since the
  // last run.
  sts_status run(bool synchronous, std::string failure, std::function<void()> work);

  void join() { thread_.join(); }

 private:
  SOMENV& env_;
  const ServerEvent event_;
  const char* const thread_name_;
  RvxThread thread_;
};

}  // namespace rv
