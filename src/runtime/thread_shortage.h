// A shortage of threads as a log tells of it.

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

class msglog;

// Tells of a shortage of threads once when it begins, and once when it is over with the number of
// peers that it touched: however many peers come while it lasts, the log grows by two lines. It
// is over once threads have been made for kQuietTime. For one thread, which makes the threads.
class ThreadShortage {
 public:
  // A shortage that comes back within this time goes on as the same one.
  static constexpr std::chrono::seconds kQuietTime{60};

  // `meanwhile` says what becomes of a peer that can have no thread; `over` tells of the end, with
  // the number of peers in place of its %d.
  ThreadShortage(msglog* log, std::string meanwhile, std::string over);
  ~ThreadShortage() { end(); }
  ThreadShortage(const ThreadShortage&) = delete;
  ThreadShortage& operator=(const ThreadShortage&) = delete;

  // A peer had no thread, for `reason`.
  void note_failure(std::string_view reason);
  void note_thread();

 private:
  void end();

  msglog* log_;
  const std::string meanwhile_;
  const std::string over_;
  bool open_ = false;
  uint32_t peers_ = 0;
  std::chrono::steady_clock::time_point last_failure_;
};

}  // namespace rv
