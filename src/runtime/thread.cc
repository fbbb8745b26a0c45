/*
 * Starts a std::jthread that names itself before running the body, and raises a status when the
 * start fails.
 */
#include "runtime/thread.h"

#include <system_error>

#include "platform/system.h"
#include "runtime/status.h"

namespace rv {

rvs_thread::rvs_thread(std::string name, std::function<void()> body) : name_(std::move(name)) {
  try {
    // The lambda holds its own name, so moving the rvs_thread does not disturb it.
    thread_ = std::jthread([name = name_, body = std::move(body)] {
      set_current_thread_name(name);
      body();
    });
  } catch (const std::system_error& error) {
    sts_raise(sts_from_system({SystemCall::kSpawn, error.code().value()}), name_);
  }
}

void rvs_thread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace rv
