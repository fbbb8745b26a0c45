/*
 * Sorts failures into retryable ones and lost connections, and paces the retries.
 * RetryBackoff::Wait sleeps for a random time within a range that grows with the retry count,
 * until Succeeded resets that count. The total keeps growing across units of work.
 */
#include "runtime/retry.h"

#include <algorithm>
#include <thread>

namespace rv {
namespace {

// The waits are cut into slices so that a stop flag is seen soon.
constexpr std::chrono::milliseconds kSlice{10};

}  // namespace

bool sts_is_retryable(sts_status status) {
  return status == sts::DEADLOCKABORT || status == sts::TRANABORTED || status == sts::NOTRANS ||
         status == sts::NOTRANORVERSION;
}

bool sts_is_connection_lost(sts_status status) {
  return status == sts::CONNLOST || status == sts::CONNTIMEOUT;
}

std::string sts_cleanup_line(std::string_view tool, sts_status status, std::string_view message) {
  if (sts_is_connection_lost(status)) return {};
  const std::string text = message.empty() ? sts_msgl(status) : std::string(message);
  return std::string(tool) + " Cleanup Context : " + text + "\n";
}

RetryBackoff::RetryBackoff(const std::atomic<bool>* stop, Limits limits)
    : stop_(stop), limits_(limits), random_(std::random_device{}()) {}

bool RetryBackoff::Wait(sts_status failure) {
  if (!sts_is_retryable(failure) || exhausted() || stopped()) return false;
  // The range doubles with every retry of the unit of work, up to the widest.
  const int doublings = static_cast<int>(std::min<uint32_t>(retries_, 16));
  // With the default limits the ranges run 8, 16, 32 ms and so on; the eighth, 1024, is cut to
  // 1000. Bounding the doublings at 16 keeps the shift small however many retries are allowed.
  const auto range = std::min<std::chrono::milliseconds>(limits_.first * (int64_t{1} << doublings),
                                                         limits_.longest);
  // A range of 0 is raised to 1, since the distribution needs its lower bound not above its upper.
  std::uniform_int_distribution<int64_t> pick(1, std::max<int64_t>(range.count(), 1));
  auto left = std::chrono::milliseconds(pick(random_));
  while (left.count() > 0) {
    if (stopped()) return false;
    const auto slice = std::min(left, kSlice);
    std::this_thread::sleep_for(slice);
    left -= slice;
  }
  if (stopped()) return false;
  // Counted only after a full wait, so a stopped one leaves both counts alone.
  ++retries_;
  ++total_;
  return true;
}

}  // namespace rv
