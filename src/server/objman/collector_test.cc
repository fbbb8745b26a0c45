#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "server/objman/collector.h"
#include "server/objman/object_manager.h"
#include "support/bare_database.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

class Collection : public testing::Test {
 protected:
  Collection() { db.create(); }

  // The last commit is never collected, so this lets the one before it be.
  void tick() { db.set(clock_object_ ? clock_object_ : clock_object_ = db.put(""), ""); }

  BareDatabase db;

 private:
  oid_t clock_object_ = 0;
};

TEST_F(Collection, NeverChangesWhatAReaderSees) {
  using State = std::map<oid_t, std::string>;
  std::mt19937 random(1);
  State present;
  std::map<ltime, State> held;
  oid_t last = 4096;
  const auto expect_state = [&](const State& state, ltime time) {
    for (oid_t oid = 4097; oid <= last; ++oid) {
      const auto it = state.find(oid);
      ASSERT_EQ(db.get(oid, time), it == state.end() ? std::nullopt : std::optional(it->second))
          << "object " << oid << " at " << time;
    }
  };
  const auto change_something = [&](rur_task& task) {
    const std::string value(random() % 4 ? random() % 40 : random() % 976, 'a' + random() % 26);
    if (present.size() < 5 || random() % 4 == 0) {
      present[last = rur_obj_create(task, kGeneral, kPlainClass, text_bytes(value))] = value;
      return;
    }
    const oid_t oid = std::next(present.begin(), random() % present.size())->first;
    if (random() % 3 == 0) {
      rur_obj_delete(task, kGeneral, oid);
      present.erase(oid);
    } else {
      rur_obj_write(task, kGeneral, kPlainClass, oid, text_bytes(present[oid] = value));
    }
  };

  for (int step = 0; step < 400 && !HasFailure(); ++step) {
    const ltime time = db.commit([&](rur_task& task) {
      for (int changes = 1 + random() % 6; changes > 0; --changes) change_something(task);
    });
    if (random() % 10 == 0) {
      vc_lock_version(db.env->vc, time, VersionUse::kSnapshot);
      held[time] = present;
    }
    if (held.size() > 3) {
      const auto dropped = held.extract(std::next(held.begin(), random() % held.size()));
      vc_unlock_version(db.env->vc, dropped.key(), VersionUse::kSnapshot);
    }
    if (random() % 8 != 0) continue;
    db.collect(CollectLevel(random() % 3));
    if (random() % 4 == 0) {
      db.crash(random());
      for (const auto& [at, state] : held) vc_lock_version(db.env->vc, at, VersionUse::kSnapshot);
    }
    expect_state(present, kNewestCommitted);
    for (const auto& [at, state] : held) expect_state(state, at);
  }

  // Without readers and objects, nothing is left in the file or in memory.
  for (const auto& [at, state] : held) vc_unlock_version(db.env->vc, at, VersionUse::kSnapshot);
  db.commit([&](rur_task& task) {
    for (const auto& [oid, value] : present) rur_obj_delete(task, kGeneral, oid);
  });
  for (int run = 0; run < 4; ++run) tick(), db.collect();
  EXPECT_LE(db.used_pages(), 6u);
  const sot_stats stats = sot_collect_stats(db.env->sot);
  EXPECT_EQ(stats.single_version_objects + stats.multi_version_objects, 1u);
  EXPECT_EQ(db.env->sot.old_versions, 0);
  size_t transactions = 0;
  for (const auto& shard : db.env->tm.table) transactions += shard.entries.size();
  EXPECT_LE(transactions, 3u);
}

TEST_F(Collection, EachLevelDoesItsShare) {
  std::vector<oid_t> oids;
  db.commit([&](rur_task& task) {
    while (oids.size() < 20) {
      oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, ByteVector(900)));
    }
    rur_obj_delete(task, kGeneral, oids.back());
  });
  tick();
  EXPECT_GE(db.collect(CollectLevel::kLight).versions_copied, 19u);
  EXPECT_EQ(db.collect(CollectLevel::kLight).deletions_collected, 0u);
  EXPECT_EQ(db.collect(CollectLevel::kNormal).deletions_collected, 1u);

  // Settled pages are not even read, also after a restart, until a version on one is superseded.
  db.restart();
  db.collect();
  EXPECT_LT(bm_cache_stats(db.env->bm).fetch_reads, 10u);
  db.set(oids[0], "");
  tick();
  EXPECT_GE(db.collect().bytes_collected, 900u);
  EXPECT_LT(db.collect(CollectLevel::kThorough).bytes_copied, 900u);
  EXPECT_GE(bm_cache_stats(db.env->bm).fetch_reads, 19u);
  EXPECT_THAT(db.logged(), HasSubstr("Collect L2 on File 1: completed version collection"));
}

TEST_F(Collection, LeavesPagesThatAreInUse) {
  const oid_t oid = db.put("pinned");
  tick();
  {
    const rur_internal_task task(*db.env);
    tm_tran& tran = rur_tran_start(*task, 0);
    const oid_t fresh = rur_obj_create(*task, kGeneral, kPlainClass, text_bytes("uncommitted"));
    bm_flush_dirty_list(db.env->bm, tran.pages);
    const ReadPin pin(*task, rur_obj_pin_read(*task, kGeneral, oid));
    for (int run = 0; run < 2; ++run) EXPECT_GE(db.collect().pages_not_collected, 2u);
    EXPECT_EQ(as_text(pin.data()), "pinned");
    EXPECT_EQ(rur_obj_commit_time(*task, pin.get()), 1u);
    rur_tran_commit(*task);
    EXPECT_EQ(db.get(fresh), "uncommitted");
  }
  db.crash();
  EXPECT_EQ(db.get(oid), "pinned");
}

// A batch located at a version keeps its versions' pages: a collection that moves the versions
// meanwhile leaves their sources, which the batch still reads.
TEST_F(Collection, LeavesThePagesOfALocatedBatch) {
  std::vector<oid_t> oids;
  const ltime time = db.commit([&](rur_task& task) {
    for (int n = 0; n < 40; ++n) {
      oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, ByteVector(400, 'a' + n % 26)));
    }
  });
  vc_lock_version(db.env->vc, time, VersionUse::kSnapshot);
  rur_located_objects located;
  located.assign(kGeneral, db.env->om, time, oids);
  ASSERT_NE(located.find(oids[0]), nullptr);
  db.commit([&](rur_task& task) {
    for (const oid_t oid : oids) rur_obj_write(task, kGeneral, kPlainClass, oid, ByteVector(400));
  });
  tick();
  for (int run = 0; run < 2; ++run) EXPECT_GE(db.collect().pages_not_collected, 1u);
  EXPECT_EQ(located.find(oids.back() + 1), nullptr);
  // Out of turn, too.
  for (size_t n = oids.size(); n-- > 0;) {
    const sot_version* version = located.find(oids[n]);
    ASSERT_NE(version, nullptr) << n;
    const uint8_t* object = located.read(*version, nullptr);
    EXPECT_EQ(obj_header(object).oid, oids[n]);
    EXPECT_EQ(as_text(obj_data(object)), std::string(400, 'a' + n % 26)) << n;
  }
  located.clear();
  vc_unlock_version(db.env->vc, time, VersionUse::kSnapshot);
}

// A batch read in its order fetches each page's image once, and counts a fetch for each object as
// reads of each do; prepared on another thread it finds the same. All the batches together pin at
// most a quarter of the cache: past that their objects are read the usual way.
TEST_F(Collection, LocatedBatchesReadInTurnAndTogetherPinAQuarterOfTheCache) {
  std::vector<oid_t> oids;
  const ltime time = db.commit([&](rur_task& task) {
    for (int n = 0; n < 1200; ++n) {
      oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, ByteVector(400, 'a' + n % 26)));
    }
  });
  db.restart();
  vc_lock_version(db.env->vc, time, VersionUse::kSnapshot);
  BM_CACHE& bm = db.env->bm;
  const std::span<const oid_t> first = std::span(oids).first(60);
  rur_located_objects by_position;
  rur_located_objects by_id;
  by_position.assign(kGeneral, db.env->om, time, first);
  by_id.assign(kGeneral, db.env->om, time, first);
  std::thread([&] { by_position.prepare(); }).join();
  const bm_stats before = bm_cache_stats(bm);
  EXPECT_GT(before.prefetch_reads, 0u);
  for (size_t n = 0; n < first.size(); ++n) {
    const uint8_t* object = by_position.object_at(n, nullptr);
    ASSERT_NE(object, nullptr) << n;
    EXPECT_EQ(object, by_id.read(*by_id.find(first[n]), nullptr)) << n;
    EXPECT_EQ(as_text(obj_data(object)), std::string(400, 'a' + n % 26)) << n;
  }
  by_position.clear();
  by_id.clear();
  EXPECT_EQ(bm_cache_stats(bm).fetches - before.fetches, 2 * first.size());
  EXPECT_EQ(bm_cache_stats(bm).fetch_reads, before.fetch_reads);

  const uint32_t quarter = bm.pages / 4;
  std::vector<rur_located_objects> batches(oids.size() / 60);
  size_t found = 0;
  for (size_t b = 0; b < batches.size(); ++b) {
    const std::span<const oid_t> batch = std::span(oids).subspan(b * 60, 60);
    batches[b].assign(kGeneral, db.env->om, time, batch);
    for (const oid_t oid : batch) found += batches[b].find(oid) != nullptr;
  }
  EXPECT_LE(db.env->om.located_pins, quarter);
  EXPECT_GE(db.env->om.located_pins, quarter - 1);
  EXPECT_LT(found, oids.size());
  for (rur_located_objects& batch : batches) batch.clear();
  EXPECT_EQ(db.env->om.located_pins, 0u);
  vc_unlock_version(db.env->vc, time, VersionUse::kSnapshot);
}

// Scans of more objects than the cache holds, read as passing: once the cache is full, a scan's
// reads take the frames of its own earlier reads, so the next scan finds cached what the first one
// found room for. Through writes, collections and a restart in between, every scan reads each
// object as the version it reads has it.
TEST_F(Collection, PassingScansReplaceTheirOwnPagesAndReadEachVersionAsCommitted) {
  BM_CACHE& bm = db.env->bm;
  const size_t count = size_t{bm.pages} * 3 / 2;  // a page each
  const auto value = [](size_t n, int round) {
    return std::to_string(n) + std::string(700, static_cast<char>('a' + round));
  };
  std::vector<oid_t> oids;
  ltime time = db.commit([&](rur_task& task) {
    for (size_t n = 0; n < count; ++n) {
      oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, text_bytes(value(n, 0))));
    }
  });
  std::vector<int> rounds(count, 0);
  db.restart();

  // Returns the pages that the scan read; small batches, some prepared as on another thread.
  const auto scan = [&]() -> uint64_t {
    vc_lock_version(db.env->vc, time, VersionUse::kSnapshot);
    const uint64_t before = bm_page_reads(bm);
    constexpr size_t kBatch = 32;
    rur_located_objects located;
    for (size_t first = 0; first < count && !HasFailure(); first += kBatch) {
      located.assign(kGeneral, db.env->om, time,
                     std::span(oids).subspan(first, std::min(kBatch, count - first)));
      located.set_passing();
      if (first / kBatch % 2) located.prepare();
      for (size_t i = 0; i < located.size(); ++i) {
        const uint8_t* object = located.object_at(i, nullptr);
        if (!object) {
          ADD_FAILURE() << "no object " << first + i;
          break;
        }
        EXPECT_EQ(as_text(obj_data(object)), value(first + i, rounds[first + i])) << first + i;
      }
    }
    located.clear();
    vc_unlock_version(db.env->vc, time, VersionUse::kSnapshot);
    return bm_page_reads(bm) - before;
  };

  EXPECT_GE(scan(), count);
  EXPECT_LT(scan(), count / 2);
  EXPECT_GT(bm_cache_stats(bm).passing, 0u);

  for (int round = 1; round <= 2; ++round) {
    time = db.commit([&](rur_task& task) {
      for (size_t n = round; n < count; n += 7) {
        rur_obj_write(task, kGeneral, kPlainClass, oids[n], text_bytes(value(n, round)));
        rounds[n] = round;
      }
    });
    tick();
    db.collect();
    scan();
    if (round == 1) {
      db.restart();
      scan();
    }
  }
  EXPECT_EQ(db.env->om.located_pins, 0u);
  for (size_t n = 0; n < count; n += 97) EXPECT_EQ(db.get(oids[n]), value(n, rounds[n])) << n;
}

TEST_F(Collection, TakesInstancesAlongWithTheirClass) {
  const oid_t user_class = db.put("a class");
  oid_t instance = 0;
  db.commit([&](rur_task& task) { instance = rur_obj_create(task, kGeneral, user_class, {}); });
  tick();
  db.collect(CollectLevel::kThorough);
  EXPECT_TRUE(db.get(instance));

  db.commit([&](rur_task& task) { rur_obj_delete(task, kGeneral, user_class); });
  for (int run = 0; run < 3; ++run) tick(), db.collect(CollectLevel::kThorough);
  EXPECT_FALSE(db.get(instance));
}

TEST_F(Collection, StartsByItselfOnlyWhenItMay) {
  vc_manager& vc = db.env->vc;
  EXPECT_EQ(vc_collect_start(vc, CollectLevel::kNormal, 0, CollectReason::kSpace), 0u);
  vc.auto_collect = true;
  db.env->sm.backup_running = true;
  EXPECT_EQ(vc_collect_start(vc, CollectLevel::kNormal), 0u);
  db.env->sm.backup_running = false;
  EXPECT_EQ(vc_set_autocollect_freq(vc, 4), sts::rur::INVRUNFREQ);
  EXPECT_EQ(vc_set_sot_clear_freq(vc, 121), sts::rur::INVRUNFREQ);

  // A request that comes too early is remembered.
  db.collect();
  EXPECT_EQ(vc_collect_start(vc, CollectLevel::kNormal, 0, CollectReason::kObjectTable), 0u);
  vc.run_seconds = 0;
  std::unique_lock lock(vc.mutex);
  EXPECT_TRUE(vc.changed.wait_for(lock, std::chrono::seconds(30), [&] { return vc.runs == 2; }));
}

TEST_F(Collection, StopsAtItsTimeLimit) {
  db.set(db.put("garbage"), "");
  tick();
  const vc_result result =
      vc_silo_collector(db.env->vc, {.silo = 1,
                                     .needed = vc_advance_horizon(db.env->vc),
                                     .deadline = std::chrono::steady_clock::now()});
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.totals.pages_collected, 0u);
  EXPECT_THAT(db.logged(),
              HasSubstr("Collect L1 on File 1: cancelled version collection by timeout"));
}

TEST_F(Collection, FollowsACommitThatFillsTheObjectTable) {
  constexpr oid_t kObjects = 12000;  // whose old versions take more than a megabyte
  const oid_t before = db.put("");
  db.commit([&](rur_task& task) {
    for (oid_t i = 1; i <= kObjects; ++i) rur_obj_create(task, kGeneral, kPlainClass, {});
  });
  db.env->sot.size_mb = 1;
  db.env->vc.auto_collect = true;
  db.commit([&](rur_task& task) {
    for (oid_t i = 1; i <= kObjects; ++i)
      rur_obj_write(task, kGeneral, kPlainClass, before + i, {});
  });
  db.env->events[ServerEvent::kCollect].wait();
  EXPECT_THAT(db.logged(), HasSubstr("Collect L2: beginning version collection level 2"));
  EXPECT_EQ(sot_collect_stats(db.env->sot).multi_version_objects, 0u);
}

TEST(CollectionStart, ComesOnceACommitLeavesHalfTheGarbageThatWritersWaitFor) {
  constexpr oid_t kObjects = 4200;  // a page each: more than half of the 8,192 pages tolerated
  // Room enough that no writer runs short and asks for a run itself.
  somenv_options options = BareDatabase::default_options();
  options.storage.initial_mb = 32;
  BareDatabase db(std::make_unique<SimulatedDisk>(), options);
  db.create();
  vc_manager& vc = db.env->vc;
  vc.auto_collect = true;

  const std::string value(900, 'v');
  std::vector<oid_t> objects;
  const auto write_all = [&] {
    db.commit([&](rur_task& task) {
      if (objects.empty()) {
        for (oid_t i = 0; i < kObjects; ++i) {
          objects.push_back(rur_obj_create(task, kGeneral, kPlainClass, text_bytes(value)));
        }
        return;
      }
      for (const oid_t oid : objects) {
        rur_obj_write(task, kGeneral, kPlainClass, oid, text_bytes(value));
      }
    });
  };
  // The commit itself starts the run, so whether it did is known as soon as it returns.
  const auto run_started = [&] {
    std::scoped_lock lock(vc.mutex);
    return vc.busy || vc.runs_ended > 0;
  };

  write_all();  // new objects are no garbage
  EXPECT_FALSE(run_started());
  write_all();
  EXPECT_TRUE(run_started());
  vc_await_idle(vc);
  EXPECT_GE(vc.totals.pages_collected, kObjects / 2);
  EXPECT_THAT(db.logged(), HasSubstr("Collect L1: beginning version collection level 1"));

  vc.auto_collect = false;
  const uint64_t runs = [&] {
    std::scoped_lock lock(vc.mutex);
    return vc.runs_ended;
  }();
  write_all();
  write_all();
  std::scoped_lock lock(vc.mutex);
  EXPECT_EQ(vc.runs_ended, runs);
  EXPECT_FALSE(vc.busy);
}

TEST_F(Collection, KeepsTheFileFromGrowingUnderSmallUpdates) {
  const oid_t oid = db.put("");
  for (const bool in_memory : {false, true}) {
    db.options.storage.in_memory = in_memory;
    db.restart();
    db.env->vc.auto_collect = true;
    // Each takes a page, and they come faster than the runs that are started by the clock.
    for (int i = 0; i < 50000; ++i) db.set(oid, std::to_string(i));
    EXPECT_LE(sm_silo_infos(db.env->sm)[0].file_pages, 20000u) << "in memory: " << in_memory;
  }
}

}  // namespace
}  // namespace rv::test
