/*
 * Drives the task layer through its public calls and checks three things: the status raised or
 * returned, what stays behind in the managers, and what reaches the log. The fixture's task has
 * already begun and belongs to the test's thread, so a second task needs a thread of its own,
 * which std::async provides. Steps within a test build on each other and cannot be reordered.
 */
#include "server/objman/task.h"

#include <gmock/gmock.h>

#include <future>

#include "support/engine_test.h"

namespace rv {
namespace {

using test::EngineTest;
using test::raised;
using namespace std::chrono_literals;
using testing::HasSubstr;

using Task = EngineTest;

size_t occurrences(const std::string& text, std::string_view word) {
  size_t count = 0;
  // The search resumes one character further on, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST_F(Task, DoesOneThingAtATime) {
  EXPECT_EQ(raised([&] { rur_task_create(env()); }), sts::rur::TASKCTXSET);
  EXPECT_EQ(raised([&] { rur_task_begin(task()); }), sts::rur::TASKACTIVE);
  EXPECT_EQ(raised([&] { rur_tran_commit(task()); }), sts::rur::NULLTRAN);

  const ltime now = rur_qtran_start(task(), 0);
  EXPECT_EQ(raised([&] { rur_tran_start(task(), 0); }), sts::rur::NONESTTRAN);
  EXPECT_THAT(logged(), HasSubstr(" struct tran=0 qtran= " + std::to_string(now)));
  rur_task_version_begin(task(), now);
  // Repeating the time already in use is accepted; only a different one raises.
  rur_task_version_begin(task(), now);
  EXPECT_EQ(raised([&] { rur_task_version_begin(task(), now + 1); }), sts::rur::NONESTTRAN);
  rur_qtran_end(task());

  // Nothing unpins this by hand: ending the task has to drop it.
  rur_obj_pin_read(task(), ObjectSpace::kGeneral, kRootDictionary);
  rur_task_end(task());
  EXPECT_TRUE(task().read_pins.empty());
  EXPECT_TRUE(vc_needed_versions(env().vc).locked.empty());
  EXPECT_EQ(raised([&] { rur_task_end(task()); }), sts::rur::INACTIVETASK);
}

TEST_F(Task, AClientWaitsUntilTheDatabaseIsOpenAndLeavesNothingBehind) {
  rur_task_synch_make(env());
  auto client = std::async(std::launch::async, [&] {
    rur_task& own = rur_task_create(env());
    rur_task_begin(own);
    rur_tran_start(own, 0);
    rur_task_version_begin(own, 0);
    // Freed with its transaction and version still open, so the free itself has to abort the one
    // and unlock the other.
    rur_task_free(own);
  });
  // An internal task must pass while clients wait. If it were held up too, this get would never
  // return, as the release comes only later.
  std::async(std::launch::async, [&] { rur_internal_task{env()}; }).get();
  EXPECT_EQ(client.wait_for(50ms), std::future_status::timeout);
  rur_task_synch_release(env());
  client.get();
  EXPECT_EQ(raised([&] { rur_task_synch_release(env()); }), sts::rur::INVTASKSYNCH);
  EXPECT_EQ(tm_active_count(env().tm), 0U);
  EXPECT_TRUE(vc_needed_versions(env().vc).locked.empty());
  EXPECT_THAT(logged(), HasSubstr("TASKABORT"));
}

TEST_F(Task, AnAbortFromOutsideWaitsForTheCallToEnd) {
  tm_tran& tran = rur_tran_start(task(), 0);
  ASSERT_EQ(rur_task_detach_tran(task()), sts::OK);
  rur_task_attach_tran(task(), &tran);
  rur_task_attach_tran(task(), &tran);
  // The aborting thread is not the owner, so tm_tran_abort only sets the owner's abort_request.
  // The transaction stays active until the owner detaches it, which rolls it back and clears the
  // request.
  std::async(std::launch::async, [&] {
    rur_tran_abort_given(*rur_internal_task(env()), &tran);
  }).get();
  EXPECT_EQ(tm_active_count(env().tm), 1U);
  EXPECT_EQ(rur_task_detach_tran(task()), sts::rur::TRANABORTED);
  EXPECT_EQ(tm_active_count(env().tm), 0U);
  EXPECT_EQ(task().abort_request, nullptr);
}

TEST_F(Task, CannotFloodTheLog) {
  for (int i = 0; i < 3; ++i) rur_task_log_exception(task(), sts::rur::INVOBJID);
  EXPECT_EQ(occurrences(logged(), "EXCLLOGTHR"), 1U);
  // Each attempt falls in a new call, so a limit per call cannot explain the drops: 9 of 50
  // RNULLTRAN get through.
  for (int call = 0; call < 200; ++call) {
    rur_task_end(task());
    rur_task_begin(task());
    rur_task_log_exception(task(), call < 50 ? sts::rur::RNULLTRAN : sts::rur::INVOBJID);
  }
  EXPECT_EQ(occurrences(logged(), "RNULLTRAN"), 9U);
  EXPECT_EQ(occurrences(logged(), "INVOBJID"), 90U);
  EXPECT_EQ(occurrences(logged(), "EXCGLOGTHR"), 1U);
}

TEST_F(Task, KeepsAStreamUntilItCloses) {
  static constexpr oid_t kType = 117;
  struct Stream : rur_stream {
    Stream() : rur_stream(kType) {}
    sts_status close(rur_task&) override { return outcome; }
    sts_status outcome = sts::OK;
  };
  uint32_t id = 0;
  rur_stream_alloc<Stream>(task(), id);
  // This stream, id 2, refuses to close, so freeing it passes the status on and keeps it.
  rur_stream_alloc<Stream>(task(), id).outcome = sts::rvs::NOPRIV;
  Stream* found = nullptr;
  EXPECT_EQ(rur_stream_get(task(), 0, kType, found), sts::rvs::NULLOBJID);
  EXPECT_EQ(rur_stream_get(task(), 1, kType + 1, found), sts::rvs::INVSTREAM);
  EXPECT_EQ(rur_stream_free(task(), 2), sts::rvs::NOPRIV);
  EXPECT_EQ(rur_stream_get(task(), 2, kType, found), sts::OK);
  EXPECT_EQ(rur_stream_free(task(), 1), sts::OK);
  // Id 1 has just been freed and is given out again.
  rur_stream_alloc<Stream>(task(), id);
  EXPECT_EQ(id, 1U);

  // Unlike a single free, this removes even the stream whose close fails, and logs that failure.
  rur_stream_free_all(task());
  EXPECT_EQ(rur_stream_free(task(), 2), sts::rvs::INVSTREAM);
  EXPECT_EQ(occurrences(logged(), "STREAMFREEFAIL"), 1U);
}

}  // namespace
}  // namespace rv
