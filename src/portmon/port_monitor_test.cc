#include "portmon/port_monitor.h"

#include <gmock/gmock.h>

#include "runtime/files.h"
#include "support/scratch.h"

namespace rv {
namespace {

using testing::HasSubstr;
using Clock = RefusalLog::Clock;

std::string text_of(const std::string& path) {
  std::string text;
  EXPECT_EQ(ft_readfile(path, ReadMode::kText, text), sts::OK);
  return text;
}

// Each peer's first refusal is admitted; those within the interval after it are counted, and the
// count is logged with the next admitted one. Peers beyond the table's room share one run.
TEST(RefusalLog, AdmitsTheFirstOfARunAndCountsTheRest) {
  const test::ScratchDirectory dir;
  msglog log;
  ASSERT_EQ(log.open(dir / "pm.log"), sts::OK);
  RefusalLog refusals(log);
  const Clock::time_point start = Clock::now();
  const Clock::duration interval = RefusalLog::kInterval;

  EXPECT_TRUE(refusals.admit("alice", start));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(refusals.admit("alice", start + interval / 2));
  EXPECT_TRUE(refusals.admit("bob", start + interval / 2));
  EXPECT_EQ(text_of(dir / "pm.log"), "");
  EXPECT_TRUE(refusals.admit("alice", start + interval));
  EXPECT_THAT(text_of(dir / "pm.log"), HasSubstr("5 more requests from alice "));
  EXPECT_FALSE(refusals.admit("alice", start + interval * 3 / 2));
  EXPECT_FALSE(refusals.admit("bob", start + interval));
  refusals.flush(start + interval * 2);
  const std::string flushed = text_of(dir / "pm.log");
  EXPECT_THAT(flushed, HasSubstr("1 more requests from alice "));
  EXPECT_THAT(flushed, HasSubstr("1 more requests from bob "));

  // A table full of running peers admits the first of the others, and then counts them together.
  const Clock::time_point later = start + interval * 10;
  for (size_t peer = 0; peer < RefusalLog::kMostPeers; ++peer) {
    EXPECT_TRUE(refusals.admit("p" + std::to_string(peer), later));
    EXPECT_FALSE(refusals.admit("p" + std::to_string(peer), later));
  }
  EXPECT_TRUE(refusals.admit("newcomer", later));
  EXPECT_FALSE(refusals.admit("another", later));
  refusals.flush(later);
  EXPECT_THAT(text_of(dir / "pm.log"), HasSubstr("1 more requests from others "));
}

}  // namespace
}  // namespace rv
