// The object table against a model of it: writers lock, write and commit or give up; the collector
// removes versions; readers look at any time. Ids come from the whole range, the largest and the
// edges of the table's blocks among them, so that objects far apart stay apart.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <vector>

#include "support/bare_database.h"

namespace rv::test {
namespace {

constexpr ObjectSpace kSpace = ObjectSpace::kAttributes;  // which nothing else here uses

struct ModelObject {
  std::map<ltime, uint16_t> committed;  // the offset of each version, by its time
  std::optional<uint16_t> pending;      // the writer's version
  tid_t writer = 0;
};

class ObjectTableModel {
 public:
  ObjectTableModel(SOT& sot, PageHandle page) : sot_(sot), page_(page) {}

  void lock(oid_t oid, tid_t tid, std::optional<uint16_t> offset) {
    ModelObject& object = objects_[oid];
    if (object.writer != 0 && object.writer != tid) return;
    sot_writer& writer = writers_[tid];
    writer.tid = tid;
    const RowLock row = sot_.rows.lock(kSpace, oid);
    if (offset) {
      sot_write_entry(sot_, kSpace, oid, writer, version_at(*offset));
      object.pending = offset;
    } else {
      sot_write_entry(sot_, kSpace, oid, writer);
    }
    object.writer = tid;
  }

  // A lock under which nothing was written.
  void unlock(oid_t oid) {
    ModelObject& object = objects_[oid];
    if (object.writer == 0 || object.pending) return;
    const RowLock row = sot_.rows.lock(kSpace, oid);
    EXPECT_TRUE(sot_delete_entry(sot_, kSpace, oid, object.writer));
    object.writer = 0;
  }

  void end(tid_t tid, bool commit) {
    const auto found = writers_.find(tid);
    if (found == writers_.end()) return;
    if (commit) sot_commit_versions(sot_, found->second, ++clock_);
    sot_release_writer(sot_, found->second);
    for (auto& [oid, object] : objects_) {
      if (object.writer != tid) continue;
      if (commit && object.pending) object.committed[clock_] = *object.pending;
      object.pending.reset();
      object.writer = 0;
    }
    writers_.erase(found);
  }

  // As the collector does, the oldest version of an object that has several.
  void collect(oid_t oid) {
    ModelObject& object = objects_[oid];
    if (object.committed.size() < 2) return;
    const auto oldest = object.committed.begin();
    sot_version removed = version_at(oldest->second);
    removed.time = oldest->first;
    const RowLock row = sot_.rows.lock(kSpace, oid);
    sot_remove_version(sot_, kSpace, oid, removed);
    sot_forget_slot(sot_, kSpace, oid);
    object.committed.erase(oldest);
  }

  void check(oid_t oid) const {
    const auto found = objects_.find(oid);
    const ModelObject none;
    const ModelObject& object = found == objects_.end() ? none : found->second;
    const RowLock row = sot_.rows.lock(kSpace, oid);
    EXPECT_EQ(sot_current_location(sot_, kSpace, oid), object.writer) << oid;
    const sot_answer newest = sot_find_version(sot_, kSpace, oid, kNewestVersion);
    std::optional<uint16_t> expected = object.pending;
    if (!expected && !object.committed.empty()) expected = object.committed.rbegin()->second;
    EXPECT_EQ(newest.found(), expected.has_value()) << oid;
    if (expected && newest.found()) {
      EXPECT_EQ(newest.version.offset, *expected) << oid;
    }
    EXPECT_EQ(sot_entry_exists(sot_, kSpace, oid), expected.has_value()) << oid;

    for (ltime time = 1; time <= clock_ + 1; ++time) {
      const auto after = object.committed.upper_bound(time);
      const bool visible = after != object.committed.begin();
      const sot_answer answer = sot_find_version(sot_, kSpace, oid, time);
      ASSERT_EQ(answer.found(), visible) << oid << " at " << time;
      if (visible) {
        EXPECT_EQ(answer.version.offset, std::prev(after)->second) << oid;
      }
    }
  }

  uint64_t objects_with_versions() const {
    uint64_t count = 0;
    for (const auto& [oid, object] : objects_) count += object.pending || !object.committed.empty();
    return count;
  }

 private:
  sot_version version_at(uint16_t offset) const { return {.page = page_, .offset = offset}; }

  SOT& sot_;
  const PageHandle page_;
  std::map<oid_t, ModelObject> objects_;
  std::map<tid_t, sot_writer> writers_;
  ltime clock_ = 0;
};

TEST(ObjectTable, AgreesWithAModelOverTheWholeRangeOfIds) {
  // Neighbours share a chunk of the table, a chunk holds 2,048 ids, and the table's blocks end
  // every 2^20 ids.
  std::vector<oid_t> oids;
  for (oid_t oid = 1; oid <= 200; ++oid) oids.push_back(oid);
  for (const oid_t edge : {oid_t{1} << 19, oid_t{1} << 20, oid_t{3} << 20, oid_t{1} << 26,
                           oid_t{1} << 31, oid_t{0xFFFFF800}}) {
    for (const oid_t near : {edge - 64, edge - 1, edge, edge + 1, edge + 64}) oids.push_back(near);
  }
  oids.push_back(0xFFFFFFFE);

  for (const uint32_t seed : {1u, 2u, 3u}) {
    BareDatabase db;
    db.create();
    const oid_t stored = db.put("x");
    PageHandle page = kNoPage;
    {
      const RowLock row = db.env->sot.rows.lock(kGeneral, stored);
      page = sot_find_version(db.env->sot, kGeneral, stored, kNewestCommitted).version.page;
    }
    ObjectTableModel model(db.env->sot, page);
    std::mt19937 random(seed);
    const auto any_oid = [&] { return oids[random() % oids.size()]; };
    const auto any_tid = [&] { return static_cast<tid_t>(1000 + random() % 4); };
    for (int step = 0; step < 4000; ++step) {
      switch (random() % 8) {
        case 0:
        case 1:
        case 2:
          model.lock(any_oid(), any_tid(), static_cast<uint16_t>(24 + random() % 1000));
          break;
        case 3:
          model.lock(any_oid(), any_tid(), std::nullopt);
          break;
        case 4:
          model.unlock(any_oid());
          break;
        case 5:
          model.end(any_tid(), random() % 3 != 0);
          break;
        case 6:
          model.collect(any_oid());
          break;
        case 7:
          model.check(any_oid());
          break;
      }
    }
    for (tid_t tid = 1000; tid < 1004; ++tid) model.end(tid, true);
    for (const oid_t oid : oids) model.check(oid);
    const sot_stats stats = sot_collect_stats(db.env->sot);
    // The stored object, in the general space, is one more.
    EXPECT_EQ(stats.single_version_objects + stats.multi_version_objects,
              model.objects_with_versions() + 1)
        << "seed " << seed;
  }
}

}  // namespace
}  // namespace rv::test
