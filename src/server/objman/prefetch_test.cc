// Reading pages ahead on the page cache's thread: it must keep the cache's rules about handles,
// failures and its own end, since nobody waits for what it does.

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bare_database.h"
#include "support/raised.h"

namespace rv::test {
namespace {

// Nearly a page each, so that each object has a page of its own; or many to a page.
std::string filling(int n, size_t length = 800) {
  return std::to_string(n) + std::string(length, 'x');
}

class Prefetch : public testing::Test {
 protected:
  explicit Prefetch(bool prefetchers = true, uint32_t threads = 1)
      : db(std::make_unique<SimulatedDisk>(), options(prefetchers, threads)) {}

  // With one thread, what it is held up by holds up what is queued behind it.
  static somenv_options options(bool prefetchers, uint32_t threads) {
    somenv_options settings = BareDatabase::default_options();
    settings.storage.prefetchers = prefetchers;
    settings.storage.prefetch_threads = threads;
    return settings;
  }

  // Objects that are then in no frame of the cache.
  std::vector<oid_t> stored_objects(int count, size_t length = 800) {
    db.create();
    std::vector<oid_t> oids;
    for (int n = 0; n < count; ++n) oids.push_back(db.put(filling(n, length)));
    db.restart();
    return oids;
  }

  BM_CACHE& bm() { return db.env->bm; }
  PageHandle page_of(oid_t oid) {
    const RowLock row = db.env->sot.rows.lock(kGeneral, oid);
    return sot_find_version(db.env->sot, kGeneral, oid, kNewestCommitted).version.page;
  }
  bool cached(oid_t oid) { return bm_header(bm(), page_of(oid)).image != nullptr; }
  void check(oid_t oid) { require(rur_om_obj_check(kGeneral, db.env->om, oid, kNewestCommitted)); }

  // Returns once the threads have done what was queued before: each of them takes one of as many
  // pieces of work, which wait for each other.
  void drain(int threads = 1) {
    std::latch met(threads);
    std::latch done(threads);
    for (int n = 0; n < threads; ++n) {
      ASSERT_TRUE(bm_prefetch_submit(bm(), [&] {
        met.arrive_and_wait();
        done.count_down();
      }));
    }
    done.wait();
  }

  // Keeps the thread busy until `open` is called, so that requests stay queued.
  struct Gate {
    std::promise<void> opened;
    void open() { opened.set_value(); }
  };
  void hold(Gate& gate) {
    std::promise<void> entered;
    const std::shared_future<void> opened = gate.opened.get_future().share();
    ASSERT_TRUE(bm_prefetch_submit(bm(), [&entered, opened] {
      entered.set_value();
      opened.wait();
    }));
    entered.get_future().wait();
  }

  BareDatabase db;
};

TEST_F(Prefetch, PagesAskedForArriveAndReadersFindThem) {
  const std::vector<oid_t> oids = stored_objects(40);
  for (const oid_t oid : oids) ASSERT_FALSE(cached(oid));

  // By id on the thread, and for single objects through a check.
  rur_om_prefetch_objects(kGeneral, db.env->om, {oids.begin(), oids.begin() + 30});
  for (size_t n = 30; n < oids.size(); ++n) check(oids[n]);
  drain();

  const bm_stats before = bm_cache_stats(bm());
  EXPECT_GE(before.prefetch_reads, oids.size());
  for (size_t n = 0; n < oids.size(); ++n) {
    EXPECT_TRUE(cached(oids[n])) << n;
    EXPECT_EQ(db.get(oids[n]), filling(static_cast<int>(n)));
    EXPECT_EQ(bm_header(bm(), page_of(oids[n])).pins, 0u);
  }
  EXPECT_EQ(bm_cache_stats(bm()).fetch_reads, before.fetch_reads);
}

TEST_F(Prefetch, LookUpsThatSkipNeighboursSharingAPageFindNearlyEveryPage) {
  // Objects of a few sizes, so that pages hold fewer and more of them than the look-ups skip.
  std::vector<oid_t> oids;
  db.create();
  db.commit([&](rur_task& t) {
    for (int n = 0; n < 3000; ++n) {
      oids.push_back(
          rur_obj_create(t, kGeneral, kPlainClass, text_bytes(filling(n, n / 1000 * 50))));
    }
  });
  db.restart();
  std::set<PageHandle> pages;
  for (const oid_t oid : oids) pages.insert(page_of(oid));
  ASSERT_GT(pages.size(), 100u);

  rur_om_prefetch_objects(kGeneral, db.env->om, oids);
  drain();
  // A page that holds only a few of a run of neighbours can be skipped; its reader reads it.
  const bm_stats read_ahead = bm_cache_stats(bm());
  EXPECT_GE(read_ahead.prefetch_reads, pages.size() * 9 / 10);
  EXPECT_LE(read_ahead.prefetch_reads, pages.size());
  for (size_t n = 0; n < oids.size(); ++n) {
    ASSERT_EQ(db.get(oids[n]), filling(static_cast<int>(n), n / 1000 * 50)) << n;
  }
  EXPECT_EQ(bm_cache_stats(bm()).fetch_reads - read_ahead.fetch_reads,
            pages.size() - read_ahead.prefetch_reads);
}

TEST_F(Prefetch, AQueuedPageOutlivesTheCollectorAndGoesAfterwards) {
  const oid_t oid = stored_objects(1).front();
  const PageHandle old_page = page_of(oid);
  const SM_PAGE_ID old_id = bm_header(bm(), old_page).id;
  Gate gate;
  hold(gate);
  check(oid);
  db.set(oid, "new");
  db.collect();
  // The queue's pin keeps the superseded page, and its handle, from going.
  EXPECT_EQ(bm_header(bm(), old_page).pins, 1u);
  EXPECT_EQ(bm_header(bm(), old_page).id, old_id);

  gate.open();
  drain();
  EXPECT_EQ(bm_header(bm(), old_page).pins, 0u);
  EXPECT_EQ(db.get(oid), "new");
  db.collect();
  EXPECT_NE(bm_header(bm(), old_page).id, old_id);
  db.restart();
  EXPECT_EQ(db.get(oid), "new");
}

TEST_F(Prefetch, AFailedReadIsLeftForTheReaderToReport) {
  const oid_t oid = stored_objects(1).front();
  const std::string path = BareDatabase::path_of("/a");
  db.disk->damage(path, as_text(db.disk->file(path).current).find(filling(0)));

  rur_om_prefetch_objects(kGeneral, db.env->om, {oid});
  drain();
  EXPECT_FALSE(cached(oid));
  EXPECT_EQ(bm_cache_stats(bm()).prefetch_reads, 0u);
  EXPECT_EQ(raised([&] { db.get(oid); }), sts::rur::INVPAGE);
}

TEST_F(Prefetch, AStopWithRequestsQueuedLetsGoOfTheirPages) {
  const std::vector<oid_t> oids = stored_objects(8);
  Gate gate;
  hold(gate);
  for (const oid_t oid : oids) check(oid);
  for (const oid_t oid : oids) EXPECT_EQ(bm_header(bm(), page_of(oid)).pins, 1u);
  // The queue of work is bounded, and what does not fit is dropped.
  int queued = 0;
  while (bm_prefetch_submit(bm(), [] {})) ASSERT_LT(++queued, 1000);

  std::thread stopper([&] { bm_prefetch_stop(bm()); });
  while (bm_prefetching(bm())) std::this_thread::yield();
  gate.open();
  stopper.join();

  for (const oid_t oid : oids) EXPECT_EQ(bm_header(bm(), page_of(oid)).pins, 0u);
  EXPECT_FALSE(bm_prefetch_submit(bm(), [] {}));
  check(oids[0]);
  EXPECT_EQ(bm_header(bm(), page_of(oids[0])).pins, 0u);
  EXPECT_EQ(db.get(oids[0]), filling(0));
  db.close();
}

class SeveralPrefetchers : public Prefetch {
 protected:
  static constexpr int kThreads = 4;
  SeveralPrefetchers() : Prefetch(true, kThreads) {}
};

TEST_F(SeveralPrefetchers, ThreadsShareTheQueuesAndReadEachPageOnce) {
  const std::vector<oid_t> oids = stored_objects(120);
  std::set<PageHandle> pages;
  for (const oid_t oid : oids) pages.insert(page_of(oid));
  // Pages one by one, and the rest as work that finds them by id.
  for (size_t n = 0; n < 60; ++n) check(oids[n]);
  for (size_t n = 60; n < oids.size(); n += 10) {
    rur_om_prefetch_objects(kGeneral, db.env->om, {oids.begin() + n, oids.begin() + n + 10});
  }
  drain(kThreads);

  const bm_stats before = bm_cache_stats(bm());
  EXPECT_EQ(before.prefetch_reads, pages.size());
  for (size_t n = 0; n < oids.size(); ++n) {
    EXPECT_TRUE(cached(oids[n])) << n;
    EXPECT_EQ(db.get(oids[n]), filling(static_cast<int>(n)));
    EXPECT_EQ(bm_header(bm(), page_of(oids[n])).pins, 0u);
  }
  EXPECT_EQ(bm_cache_stats(bm()).fetch_reads, before.fetch_reads);
  bm_prefetch_stop(bm());
  EXPECT_FALSE(bm_prefetching(bm()));
  EXPECT_FALSE(bm_prefetch_submit(bm(), [] {}));
}

class NoPrefetch : public Prefetch {
 protected:
  NoPrefetch() : Prefetch(false) {}
};

TEST_F(NoPrefetch, NothingIsReadAheadOrQueued) {
  const std::vector<oid_t> oids = stored_objects(4);
  EXPECT_FALSE(bm_prefetching(bm()));
  EXPECT_FALSE(bm_prefetch_submit(bm(), [] {}));
  rur_om_prefetch_objects(kGeneral, db.env->om, oids);
  check(oids[1]);
  for (const oid_t oid : oids) {
    EXPECT_FALSE(cached(oid));
    EXPECT_EQ(bm_header(bm(), page_of(oid)).pins, 0u);
  }
  EXPECT_EQ(db.get(oids[1]), filling(1));
}

}  // namespace
}  // namespace rv::test
