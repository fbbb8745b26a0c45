#include "runtime/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rv {
namespace {

constexpr RetryBackoff::Limits kQuick{
    .retries = 3, .first = std::chrono::milliseconds(1), .longest = std::chrono::milliseconds(2)};

TEST(RetryBackoff, RetriesOnlyALostTransactionAndOnlySoOften) {
  for (const sts_status lost :
       {sts::DEADLOCKABORT, sts::TRANABORTED, sts::NOTRANS, sts::NOTRANORVERSION}) {
    EXPECT_TRUE(sts_is_retryable(lost)) << lost;
  }
  for (const sts_status other : {sts::SUCCESS, sts::NOSUCHCLASS, sts::SCHEMATRANABORTED}) {
    EXPECT_FALSE(sts_is_retryable(other)) << other;
  }

  RetryBackoff retry(nullptr, kQuick);
  EXPECT_FALSE(retry.Wait(sts::NOSUCHCLASS));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(retry.Wait(sts::DEADLOCKABORT));
    EXPECT_EQ(retry.retries(), static_cast<uint32_t>(i));
  }
  EXPECT_TRUE(retry.exhausted());
  EXPECT_FALSE(retry.Wait(sts::DEADLOCKABORT));  // the bound: the caller gives up
  retry.Succeeded();                             // the next unit of work has its own bound
  EXPECT_TRUE(retry.Wait(sts::DEADLOCKABORT));
  EXPECT_EQ(retry.total_retries(), 4u);
}

TEST(RetryBackoff, TheStopFlagEndsAWait) {
  std::atomic<bool> stop = false;
  RetryBackoff quick(&stop, kQuick);
  EXPECT_TRUE(quick.Wait(sts::DEADLOCKABORT));
  stop = true;
  EXPECT_FALSE(quick.Wait(sts::DEADLOCKABORT));

  // A wait of up to an hour returns soon after the flag is set from another thread.
  stop = false;
  RetryBackoff slow(
      &stop, {.retries = 1, .first = std::chrono::hours(1), .longest = std::chrono::hours(1)});
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
  });
  EXPECT_FALSE(slow.Wait(sts::DEADLOCKABORT));
  stopper.join();
  EXPECT_EQ(slow.retries(), 0u);
}

}  // namespace
}  // namespace rv
