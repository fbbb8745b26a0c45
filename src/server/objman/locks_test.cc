/*
 * Tests object locks, deadlock resolution and the node lock cache with real threads. The test's
 * own task plays one transaction, and rival() runs another on a second thread and hands back its
 * status through a future. await_waiters() puts the two in step: it returns once the given number
 * of requests is asleep in the wait graph, so that the next step meets a known state. The fixture
 * commits its objects beforehand, since a rival could not lock uncommitted ones.
 */
#include "server/objman/locks.h"

#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "server/runtime/rpc_task.h"
#include "support/engine_test.h"

namespace rv {
namespace {

using test::EngineTest;
using namespace std::chrono_literals;
using enum LockMode;

constexpr ObjectSpace kSpace = ObjectSpace::kGeneral;

sts_status lock(rur_task& task, oid_t oid, LockMode mode) {
  return (mode == kRead ? rur_obj_lock_read : rur_obj_lock_write)(task, kSpace, oid);
}

class Locks : public EngineTest {
 protected:
  void SetUp() override {
    commit([&] {
      for (oid_t& oid : objects_) oid = rur_obj_create(task(), kSpace, env().default_class, {});
    });
  }

  // Runs a transaction on a thread of its own, and aborts it afterwards.
  std::future<sts_status> rival(std::function<sts_status(rur_task&)> work, int32_t priority = 0) {
    // The work is captured by value because rival() returns while the thread may still be running
    // it. What the work itself captures by reference has to outlive the future.
    return std::async(std::launch::async, [=, this] {
      rvx_thread_slot_set(RvxSlot::kConnection, &connection_);
      const rur_internal_task own(env());
      rur_tran_start(*own, priority);
      const sts_status status = work(*own);
      rur_tran_abort(*own);
      return status;
    });
  }

  void await_waiters(uint32_t count) {
    while (env().tm.waits.waiting != count) std::this_thread::sleep_for(1ms);
  }

  void write(rur_task& task, oid_t oid) {
    rur_obj_write(task, kSpace, env().default_class, oid, {});
  }

  std::array<oid_t, 20> objects_{};
  // References into the array, so they show the ids that SetUp() fills in later.
  const oid_t& a_ = objects_[0];
  const oid_t& b_ = objects_[1];
  RPC_TASK connection_;
};

TEST_F(Locks, OnlyReadersShareAndAWaitEndsOnTime) {
  for (const auto& [held, wanted] :
       {std::pair(kRead, kRead), {kRead, kWrite}, {kWrite, kRead}, {kWrite, kWrite}}) {
    const tid_t holder = rur_tran_start(task(), 0).tid;
    ASSERT_EQ(lock(task(), a_, held), sts::OK);
    const bool shared = held == kRead && wanted == kRead;
    // With 0 the request fails before it sleeps; with 200 it has to last at least 200 ms.
    for (const int32_t wait : {0, 200}) {
      const auto start = std::chrono::steady_clock::now();
      const auto attempt = [&, mode = wanted](rur_task& other) {
        rur_task_set_wait_time(other, wait);
        const sts_status status = lock(other, a_, mode);
        // Matters most for a writer held up by a reader: it has already become the object's writer
        // when its wait runs out, and has to give that up.
        EXPECT_NE(rur_obj_write_owner(other, kSpace, a_), other.tran->tid);
        return status;
      };
      EXPECT_EQ(rival(attempt).get(), shared ? sts::OK : sts::rur::WAITTIMEOUT);
      EXPECT_TRUE(shared || std::chrono::steady_clock::now() - start >= wait * 1ms);
    }
    EXPECT_TRUE(rur_obj_lock_test(task(), kSpace, holder, a_, held));
    rur_tran_abort(task());
  }
  EXPECT_EQ(rur_locks_count(env().om), 0U);
}

// The rival holds b_ and waits for a_, and then the test's task closes the cycle by asking for b_.
// The victim is the lowest pair of priority and work, with the closer first in line. At 5 against
// 5 and equal work the closer loses; once it has written, the rival does. At 3 against 7 the
// closer loses in spite of its work.
TEST_F(Locks, OppositeOrdersGiveExactlyOneVictim) {
  struct Case {
    const char* why;
    int32_t waiter_priority;
    int32_t closer_priority;
    bool closer_has_worked;
    bool closer_loses;
  };
  const Case cases[] = {{"a tie goes against who closes the cycle", 5, 5, false, true},
                        {"less work loses", 5, 5, true, false},
                        {"priority comes before work", 7, 3, true, true},
                        {"whoever finds the cycle", 3, 7, false, false}};
  tm_set_deadlock_logging(env().tm, true);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    rur_tran_start(task(), test.closer_priority);
    lock(task(), a_, kWrite);
    if (test.closer_has_worked) write(task(), a_);
    auto waiter = rival(
        [&](rur_task& other) {
          lock(other, b_, kWrite);
          return lock(other, a_, kRead);
        },
        test.waiter_priority);
    await_waiters(1);
    EXPECT_EQ(lock(task(), b_, kWrite), test.closer_loses ? sts::rur::DEADLOCK : sts::OK);
    rur_tran_abort(task());
    // The loser's abort frees what the other is waiting for, so exactly one of the two requests
    // succeeds.
    EXPECT_EQ(waiter.get(), test.closer_loses ? sts::OK : sts::rur::DEADLOCK);
  }
  EXPECT_EQ(env().tm.waits.deadlocks, 4U);
  // The fourth case: level 3, because the victim was asleep when the other closed the cycle. It
  // wanted a_ for reading, hence lock=R, and the survivor wanted b_ for writing.
  EXPECT_THAT(logged(), testing::ContainsRegex(
                            "Deadlock: #4 \\(l3 active=2\\), transaction victim \\(tid=[^\n]* "
                            "type=I lock=R\\), options \\(wait time=-1 priority=3\\)[^\n]*\n"
                            "[^\n]*survivor [^\n]* lock=W\\)"));
}

TEST_F(Locks, TwoReadersCannotBothBecomeWriters) {
  rur_tran_start(task(), 0);
  lock(task(), a_, kRead);
  auto first = rival([&](rur_task& other) {
    lock(other, a_, kRead);
    return lock(other, a_, kWrite);
  });
  await_waiters(1);
  // The rival is already the writer and waits for this reader to leave. Reading again still
  // succeeds, because the read lock is found before the writer is considered.
  EXPECT_EQ(lock(task(), a_, kRead), sts::OK);
  // Now each waits for the other. This request closes the cycle and loses, and the abort lets the
  // rival finish its upgrade.
  EXPECT_EQ(lock(task(), a_, kWrite), sts::rur::DEADLOCK);
  rur_tran_abort(task());
  EXPECT_EQ(first.get(), sts::OK);
}

TEST_F(Locks, AWaiterLearnsWhatTheHolderDid) {
  rur_tran_start(task(), 0);
  rur_obj_delete(task(), kSpace, a_);
  lock(task(), b_, kWrite);
  const oid_t unborn = rur_obj_create(task(), kSpace, env().default_class, {});
  // Answered without a wait, although the creator is still running.
  EXPECT_EQ(rival([&](rur_task& other) { return lock(other, unborn, kRead); }).get(),
            sts::rur::OBJNOTFOUND);
  auto for_deleted = rival([&](rur_task& other) { return lock(other, a_, kWrite); });
  auto for_released = rival([&](rur_task& other) { return lock(other, b_, kRead); });
  await_waiters(2);

  // a_ has been changed, so its write lock must last until the end. b_ is merely locked: it has no
  // read lock to release, but its write lock can go early, which wakes only the rival that wants
  // b_.
  EXPECT_EQ(rur_obj_unlock_write(task(), kSpace, a_), sts::rur::WLOCKUPDATE);
  EXPECT_EQ(rur_obj_unlock_read(task(), kSpace, b_), sts::rur::LOCKNOTFOUND);
  EXPECT_EQ(rur_obj_unlock_write(task(), kSpace, b_), sts::OK);
  EXPECT_EQ(for_released.get(), sts::OK);
  rur_tran_commit(task());
  // The commit settles the deletion, and the woken rival looks at the object again before it would
  // lock it.
  EXPECT_EQ(for_deleted.get(), sts::rur::OBJDELETED);
}

TEST_F(Locks, AnAbortOrALostClientEndsAWait) {
  rur_tran_start(task(), 0);
  lock(task(), a_, kWrite);
  std::atomic<tm_tran*> waiting = nullptr;
  const auto wait = [&](rur_task& other) {
    waiting = other.tran;
    return lock(other, a_, kRead);
  };

  auto aborted = rival(wait);
  await_waiters(1);
  // The abort is only posted, since the transaction is in the middle of a call. The sleeper sees
  // the request at its next poll and ends its own wait.
  EXPECT_FALSE(tm_tran_abort(env().tm, *waiting));
  EXPECT_EQ(aborted.get(), sts::rur::TRANABORTED);

  auto abandoned = rival(wait);
  await_waiters(1);
  // The holder keeps its lock throughout, so only the lost connection can end this wait.
  connection_.port.disconnected = true;
  EXPECT_EQ(abandoned.get(), sts::rur::WAITTIMEOUT);
  rur_tran_abort(task());
}

TEST_F(Locks, TheCacheKeepsTheSixteenLatest) {
  const tid_t tid = rur_tran_start(task(), 0).tid;
  for (const oid_t oid : objects_) {
    EXPECT_EQ(rur_obj_lock_read_cached(task(), oid), NodeLock::kHeld);
    EXPECT_EQ(rur_obj_lock_read_cached(task(), a_), NodeLock::kHeld);
  }
  // a_ is touched after each object and never becomes the oldest. It stays along with the last 15,
  // objects_[5] to objects_[19], while b_ at index 1 has been pushed out and released.
  EXPECT_EQ(rur_locks_count(env().om), 16U);
  EXPECT_EQ(rur_obj_lock_owner(task(), kSpace, b_), 0U);

  EXPECT_EQ(rur_obj_lock_write_cached(task(), objects_.back()), NodeLock::kHeld);
  rur_lockcache_forget(task(), a_);
  rur_lockcache_flush(task());
  // Only the forgotten a_ is still locked. The last object had both a read and a write lock in its
  // entry, and the flush released both, as nothing was written.
  EXPECT_EQ(rur_locks_count(env().om), 1U);
  EXPECT_EQ(rur_obj_lock_owner(task(), kSpace, a_), tid);
  EXPECT_EQ(rur_obj_write_owner(task(), kSpace, objects_.back()), 0U);
  rur_tran_abort(task());
}

TEST_F(Locks, AWalkLetsGoBeforeItWaits) {
  rur_tran_start(task(), 0);
  rur_task_set_wait_time(task(), 0);
  rur_obj_delete(task(), kSpace, b_);
  auto walk = rival([&](rur_task& other) {
    EXPECT_EQ(rur_obj_lock_write_cached(other, a_), NodeLock::kHeld);
    EXPECT_EQ(rur_obj_lock_read_cached(other, b_), NodeLock::kRestart);
    return sts::OK;
  });
  await_waiters(1);
  // With a wait time of 0 this succeeds only if the walk gave up a_ before it went to sleep on b_.
  EXPECT_EQ(lock(task(), a_, kWrite), sts::OK);
  // The commit makes b_ a deleted node, which the walk reports as kRestart and not as an error.
  rur_tran_commit(task());
  walk.get();
}

}  // namespace
}  // namespace rv
