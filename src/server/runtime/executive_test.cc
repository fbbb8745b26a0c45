#include "server/runtime/executive.h"

#include <gtest/gtest.h>

#include "server/runtime/event.h"
#include "server/runtime/pipe.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

TEST(Executive, AWakeUnderTheSleepersLockIsNeverLost) {
  std::mutex mutex;
  int waiting_for = 0;
  int given = 0;
  constexpr int kRounds = 2000;
  RvxThread sleeper;
  ASSERT_EQ(rvx_thread_make(sleeper, "sleeper", 0,
                            [&] {
                              std::unique_lock lock(mutex);
                              while (waiting_for++ < kRounds)
                                ASSERT_TRUE(rvx_thread_sleep(1min, lock));
                            }),
            sts::OK);
  while (given < kRounds) {
    std::scoped_lock lock(mutex);
    if (waiting_for == given) continue;
    ++given;
    EXPECT_TRUE(rvx_thread_wake(*sleeper.record()));
  }
  sleeper.join();
  EXPECT_FALSE(rvx_thread_wake(*sleeper.record()));
  EXPECT_FALSE(rvx_thread_sleep(1ms));
}

TEST(Event, CountsUpToItsThreshold) {
  const RVX_EVENT done("done", 0);
  EXPECT_TRUE(done.is_triggered());
  done.untrigger();
  done.untrigger();
  done.trigger();
  EXPECT_FALSE(done.wait_for(1ms));
  done.trigger();
  EXPECT_TRUE(done.wait_for(0ms));
}

TEST(Event, AReleaseOutlastsTheCountAndTheEvent) {
  for (int round = 0; round < 200; ++round) {
    RVX_EVENT meeting("meeting", 2);
    const std::jthread other([meeting] {
      meeting.trigger_and_wait();
      meeting.reset();
    });
    // Whichever comes first has to leave although the other resets the count at once.
    meeting.trigger_and_wait();
    meeting.reset();
    rvx_event_unmake(meeting);
  }
}

TEST(Pipe, DeliversByPriorityThenInOrder) {
  RVX_PIPE<int> pipe("pipe");
  pipe.write(3, 0);
  pipe.write(1, 3);
  pipe.write(2, 3);
  EXPECT_EQ(pipe.count(), 3u);
  for (const int expected : {1, 2, 3}) EXPECT_EQ(pipe.read(), expected);
  EXPECT_FALSE(pipe.read_nowait());
  const std::jthread writer([&] { pipe.write(4, 1); });
  EXPECT_EQ(pipe.read(), 4);
}

}  // namespace
}  // namespace rv
