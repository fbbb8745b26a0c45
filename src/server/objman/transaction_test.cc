/*
 * Runs transactions on a database over a simulated disk and checks what they cost and what is left
 * of them. The tests count syncs, cut the power, restart and collect garbage, and then read the
 * objects back. Some take the place of the replica by setting the hook that is called for a
 * commit, which lets them hold a transaction between its preparation and its outcome. The others
 * fill the cache or the datafile, or use the operator's switches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/storage/silo.h"
#include "support/bare_database.h"
#include "support/raised.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

// Takes all the room that a page has beside its overhead, so two such versions cannot share a
// page.
const ByteVector kFullPage(BareDatabase::kPageSize - kPageOverhead, 0xAB);

class Transactions : public testing::Test {
 protected:
  Transactions() { db.create(); }

  // Looked up at each call, because a recovery replaces the environment and with it the manager.
  tm_manager& tm() { return db.env->tm; }

  template <class Work>
  uint64_t syncs_of(Work work) {
    // The difference covers the work and its commit, but nothing from before.
    const uint64_t before = db.disk->syncs;
    db.commit(work);
    return db.disk->syncs - before;
  }

  // Leaves the disk as it is while a master waits for its replica's answer about `work`.
  template <class Work>
  tid_t crash_while_prepared(Work work) {
    // The fixed seed makes the power loss the same in each run.
    std::mt19937 random(1);
    std::unique_ptr<SimulatedDisk> survivor;
    tid_t tid = 0;
    db.env->replication.established = true;
    // The hook is called when the transaction is prepared and has no outcome yet, so a copy of the
    // disk taken here holds just that state. The answer of 1 then lets the commit end on the old
    // disk, which is thrown away.
    db.env->replication.queue_commit = [&](tm_tran& tran, ltime) {
      tid = tran.tid;
      survivor = db.disk->after_power_loss(random);
      return std::async(std::launch::deferred, [] { return 1u; });
    };
    db.commit(work);
    // The old environment goes first, while the disk that it was working on still exists.
    db.env.reset();
    db.disk = std::move(survivor);
    require(db.recover());
    return tid;
  }

  BareDatabase db;
};

// A commit that only read costs no sync, a small write costs one, and two objects that fill a page
// each cost two.
TEST_F(Transactions, SyncNoMoreThanTheyMust) {
  const oid_t oid = db.put("a");
  const auto create = [](rur_task& t) { rur_obj_create(t, kGeneral, kPlainClass, kFullPage); };
  EXPECT_EQ(syncs_of([&](rur_task& t) { rur_obj_pin_read(t, kGeneral, oid); }), 0u);
  EXPECT_EQ(syncs_of([&](rur_task& t) { rur_obj_write(t, kGeneral, kPlainClass, oid, {}); }), 1u);
  EXPECT_EQ(syncs_of([&](rur_task& t) { create(t), create(t); }), 2u);
}

TEST_F(Transactions, MayBeTenTimesTheCache) {
  const uint32_t count = 10 * db.options.cache_pages;
  const oid_t hot = db.put("");
  // The objects are addressed as hot + i, which relies on ids being given out in sequence. The
  // mark shifts the fill byte by one in the second pass, so a value that the abort left behind
  // would differ from the expected one.
  const auto fill = [&](rur_task& task, uint8_t mark, auto write) {
    rur_obj_write(task, kGeneral, kPlainClass, hot, kFullPage);
    for (uint32_t i = 1; i <= count; ++i) {
      write(hot + i, ByteVector(kFullPage.size(), static_cast<uint8_t>(i + mark)));
      // Long enough apart for its page to have been written out.
      if (i % 2500 == 0)
        WritePin(task, rur_obj_pin_update(task, kGeneral, hot)).data()[0] = i / 2500;
    }
  };
  db.commit([&](rur_task& task) {
    fill(task, 0, [&](oid_t, Bytes v) { rur_obj_create(task, kGeneral, kPlainClass, v); });
    // One page for each created object and one for the hot one, although the hot one was changed
    // again and again.
    EXPECT_EQ(task.tran->pages.size(), count + 1) << "a version alone on its page is not copied";
  });
  const uint64_t used = db.used_pages();
  {
    const rur_internal_task task(*db.env);
    rur_tran_start(*task, 0);
    fill(*task, 1, [&](oid_t o, Bytes v) { rur_obj_write(*task, kGeneral, kPlainClass, o, v); });
    rur_tran_abort(*task);
  }

  const auto expect_first_values = [&] {
    // The hot object keeps the last mark written to it. With 10000 objects the marks would be 1 to
    // 4, and 4 would remain.
    EXPECT_EQ(db.get(hot)->front(), count / 2500);
    for (uint32_t i = 1; i <= count; ++i) {
      ASSERT_EQ(db.get(hot + i), std::string(kFullPage.size(), static_cast<char>(i)));
    }
  };
  expect_first_values();
  db.crash();
  db.put("a later commit does not adopt the aborted versions");
  db.collect();
  expect_first_values();
  // The aborted pass wrote as many pages as the first. The small margin shows that the collection
  // gave them back.
  EXPECT_LT(db.used_pages(), used + 50);
}

TEST_F(Transactions, MayChangeAgainMoreThanTheCacheHolds) {
  const uint32_t count = 3 * db.options.cache_pages;
  const oid_t before = db.put("");
  db.commit([&](rur_task& task) {
    for (uint32_t i = 1; i <= count; ++i) rur_obj_create(task, kGeneral, kPlainClass, kFullPage);
    // The cache grows in the middle of the transaction, when most of its pages have already been
    // written out.
    ASSERT_EQ(bm_cache_extend(db.env->bm, 100), db.options.cache_pages + 100);
    // Each of these takes a written page back, and none makes a new one.
    for (uint32_t i = 1; i <= count; ++i) {
      WritePin(task, rur_obj_pin_update(task, kGeneral, before + i)).data()[0] = 'x';
    }
  });
  db.crash();
  // The objects were filled with 0xAB, so an 'x' in front can only come from the second change.
  for (uint32_t i = 1; i <= count; ++i) ASSERT_EQ(db.get(before + i)->front(), 'x');
}

TEST_F(Transactions, FailCleanlyWhenTheDatafileIsFull) {
  // In the first round the datafile may not grow. In the second it may, and the room given to the
  // simulated file is the limit.
  for (const bool device_is_full : {false, true}) {
    BareDatabase small;
    small.options.storage.auto_extend = device_is_full;
    small.options.collection.auto_collect = true;
    small.create({{"/a", "", 200}});
    small.disk->file("/a/T.dat").room = 220 * BareDatabase::kPageSize;
    const oid_t oid = small.put("before");

    const auto runs_ended = [&] {
      std::scoped_lock lock(small.env->vc.mutex);
      return small.env->vc.runs_ended;
    };
    const uint64_t runs = runs_ended();
    // The smaller fails at its commit, and the larger when the cache is full. A collection for
    // space that freed nothing is not run again for each of the writers that fail after it.
    for (const int pages : {300, 3000, 300, 300, 300, 300, 300, 300, 300, 300}) {
      EXPECT_EQ(raised([&] {
                  small.commit([&](rur_task& task) {
                    // The overwritten object shows that a failed commit takes back all its work
                    // and not just the creations.
                    rur_obj_write(task, kGeneral, kPlainClass, oid, text_bytes("lost"));
                    for (int i = 0; i < pages; ++i) {
                      rur_obj_create(task, kGeneral, kPlainClass, kFullPage);
                    }
                  });
                }),
                sts::rur::OUTOFFILESPACE);
      EXPECT_EQ(tm_active_count(small.env->tm), 0u);
      EXPECT_EQ(small.get(oid), "before");
    }
    // Ten writers fail, and nearly all of them have to do without a run of their own.
    EXPECT_LE(runs_ended() - runs, 3u);
    // The operator learns whether space is to be added to the datafile or to its device.
    const std::string logged = small.logged();
    EXPECT_THAT(logged, HasSubstr("out of datafile space"));
    EXPECT_EQ(logged.find("The disk is full") != std::string::npos, device_is_full);
    // Many times what the file holds: a writer without space waits for the collector.
    for (int i = 0; i < 1000; ++i) small.set(oid, std::to_string(i));
    small.crash();
    EXPECT_EQ(small.get(oid), "999");
    // The id after the only committed object belongs to none that survived, so no failed creation
    // came back.
    EXPECT_EQ(small.get(oid + 1), std::nullopt);
  }
}

TEST_F(Transactions, InBulkLoadModeAreDurableOnceItEnds) {
  require(tm_disable(tm()));
  // This lifts the disabling from the line before, and the commits below need no tm_enable.
  require(tm_bulk_load_on(tm()));
  std::vector<oid_t> oids;
  const auto window_changes = [&] { return sm_silo(db.env->sm, 1)->window_changes(); };
  const uint64_t syncs = db.disk->syncs;
  const Silo::WindowChanges before = window_changes();
  for (int i = 0; i < 100; ++i) oids.push_back(db.put(std::to_string(i)));
  const tid_t last = db.env->ids.tid;
  // Only the pages that a write is to go to are made durable: the write window moves there, which
  // takes a sync and a header write of two syncs, or takes them in where it lies, which takes one.
  const Silo::WindowChanges after = window_changes();
  EXPECT_GT(after.sets, before.sets);
  // Two moves and five widenings, for example, make 3 * 2 + 5 = 11 syncs. A sync for each commit
  // would break the equality.
  EXPECT_EQ(db.disk->syncs - syncs,
            3 * (after.sets - before.sets) + (after.widenings - before.widenings));
  EXPECT_EQ(tm_tran_status(tm(), last), TranStatus::kDeferred);
  // The transaction that asks is itself active, and that is enough for the refusal.
  db.commit([&](rur_task&) { EXPECT_EQ(tm_bulk_load_off(tm()), sts::rur::TMACTIVETRANS); });

  require(tm_bulk_load_off(tm()));
  EXPECT_EQ(tm_tran_status(tm(), last), TranStatus::kFinished);
  EXPECT_THAT(db.logged(), testing::AllOf(HasSubstr("mode ON"), HasSubstr("Bulk load mode OFF")));
  db.crash();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(db.get(oids[i]), std::to_string(i));
  // The clock of a new database starts at 0, so the hundredth commit has time 100. Deferring the
  // commits did not change their times.
  EXPECT_EQ(tm_tran_ltime(tm(), last), 100u);
}

TEST_F(Transactions, InMemoryAreDurableAtACheckpoint) {
  db.options.storage.in_memory = true;
  db.restart();
  const oid_t oid = db.put("checkpointed");
  require(sm_memsilo_checkpoint(db.env->sm));
  // The deletion comes after the checkpoint and costs no sync, so the crash undoes it and the
  // object is back.
  EXPECT_EQ(syncs_of([&](rur_task& t) { rur_obj_delete(t, kGeneral, oid); }), 0u);
  db.crash();
  EXPECT_EQ(db.get(oid), "checkpointed");
}

TEST_F(Transactions, ObeyTheOperatorAndTheReplicationRole) {
  const auto begin = [&](int32_t priority) {
    // The transaction is aborted at once, so only the status of its beginning counts.
    return raised([&] { tm_tran_abort(tm(), tm_tran_begin(tm(), priority)); });
  };
  EXPECT_EQ(tm_enable(tm()), sts::rur::TRANNOTDISABLED);
  EXPECT_EQ(tm_set_time(tm(), 100), sts::rur::TRANNOTDISABLED);
  db.commit([&](rur_task&) { EXPECT_EQ(tm_disable(tm()), sts::rur::TMACTIVETRANS); });
  require(tm_disable(tm()));
  EXPECT_EQ(begin(kInternalPriority), sts::rur::TMTRANDISABLE);
  // Leaves room for exactly one commit, which gets 0xFFFFFFFE. The one after it is refused.
  EXPECT_EQ(tm_set_time(tm(), 0xFFFFFFFD), sts::OK);
  EXPECT_EQ(tm_set_time(tm(), 99), sts::rur::SETTIMEBACKWARD);
  require(tm_enable(tm()));

  const oid_t oid = db.put("the last commit");
  EXPECT_EQ(rur_ltime_get(db.env->clock), 0xFFFFFFFEu);
  EXPECT_EQ(raised([&] { db.set(oid, "one too many"); }), sts::rur::EXCMAXTRANTM);
  db.crash();
  EXPECT_EQ(db.get(oid), "the last commit");

  db.env->replication.replica = true;
  // A replica turns away ordinary priorities but still lets internal work begin, unlike a disabled
  // manager, which refuses both.
  EXPECT_EQ(begin(998), sts::rur::TMTRANDISABLE);
  EXPECT_EQ(begin(kInternalPriority), sts::OK);
}

TEST_F(Transactions, OfAMasterStayPendingUntilTheyAreResolved) {
  // Outcome 7 commits the pending transaction and 0 aborts it. The order matters to the check of
  // last_outcome, which the abort must leave at 7.
  for (const uint32_t outcome : {7u, 0u}) {
    const oid_t oid = db.put("old");
    const tid_t tid = crash_while_prepared(
        [&](rur_task& t) { rur_obj_write(t, kGeneral, kPlainClass, oid, text_bytes("new")); });
    db.collect();
    db.restart();
    EXPECT_EQ(tm_tran_status(tm(), tid), TranStatus::kLive);
    EXPECT_EQ(db.get(oid), "old");
    db.commit([&](rur_task& task) {
      // The pending writer still holds its lock after the restart. Without waiting time the
      // deletion fails at once instead of hanging.
      rur_task_set_wait_time(task, 0);
      EXPECT_EQ(raised([&] { rur_obj_delete(task, kGeneral, oid); }), sts::rur::WAITTIMEOUT);
    });

    EXPECT_TRUE(tm_resolve_pending(tm(), tid, outcome));
    // The outcome has to survive repeated collections and crashes. Were it lost before the
    // prepared copies, the transaction would be pending again and the second resolving would
    // succeed.
    for (int run = 0; run < 4; ++run) {
      EXPECT_EQ(db.get(oid), outcome != 0 ? "new" : "old");
      EXPECT_FALSE(tm_resolve_pending(tm(), tid, 1));
      db.put("moves the clock");
      db.collect();
      db.crash();
    }
    EXPECT_EQ(tm().last_outcome, 7u);
    db.set(oid, "the lock is gone");
  }
}

TEST_F(Transactions, BecomeVisibleInTheOrderOfTheirTimes) {
  std::promise<uint32_t> slow_answer;
  std::promise<void> queued[2];
  db.env->replication.established = true;
  db.env->replication.queue_commit = [&](tm_tran&, ltime time) {
    // The times are 1 and 2, so they select the promises 0 and 1. Waiting for the first before
    // starting the second fixes which commit gets which time.
    queued[time - 1].set_value();
    return time == 1 ? slow_answer.get_future() : std::async([] { return 2u; });
  };
  auto first = std::async([&] { return db.put("first"); });
  queued[0].get_future().wait();
  auto second = std::async([&] { return db.put("second"); });
  queued[1].get_future().wait();

  // The second has its answer but must wait for the first. If it went ahead, a reader at time 2
  // would miss the commit of time 1.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(rur_ltime_get(db.env->clock), 0u);
  slow_answer.set_value(1);
  const oid_t second_oid = second.get();
  EXPECT_EQ(db.get(first.get(), 1), "first");
  EXPECT_EQ(db.get(second_oid, 1), std::nullopt);
  EXPECT_EQ(db.get(second_oid, 2), "second");
}

}  // namespace
}  // namespace rv::test
