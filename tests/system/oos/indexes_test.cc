/*
 * Checks the server's indexes against entry lists worked out independently: by hand, by a second
 * index filled entry by entry, or by a filter over a sorted list. A test calls describe first,
 * because make, change, open and read take the key layout from the shared dsc. It then makes an
 * index, fills it from objects or through change, and reads it back with open and drain. A refused
 * call leaves its details in failure and done, which later calls overwrite, so tests look at them
 * right after the refusal.
 */
#include <algorithm>
#include <random>
#include <set>

#include "system/oos/oos_fixture.h"

namespace rv::test {
namespace {

using enum KeyOperator;
using Entries = std::vector<std::pair<std::string, oid_t>>;

constexpr oid_t kIndex = 8001;
constexpr oid_t kTwinIndex = 8002;
// ANY puts no limit on a segment, so a default Bound, with its empty key, leaves its end of the
// range open.
constexpr KeyOperators kOpen{ANY, ANY, ANY, ANY};

struct Bound {
  std::string key = "";
  KeyOperators operators = kOpen;
};

// Lays the numbers end to end in memory order: packed({7, -1}) is an eight-byte key whose second
// segment starts at byte 4. Two such strings are equal exactly when their numbers are, but string
// order is not index order.
std::string packed(std::initializer_list<int32_t> values) {
  return std::string(as_text(element_bytes(values)));
}

std::string utf16(std::u16string_view text) { return std::string(as_text(element_bytes(text))); }

class Indexes : public OosSchemaTest {
 protected:
  // A second call within a test replaces the descriptor and allocates new attribute ids, so
  // indexes made earlier no longer match dsc.
  void describe(std::initializer_list<SegmentSpec> segments) {
    EXPECT_OK(rvs_index_key_dsc_init_v(dsc, segments));
    first = allocate(1)[0];
    second = allocate(1)[0];
  }

  // Both attributes are listed, but the span is cut to the segments that dsc uses, so a
  // one-segment key is built from first alone. With no classes the index starts empty, ready to be
  // filled through change.
  sts_status make(oid_t index, const IdList& classes, bool unique = false) {
    const IndexAttribute parts[] = {{first}, {second}};
    return rvs_mob_index_struct_make_ctx(link(), tid, index, &dsc, unique, classes,
                                         std::span(parts).first(dsc.segments_used), kNoWait,
                                         &failure.object);
  }

  // Packs the keys into one block, each behind its 16-bit length, with the object ids in a
  // parallel list in the same order. The explicit length lets a test send keys shorter or longer
  // than the descriptor's: "ab" goes out as a length of 2 and two bytes.
  sts_status change(oid_t index, const Entries& entries, bool insert, oid_t class_id = kPerson) {
    ByteVector block;
    IdList ids;
    for (const auto& [key, oid] : entries) {
      ByteWriter(block).write(static_cast<uint16_t>(key.size()));
      append_bytes(block, text_bytes(key));
      ids.push_back(oid);
    }
    // A delete takes no classes and reports through done alone; failure.object keeps what an
    // earlier call left there.
    if (!insert) {
      return rvs_mob_index_delete_many_ctx(link(), tid, index, &dsc, block, ids, kNoWait, 0, &done);
    }
    return rvs_mob_index_insert_many_ctx(link(), tid, index, &dsc, block, ids,
                                         IdList(ids.size(), class_id), kNoWait, 0, &failure.object,
                                         &done);
  }

  // Returns 0 when no entry lies in the range: the start then answers IDXKEYNOTFOUND and opens no
  // stream. Callers must treat 0 as an empty result, as drain does, and must end other streams.
  uint32_t open(oid_t index, const Bound& lower = {}, const Bound& upper = {}, bool forward = true,
                const IdList& classes = {}) {
    uint32_t stream = 0;
    const sts_status status = rvs_mob_index_enum_start_ctx(
        link(), tid, index, &stream, 0, &dsc, text_bytes(lower.key), &lower.operators,
        text_bytes(upper.key), &upper.operators, forward, false, classes, kNoWait);
    EXPECT_STATUS(status, stream != 0 ? sts::OK : sts::rvs::IDXKEYNOTFOUND);
    return stream;
  }

  // Keys come back at a fixed stride of dsc.key_length, whatever length they were inserted with.
  // Entries are appended before the status is judged, so those that arrive together with a final
  // status are kept. The 0xEE fill makes bytes left unwritten differ from zero padding.
  bool read(uint32_t stream, size_t batch, Entries& entries) {
    ByteVector key_room(batch * dsc.key_length, 0xEE);
    IdList id_room(batch);
    OutBuffer<uint8_t> keys(key_room);
    OutBuffer<oid_t> ids(id_room);
    uint32_t count = 0;
    const sts_status status = rvs_mob_index_enum_many_ctx(link(), stream, keys, ids, &count);
    for (size_t i = 0; i < count; ++i) {
      entries.emplace_back(as_text(keys.filled().subspan(i * dsc.key_length, dsc.key_length)),
                           id_room[i]);
    }
    return succeeded(status);
  }

  // Reads until a batch fails and then ends the stream, without which the index could not be
  // unmade.
  Entries drain(uint32_t stream) {
    Entries entries;
    if (stream == 0) return entries;
    while (read(stream, 97, entries)) continue;
    EXPECT_OK(rvs_mob_index_enum_end_ctx(link(), stream));
    return entries;
  }

  static IdList ids_of(const Entries& entries) {
    IdList ids;
    for (const auto& entry : entries) ids.push_back(entry.second);
    return ids;
  }

  rvs_key_dsc dsc;
  oid_t first = 0;  // the attributes of the segments
  oid_t second = 0;
  // How many entries the latest change got through; after a refusal, the position of the refused
  // entry in the list.
  uint32_t done = 0;
};

TEST_F(Indexes, MadeOverObjectsAnswerAsThoseKeptUpOneByOne) {
  describe({{SegmentType::kString, 8, false, StringUnit::kUtf16}, {SegmentType::kInt32, 4}});
  const oid_t default_value = meta_ids[11];
  WriteStreamWriter attribute_object;
  // Creates an object under the id of the second attribute and gives it 42 as the default value.
  // Objects that lack that attribute are then indexed as if they held 42.
  attribute_object.id(second).id(kLink).part(Attributes().integer(default_value, 42).section());
  EXPECT_OK(send(RecordKind::kCreate, attribute_object.part({})));
  const IdList ids =
      create(kPerson, {Attributes().string(first, utf16(u"\u0100")).integers(second, {3, -1, 3}),
                       Attributes().string(first, utf16(u"z")).integers(second, {}),
                       Attributes().string(first, utf16(u"a")),
                       Attributes().string(first, utf16(u"a")).scalar(second, TypeCode::kNull, {}),
                       Attributes().integer(second, 1)});
  commit();

  // Relies on little-endian order: the letter's 32 bits begin with its UTF-16 unit, and the zeros
  // behind it pad the string segment to eight bytes.
  const auto key = [](char16_t letter, int32_t number) { return packed({letter, 0, number}); };
  // The string segment descends by UTF-16 unit, so 0x100 precedes 'z', although its first byte is
  // 0. The list {3, -1, 3} gives -1 and 3 once each, the empty list gives INT32_MIN, and the
  // missing number gives 42. The explicit null and the object without a string give no entry.
  const Entries expected{{key(0x100, -1), ids[0]},
                         {key(0x100, 3), ids[0]},
                         {key('z', INT32_MIN), ids[1]},
                         {key('a', 42), ids[2]}};
  // Naming a class twice, or one that the fixture did not make, must neither fail nor add entries.
  EXPECT_OK(make(kIndex, {kPerson, 9999, kPerson}, true));
  EXPECT_OK(make(kTwinIndex, {}, true));
  EXPECT_OK(change(kTwinIndex, expected, true));
  commit();
  for (const oid_t index : {kIndex, kTwinIndex}) {
    EXPECT_EQ(drain(open(index)), expected);
    EXPECT_OK(change(index, expected, false));
    EXPECT_EQ(open(index), 0U);
  }
}

// An index with duplicates is filled a sorted batch at a time; here over more than one batch, with
// keys that many objects share and lists that give an object several.
TEST_F(Indexes, MadeWithDuplicatesOverManyObjectsHoldsWhatOneByOneInsertsGive) {
  describe({{SegmentType::kInt32, 4}, {SegmentType::kInt32, 4, false}});
  std::mt19937 random(11);
  std::vector<Attributes> objects;
  std::vector<std::pair<int32_t, std::vector<int32_t>>> values;
  for (int i = 0; i < 70000; ++i) {
    const auto pick = [&] { return static_cast<int32_t>(random() % 500) - 250; };
    values.push_back({pick(), {pick(), pick()}});
    objects.push_back(
        Attributes().integer(first, values.back().first).integers(second, values.back().second));
  }
  const IdList ids = create(kPerson, objects);
  commit();

  Entries one_by_one;
  for (size_t i = 0; i < ids.size(); ++i) {
    // The set drops repeats within one object, since an object has one entry per distinct key: the
    // list {4, 4} counts once.
    std::set<int32_t> seconds(values[i].second.begin(), values[i].second.end());
    for (const int32_t value : seconds) {
      one_by_one.emplace_back(packed({values[i].first, value}), ids[i]);
    }
  }
  EXPECT_OK(make(kIndex, {kPerson}));
  EXPECT_OK(make(kTwinIndex, {}));
  EXPECT_OK(change(kTwinIndex, one_by_one, true));
  commit();
  const Entries made = drain(open(kIndex));
  EXPECT_EQ(made.size(), one_by_one.size());
  EXPECT_TRUE(made == drain(open(kTwinIndex)));
}

TEST_F(Indexes, StreamsAgreeWithAFilterOverAllEntries) {
  std::mt19937 random(7);
  // Values from -6 to 5 allow 144 keys for 2000 entries, about 14 objects to a key, so bounds
  // often fall on keys that are present.
  const auto pick = [&] { return static_cast<int32_t>(random() % 12) - 6; };
  oid_t index = kIndex;
  for (const auto& [up0, up1] : {std::pair(true, true), {false, true}, {true, false}}) {
    describe({{SegmentType::kInt32, 4, up0}, {SegmentType::kInt32, 4, up1}});
    const int signs[] = {up0 ? 1 : -1, up1 ? 1 : -1};
    // Turns a segment's value into its place in index order, where larger means later: in a
    // descending segment 5 ranks as -5, ahead of 3 at -3.
    const auto rank = [&](const std::string& key, int i) {
      return signs[i] * load<int32_t>(text_bytes(key), i * kWordSize);
    };
    Entries all;
    for (oid_t oid = 1; oid <= 2000; ++oid) all.emplace_back(packed({pick(), pick()}), oid);
    // Each pair of directions gets an index of its own, since the earlier ones stay in place.
    EXPECT_OK(make(++index, {}));
    EXPECT_OK(change(index, all, true));
    // The sort must be stable: entries were added by rising object id, and the index is expected
    // to return objects under one key in that order.
    std::ranges::stable_sort(all, {}, [&](const auto& entry) {
      return std::pair(rank(entry.first, 0), rank(entry.first, 1));
    });

    for (int round = 0; round < 150; ++round) {
      const auto bound = [&](KeyOperator including, KeyOperator excluding) {
        const KeyOperator choices[] = {including, excluding, ANY};
        Bound result{packed({pick(), pick()}), {choices[random() % 3], choices[random() % 3]}};
        // A quarter of the bounds keep just their first segment, which leaves the second unlimited
        // whatever its operator.
        if (random() % 4 == 0) result.key.resize(kWordSize);
        return result;
      };
      const Bound lower = bound(GE, GT);
      const Bound upper = bound(LE, LT);
      // Tests segments independently, not the key as a whole: a lower bound of GE 1, GE 4 shuts
      // out (2, 0) because 0 is below 4. The side of -1 turns the same test round for upper
      // bounds. GE and GT admit a margin of 0 and 1 at least, so GT 3 in an ascending segment
      // refuses 3 and takes 4.
      const auto outside = [&](const std::string& key, const Bound& limit, int side) {
        for (size_t i = 0; i < limit.key.size() / kWordSize; ++i) {
          const KeyOperator op = limit.operators[i];
          const int margin = side * (rank(key, i) - rank(limit.key, i));
          if (op != ANY && margin < (op == GT || op == LT ? 1 : 0)) return true;
        }
        return false;
      };
      Entries expected = all;
      std::erase_if(expected, [&](const auto& entry) {
        return outside(entry.first, lower, 1) || outside(entry.first, upper, -1);
      });
      const bool forward = round % 2 == 0;
      if (!forward) std::ranges::reverse(expected);
      ASSERT_TRUE(drain(open(index, lower, upper, forward)) == expected) << index << " " << round;
    }
  }
}

TEST_F(Indexes, AStringIndexTakesPaddedBoundsAndPadsItsKeys) {
  describe({{SegmentType::kString, 4}});
  EXPECT_OK(make(kIndex, {}));
  EXPECT_OK(change(kIndex, {{"", 1}, {"a", 2}, {"ab", 3}, {"ab", 4}, {"abcd", 5}}, true));
  EXPECT_OK(change(kIndex, {{"ab", 6}}, true, kCompany));
  // The length is given because the string would otherwise stop at the first zero byte.
  const std::string ab("ab\0\0", 4);

  // The class list leaves out object 6, which shares the key but was entered under kCompany;
  // reading backward also reverses the objects within the key.
  EXPECT_EQ(drain(open(kIndex, {ab, {GE}}, {ab, {LE}}, false, {kPerson})),
            (Entries{{ab, 4}, {ab, 3}}));
  EXPECT_EQ(ids_of(drain(open(kIndex, {ab, {GT}}))), IdList{5});
  EXPECT_EQ(ids_of(drain(open(kIndex, {}, {ab, {LT}}, false))), (IdList{2, 1}));

  oid_t found = 0;
  uint32_t count = 0;
  const IdList companies{kCompany};
  const auto lookup = [&](std::string_view key, Ids classes) {
    return rvs_mob_index_lookup_ctx(link(), tid, kIndex, 0, &dsc, text_bytes(key), false, classes,
                                    &found, kNoWait);
  };
  EXPECT_OK(lookup(ab, companies));
  EXPECT_EQ(found, 6U);
  // A key of three bytes fits the four-byte segment and is merely absent; one of five bytes does
  // not fit and is refused as malformed.
  EXPECT_STATUS(lookup("abc", {}), sts::rvs::IDXKEYNOTFOUND);
  EXPECT_STATUS(lookup("abcde", {}), sts::rvs::INVKEYLEN);
  EXPECT_OK(rvs_mob_index_enum_count_ctx(link(), tid, kIndex, 0, &dsc, text_bytes(ab), false, {},
                                         &count, kNoWait));
  EXPECT_EQ(count, 3U);
}

TEST_F(Indexes, AStreamGoesOnRightlyAfterItsTransactionChangesTheIndex) {
  describe({{SegmentType::kInt32, 4}});
  const auto entries = [](int32_t from, int32_t to) {
    Entries result;
    for (int32_t i = from; i < to; ++i) result.emplace_back(packed({i}), i);
    return result;
  };
  EXPECT_OK(make(kIndex, {}));
  EXPECT_OK(change(kIndex, entries(1000, 4000), true));
  // The stream now stands before key 1000, which is deleted before it is read, so the first read
  // must yield 1001.
  const uint32_t stream = open(kIndex);
  EXPECT_OK(change(kIndex, entries(1000, 1001), false));
  Entries seen;
  EXPECT_TRUE(read(stream, 1, seen));
  EXPECT_EQ(ids_of(seen), IdList{1001});
  EXPECT_STATUS(rvs_mob_index_struct_unmake_ctx(link(), tid, kIndex, kNoWait),
                sts::rvs::STREAMOPENED);

  // Keys 1 to 999 land behind the stream and must not appear. The deletes take away the entry last
  // read and those after it, so the stream has to find its place again at 3000.
  EXPECT_OK(change(kIndex, entries(1, 1000), true));
  EXPECT_OK(change(kIndex, entries(1001, 3000), false));
  EXPECT_TRUE(drain(stream) == entries(3000, 4000));
  EXPECT_OK(rvs_mob_index_struct_unmake_ctx(link(), tid, kIndex, kNoWait));
  EXPECT_STATUS(change(kIndex, entries(1, 2), true), sts::rvs::INVINDEX);
}

TEST_F(Indexes, RefusalsSayHowFarTheyGot) {
  describe({{SegmentType::kInt32, 4}});
  const IdList ids = create(kPerson, std::vector(2, Attributes().integer(first, 5)));
  commit();
  EXPECT_STATUS(make(kIndex, {kPerson}, true), sts::rvs::IDXKEYEXISTS);
  EXPECT_EQ(failure.object, ids[1]);

  // Succeeds under the same id, so the refused make has left no index behind.
  EXPECT_OK(make(kIndex, {}, true));
  EXPECT_STATUS(change(kIndex, {{packed({1}), 1}, {"abc", 2}}, true), sts::rvs::INVKEYLEN);
  // Object 1 goes in here as a new entry, which shows that the malformed key above stopped its
  // whole list. A duplicate instead stops the list where it stands: object 1 stays in, done is 1,
  // and the delete below finds the entry.
  EXPECT_STATUS(change(kIndex, {{packed({1}), 1}, {packed({1}), 2}}, true), sts::rvs::IDXKEYEXISTS);
  EXPECT_EQ(std::pair(failure.object, done), std::pair(2U, 1U));
  EXPECT_STATUS(change(kIndex, {{packed({1}), 1}, {packed({2}), 1}}, false),
                sts::rvs::ENTRYNOTFOUND);
  EXPECT_EQ(done, 1U);

  // Changed by hand after describe, so that the unsuitable size reaches make in a descriptor that
  // is otherwise filled in.
  dsc.segments[0].size = 300;
  EXPECT_STATUS(make(kTwinIndex, {kPerson}), sts::rvs::INVKEYDSC);
}

}  // namespace
}  // namespace rv::test
