// Reading ahead of a reader that goes through a list of objects in turn.

#include "server/services/oos/extents.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "server/store/objects/mob_format.h"
#include "support/bare_database.h"

namespace rv::test {
namespace {

constexpr ObjectSpace kParts = ObjectSpace::kAttributes;

class ListReadAhead : public testing::Test {
 protected:
  ListReadAhead() : db(std::make_unique<SimulatedDisk>(), options()) {}

  static somenv_options options() {
    somenv_options settings = BareDatabase::default_options();
    settings.storage.prefetchers = true;
    // One thread, whose queue drain() follows.
    settings.storage.prefetch_threads = 1;
    return settings;
  }

  // Many to a page, and then in no frame of the cache.
  std::vector<oid_t> stored_objects(int count) {
    db.create();
    std::vector<oid_t> oids;
    db.commit([&](rur_task& t) {
      for (int n = 0; n < count; ++n) {
        oids.push_back(rur_obj_create(t, kParts, kOosMobClass, text_bytes(std::to_string(n))));
      }
    });
    db.restart();
    return oids;
  }

  BM_CACHE& bm() { return db.env->bm; }
  bool cached(oid_t oid) {
    const RowLock row = db.env->sot.rows.lock(kParts, oid);
    const PageHandle page =
        sot_find_version(db.env->sot, kParts, oid, kNewestCommitted).version.page;
    return bm_header(bm(), page).image != nullptr;
  }
  void read(oid_t oid) {
    rur_obj_info info;
    require(
        rur_om_read_into(kParts, db.env->om, nullptr, oid, kNewestCommitted, std::nullopt, info));
  }
  // Returns once the cache's thread has done what was asked of it before.
  void drain() {
    std::promise<void> done;
    ASSERT_TRUE(bm_prefetch_submit(bm(), [&] { done.set_value(); }));
    done.get_future().wait();
  }

  BareDatabase db;
};

// While the cache reads nothing, nothing is asked for; once it reads, the pages from where the
// reader stands up to a lead ahead are, up to the end of the list and no further.
TEST_F(ListReadAhead, AsksForThePagesALeadAheadOnlyWhileTheCacheReads) {
  const size_t count = kReadAheadLead + kReadAheadStep + kReadAheadStep / 2;
  const std::vector<oid_t> oids = stored_objects(static_cast<int>(count));
  {
    const rur_internal_task task(*db.env);
    ReadAhead ahead(*task, oids);
    for (int call = 0; call < 8; ++call) ahead.reached(0);
    drain();
    EXPECT_EQ(bm_cache_stats(bm()).prefetch_reads, 0u);

    read(oids[0]);
    for (size_t position = 0; position < count; ++position) ahead.reached(position);
    drain();
  }
  EXPECT_GT(bm_cache_stats(bm()).prefetch_reads, 0u);
  // The reader looked again a step on, and asked from there.
  EXPECT_FALSE(cached(oids[kReadAheadStep / 2]));
  EXPECT_TRUE(cached(oids[kReadAheadStep + 10]));
  EXPECT_TRUE(cached(oids[kReadAheadLead + kReadAheadStep / 2]));
  EXPECT_TRUE(cached(oids[count - 20]));
}

}  // namespace
}  // namespace rv::test
