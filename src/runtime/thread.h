// Named threads. Conditions, once-only initialisation and thread keys are the standard library's.

#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rv {

// A critical section: its holder may enter it again.
using rvs_mutex = std::recursive_mutex;

// A thread that the system's tools list under its name. Destruction waits for its end.
class rvs_thread {
 public:
  rvs_thread() = default;
  // Raises a system-call status when the thread cannot be created.
  rvs_thread(std::string name, std::function<void()> body);

  // Does nothing when there is no thread, or it has been joined.
  void join();
  bool joinable() const { return thread_.joinable(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::jthread thread_;
};

}  // namespace rv
