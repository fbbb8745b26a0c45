/*
 * Makes two recordings of the same database with made-up samples, and checks that a reader opened
 * on the first still reads the first after the second has begun.
 */
#include "server/services/monitor/activity_log.h"

#include <gtest/gtest.h>

#include "runtime/files.h"
#include "support/scratch.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

// Records until at least three samples are in the log; their call counters run from `first`.
void record_from(uint32_t first) {
  // Declared before the recorder, so that it outlives the thread whose callback triggers it.
  const RVX_EVENT enough("enough", 3);
  ActivityRecorder recorder(
      "demo", nullptr,
      [&, calls = first]() mutable {
        enough.trigger();
        // 2 to the power of 40 does not fit in 32 bits, so a truncated fetch counter would show.
        return MON_ACTIVITY{.fetches = uint64_t{1} << 40, .calls = calls++, .page_kb = 8};
      },
      std::chrono::milliseconds(2));
  ASSERT_OK(recorder.start());
  enough.wait();
}

TEST(ActivityLog, EachRecordingIsAFileOfItsOwn) {
  const ScratchDirectory directory;
  const ScopedVariable log_directory("RAVONEL_LOG", directory.path());
  record_from(100);
  ActivityLogReader earlier(nullptr);
  ASSERT_OK(earlier.open(activity_log_path("demo"), 6));
  record_from(1000);
  ActivityLogReader later(nullptr);
  // Six hours cover 180 samples, so reading starts at the first one as long as the recording holds
  // no more than that.
  ASSERT_OK(later.open(activity_log_path("demo"), 6));

  for (const auto& [reader, first] : {std::pair{&earlier, 100u}, {&later, 1000u}}) {
    std::array<MON_ACTIVITY, 3> samples{};
    OutBuffer<MON_ACTIVITY> buffer(samples);
    ASSERT_OK(reader->read(buffer));
    EXPECT_EQ(samples[0].calls, first);
    EXPECT_EQ(samples[2].calls, first + 2);
    EXPECT_EQ(samples[2].fetches, uint64_t{1} << 40);
    EXPECT_EQ(samples[2].page_kb, 8);
  }
}

}  // namespace
}  // namespace rv::test
