#include "server/store/values/object_value.h"

#include <gmock/gmock.h>

#include <random>

#include "server/store/values/large_value.h"
#include "support/engine_test.h"

namespace rv {
namespace {

using test::EngineTest;

constexpr ObjectSpace kSpace = ObjectSpace::kAttributes;
constexpr oid_t kClass = slot_class::kAttributeValue;
// With the fixture's pages of 1 KB.
constexpr uint32_t kFragment = 976;
constexpr uint32_t kFanOut = 242;
constexpr uint32_t kOneLevel = kFanOut * kFragment;

class ObjectValue : public EngineTest {
 protected:
  ByteVector random_bytes(size_t length) {
    ByteVector bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random_());
    return bytes;
  }

  oid_t create(const ByteVector& value) {
    oid_t oid = 0;
    commit([&] { EXPECT_EQ(objval_create(task(), kSpace, kClass, value, oid), sts::OK); });
    return oid;
  }

  ByteVector read_all(oid_t oid) {
    ByteVector value;
    EXPECT_EQ(objval_read_all(task(), kSpace, oid, value), sts::OK);
    return value;
  }

  OBJ_LARGE_VALUE node(ObjectSpace space, oid_t oid) {
    const ReadPin pin(task(), rur_obj_pin_read(task(), space, oid));
    EXPECT_TRUE(pin.header().is_large_value());
    return OBJ_LARGE_VALUE::decode(pin.data()).value();
  }

  uint32_t live_pieces() {
    uint32_t count = 0;
    for (oid_t oid = first_piece_; oid <= env().ids.last_oid(ObjectSpace::kGeneral); ++oid) {
      count += rur_obj_exists(task(), ObjectSpace::kGeneral, oid);
    }
    return count;
  }

  static uint32_t pieces_for(size_t length) {
    if (length <= kFragment) return 0;
    const auto fragments = static_cast<uint32_t>((length + kFragment - 1) / kFragment);
    return fragments + (fragments > kFanOut ? (fragments + kFanOut - 1) / kFanOut : 0);
  }

  // At, or just beside, a length where the shape of a value changes.
  uint32_t interesting_length() {
    static constexpr uint32_t kEdges[] = {2,         kFragment,     2 * kFragment,        5'000,
                                          kOneLevel, 2 * kOneLevel, kOneLevel + kFragment};
    return kEdges[random_() % std::size(kEdges)] + static_cast<uint32_t>(random_() % 5) - 2;
  }

  std::mt19937 random_{test_seed()};
  const oid_t first_piece_ = env().ids.last_oid(ObjectSpace::kGeneral) + 1;
};

TEST_F(ObjectValue, MatchesAByteArrayThroughAbortsAndRestarts) {
  ByteVector model = random_bytes(100);
  const oid_t oid = create(model);
  for (int round = 0; round < 120; ++round) {
    const ByteVector committed = model;
    rur_tran_start(task(), 0);
    for (int step = 0; step < 4; ++step) {
      const uint32_t end = interesting_length();
      const uint32_t near_end = end - std::min(end, static_cast<uint32_t>(random_() % 3 * 700));
      const auto offset = static_cast<uint32_t>(
          std::min<size_t>({random_() % 2 ? near_end : interesting_length(), end, model.size()}));
      const bool truncate = random_() % 2;
      const ByteVector data = random_bytes(end - offset);
      SCOPED_TRACE(testing::Message() << model.size() << " bytes: write " << offset << " to " << end
                                      << (truncate ? " and truncate" : ""));
      ASSERT_EQ(objval_update(task(), kSpace, oid, data, offset, truncate), sts::OK);
      if (truncate || end > model.size()) model.resize(end);
      store_bytes(model, offset, data);
      ASSERT_TRUE(read_all(oid) == model);

      const uint32_t from = interesting_length();
      if (from >= model.size()) continue;
      ByteVector part(std::min<size_t>(interesting_length(), model.size() - from));
      objval_read(task(), kSpace, oid, part, from);
      ASSERT_TRUE(std::ranges::equal(part, Bytes(model).subspan(from, part.size())));
    }
    if (round % 3 == 0) {
      rur_tran_abort(task());
      model = committed;
    } else {
      rur_tran_commit(task());
    }
    if (round % 30 == 29) restart();
    ASSERT_TRUE(read_all(oid) == model);
    ASSERT_EQ(live_pieces(), pieces_for(model.size()));
  }
  commit([&] { EXPECT_EQ(objval_delete(task(), kSpace, oid), sts::OK); });
  EXPECT_EQ(live_pieces(), 0U);
  EXPECT_FALSE(rur_obj_exists(task(), kSpace, oid));
}

TEST_F(ObjectValue, IsLaidOutLeftPackedWithIdsInOrder) {
  using testing::ElementsAre;
  using testing::FieldsAre;
  create(random_bytes(kFragment));
  EXPECT_EQ(live_pieces(), 0U);

  const oid_t id = first_piece_;
  const oid_t deep = create(random_bytes(kOneLevel + 1));
  EXPECT_THAT(node(kSpace, deep), FieldsAre(kOneLevel + 1, ElementsAre(id, id + 1)));
  EXPECT_EQ(node(ObjectSpace::kGeneral, id).children.front(), id + 2);
  EXPECT_THAT(node(ObjectSpace::kGeneral, id + 1), FieldsAre(1, ElementsAre(id + 2 + kFanOut)));
  EXPECT_EQ(node(kSpace, create(random_bytes(kOneLevel))).children.size(), kFanOut);
  EXPECT_EQ(objval_depth(env(), kOneLevel * kFanOut + 1), 3U);
}

TEST_F(ObjectValue, AnswersAtItsEdges) {
  ByteVector buffer(10);
  for (const uint32_t length : {25U, 3 * kFragment}) {
    const ByteVector value = random_bytes(length);
    const oid_t oid = create(value);
    objval_info info;
    EXPECT_EQ(objval_read(task(), kSpace, oid, {}, 0, &info), sts::rur::OBJTOOBIGFORBUF);
    EXPECT_THAT(info, testing::FieldsAre(kClass, length, rur_ltime_get(env().clock)));
    EXPECT_EQ(objval_read(task(), kSpace, oid, buffer, length - 10), sts::OK);
    EXPECT_EQ(objval_read(task(), kSpace, oid, buffer, length), sts::rur::FRAGOUTOFRANGE);

    rur_range range;
    const auto read_range = [&](uint32_t offset, uint32_t count) {
      return rur_obj_read_range(task(), kSpace, oid, buffer, offset, count, false, range);
    };
    EXPECT_EQ(read_range(0, 4), sts::OK);
    EXPECT_EQ(read_range(0, 0), sts::rvs::OBJTOOBIG);
    EXPECT_EQ(read_range(length - 5, 8), sts::rvs::OBJTOOSMALL);
    EXPECT_THAT(range, testing::FieldsAre(kClass, 5, length));

    commit([&] {
      EXPECT_EQ(objval_update(task(), kSpace, oid, {}, length + 1, false),
                sts::rur::FRAGOUTOFRANGE);
      EXPECT_EQ(rur_obj_make_value(task(), kSpace, kClass, oid, value), sts::rvs::OBJALREADYEXIST);
      EXPECT_EQ(objval_update(task(), kSpace, oid, {}, 0, true, slot_class::kManagedObject),
                sts::OK);
    });
    EXPECT_EQ(objval_read(task(), kSpace, oid, {}, 0, &info), sts::OK);
    EXPECT_EQ(info.class_id, slot_class::kManagedObject);
  }
  EXPECT_EQ(objval_read(task(), ObjectSpace::kGeneral, kRootDictionary, buffer),
            sts::rur::OBJNOTFOUND);
}

// A value of two levels loses one fragment, as with a page that a salvage gave up: its pieces can
// no longer all be reached, and a reset gives the object a value of its own slot and deletes the
// pieces that are left, or deletes it too.
TEST_F(ObjectValue, IsResetAfterLosingAPiece) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "reset" : "deleted");
    const oid_t oid = create(random_bytes(kOneLevel + 3 * kFragment));
    std::vector<oid_t> pieces;
    EXPECT_EQ(objval_pieces(task(), kSpace, oid, pieces), sts::OK);
    EXPECT_EQ(pieces.size(), pieces_for(kOneLevel + 3 * kFragment));
    const oid_t lost = pieces.back();
    commit([&] { rur_obj_delete(task(), ObjectSpace::kGeneral, lost); });
    pieces.clear();
    EXPECT_THROW(objval_pieces(task(), kSpace, oid, pieces), sts_error);

    const ByteVector empty = random_bytes(12);
    commit([&] {
      EXPECT_EQ(keep ? objval_reset(task(), kSpace, oid, Bytes(empty))
                     : objval_reset(task(), kSpace, oid),
                sts::OK);
    });
    EXPECT_EQ(live_pieces(), 0U);
    EXPECT_EQ(rur_obj_exists(task(), kSpace, oid), keep);
    if (keep) {
      EXPECT_EQ(read_all(oid), empty);
    }
  }
}

}  // namespace
}  // namespace rv
