// Work that a transaction loses to a deadlock or to an abort from outside, tried again.
//
// After one of the retryable statuses the transaction is gone and none of its changes stand, so the
// whole unit of work (a batch, a document, a group of links) can be done again in a new one. Two
// writers that deadlock each other would deadlock again if both came back at once: each waits a
// short random time first, the range growing with every retry, so one of them gets ahead. The
// retries of one unit of work are bounded; at the bound the caller gives up with the status of the
// last failure. A stop flag, when given, ends the waiting at once.

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

// DEADLOCKABORT, TRANABORTED, NOTRANS and NOTRANORVERSION of the client API: the transaction has
// ended without its changes.
bool sts_is_retryable(sts_status status);

// CONNLOST and CONNTIMEOUT of the client API: the connection is gone, and with it any transaction
// that it held. A commit that failed so may still have taken effect: nothing tells.
bool sts_is_connection_lost(sts_status status);

// The line that a tool's clean-up ("XML", "DTS", "SDL") prints on standard error for a call that
// failed with `status`: "<tool> Cleanup Context : " and `message` (the context's text of the
// failure), or the status's own text when `message` is empty. Empty for a lost connection: the
// run's own failure has said so, and the server ends what the connection held.
std::string sts_cleanup_line(std::string_view tool, sts_status status, std::string_view message);

class RetryBackoff {
 public:
  struct Limits {
    uint32_t retries = 64;                    // of one unit of work
    std::chrono::milliseconds first{8};       // the range of the first wait
    std::chrono::milliseconds longest{1000};  // the widest range
  };

  explicit RetryBackoff(const std::atomic<bool>* stop = nullptr) : RetryBackoff(stop, Limits{}) {}
  RetryBackoff(const std::atomic<bool>* stop, Limits limits);

  // After a failure of the unit of work: false when `failure` is not retryable, when the bound is
  // reached or when the stop flag is set (before or during the wait). Otherwise it waits a random
  // time, counts the retry and returns true.
  bool Wait(sts_status failure);

  // A new unit of work: the count of its retries starts again.
  void Succeeded() { retries_ = 0; }

  uint32_t retries() const { return retries_; }      // of the current unit of work
  uint32_t total_retries() const { return total_; }  // of all of them
  bool stopped() const { return stop_ != nullptr && stop_->load(); }
  bool exhausted() const { return retries_ >= limits_.retries; }
  const Limits& limits() const { return limits_; }

 private:
  const std::atomic<bool>* stop_;
  Limits limits_;
  uint32_t retries_ = 0;
  uint32_t total_ = 0;
  std::minstd_rand random_;
};

}  // namespace rv
