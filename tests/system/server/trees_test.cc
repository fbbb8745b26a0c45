// Dictionaries, indexes and snapshot times through the base surface.

#include "system/server/base_client.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint32_t EQ = 1, GE = 2, GT = 3, LE = 4, LT = 5;

class Trees : public testing::Test {
 protected:
  oid_t make_index(SegmentSpec segment, bool duplicates) {
    EXPECT_OK(rvs_index_key_dsc_init_v(descriptor_, {&segment, 1}));
    oid_t index = 0;
    EXPECT_OK(rvs_index_make_ctx(client_, tid_, &index, &descriptor_, duplicates));
    return index;
  }

  ByteVector key(Bytes bytes) const {
    ByteVector wire(sizeof descriptor_ + descriptor_.key_length);
    store(wire, 0, descriptor_);
    store_bytes(wire, sizeof descriptor_, bytes);
    return wire;
  }
  ByteVector key(int32_t number) const { return key(bytes_of(number)); }

  std::vector<oid_t> scan(oid_t index, Bytes start, uint32_t start_op, Bytes end, uint32_t end_op,
                          bool forward) {
    uint32_t stream = 0;
    EXPECT_OK(rvs_index_enum_start_ctx(client_, tid_, index, 0, start, start_op, end, end_op,
                                       forward, &stream, 0));
    std::vector<oid_t> found;
    oid_t room[2];
    OutBuffer<oid_t> oids(room);
    for (OutBuffer<rvs_index_entry_key> no_keys;
         succeeded(rvs_index_enum_many_ctx(client_, stream, no_keys, oids));) {
      found.insert(found.end(), oids.filled().begin(), oids.filled().end());
    }
    EXPECT_STATUS(rvs_index_unmake_ctx(client_, tid_, index, 0), sts::rvs::STREAMOPENED);
    EXPECT_OK(rvs_index_enum_end_ctx(client_, stream));
    return found;
  }

  TestServer server_;
  BaseClient client_{server_};
  tid_t tid_ = client_.begin();
  rvs_key_dsc descriptor_;
};

TEST_F(Trees, ADictionaryBindsEachKeyOnce) {
  oid_t dictionary = 0;
  EXPECT_STATUS(rvs_dict_make_with_node_size_ctx(client_, tid_, &dictionary, 300),
                sts::rvs::INVKEYLEN);
  ASSERT_OK(rvs_dict_make_ctx(client_, tid_, &dictionary, 0));
  const auto bind = [&](oid_t where, std::string_view name, oid_t value) {
    return rvs_dict_bind_ctx(client_, tid_, where, value, text_bytes(name), kForever);
  };
  EXPECT_OK(bind(dictionary, "one", 1));
  EXPECT_OK(bind(0, "in the root", 7));
  EXPECT_STATUS(bind(dictionary, "one", 2), sts::rvs::KEYEXISTS);
  EXPECT_STATUS(bind(dictionary, "none", 0), sts::rvs::NULLOBJID);
  EXPECT_STATUS(bind(dictionary, "", 3), sts::rvs::INVKEYLEN);
  EXPECT_STATUS(bind(dictionary, std::string(257, 'k'), 3), sts::rvs::INVKEYLEN);
  EXPECT_STATUS(bind(client_.make(tid_, "no tree"), "key", 3), sts::rvs::INVDICT);

  oid_t value = 0;
  EXPECT_OK(rvs_dict_unbind_ctx(client_, tid_, dictionary, text_bytes("one"), &value, kForever));
  EXPECT_EQ(value, 1u);
  EXPECT_STATUS(rvs_dict_eval_ctx(client_, tid_, dictionary, 0, text_bytes("one"), &value, 0),
                sts::rvs::KEYNOTFOUND);
  EXPECT_STATUS(rvs_dict_enum_start_ctx(client_, tid_, dictionary, 0, &value, 0),
                sts::rvs::KEYNOTFOUND);
  EXPECT_OK(rvs_dict_max_keylen_ctx(client_, tid_, dictionary, 0, &value, 0));
  EXPECT_EQ(value, 256u);
  EXPECT_OK(rvs_dict_unmake_ctx(client_, tid_, dictionary, 0));
  client_.commit(tid_);

  server_.restart();
  EXPECT_OK(rvs_dict_eval_ctx(BaseClient(server_), 0, 0, 0, text_bytes("in the root"), &value, 0));
  EXPECT_EQ(value, 7u);
}

TEST_F(Trees, ADictionaryStreamKeepsToItsVersion) {
  constexpr oid_t kEntries = 700;
  const auto name = [](oid_t value) { return std::to_string(100'000 + value); };
  for (oid_t value = 1; value <= kEntries; ++value) {
    ASSERT_OK(rvs_dict_bind_ctx(client_, tid_, 0, value, text_bytes(name(value)), 0));
  }
  client_.commit(tid_);
  uint32_t stream = 0;
  ASSERT_OK(rvs_dict_enum_start_ctx(client_, 0, 0, 0, &stream, 0));
  tid_ = client_.begin();
  ASSERT_OK(rvs_dict_unbind_ctx(client_, tid_, 0, text_bytes(name(kEntries)), nullptr, 0));
  client_.commit(tid_);

  ByteVector key_room(64 * kMaxKeyLength);
  std::vector<oid_t> value_room(100);
  OutBuffer<uint8_t> keys(key_room.data(), kMaxKeyLength - 1);
  OutBuffer<oid_t> values(value_room);
  EXPECT_STATUS(rvs_dict_enum_many_ctx(client_, stream, keys, nullptr, values),
                sts::rvs::KEYTOOBIG);
  keys = OutBuffer<uint8_t>(key_room);
  oid_t seen = 0;
  for (uint32_t step; succeeded(rvs_dict_enum_many_ctx(client_, stream, keys, &step, values));) {
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(value_room[i], ++seen);
      ASSERT_EQ(terminated_text(keys.filled().subspan(i * step, step)), name(seen));
    }
  }
  EXPECT_EQ(seen, kEntries);
  EXPECT_STATUS(rvs_index_enum_ctx(client_, stream, nullptr, nullptr), sts::rvs::INVSTREAM);
  EXPECT_OK(rvs_dict_enum_end_ctx(client_, stream));
  EXPECT_STATUS(rvs_dict_enum_end_ctx(client_, stream), sts::rvs::INVSTREAM);
}

TEST_F(Trees, AnIndexIsScannedBetweenItsBounds) {
  const oid_t index = make_index({SegmentType::kInt32, 4}, true);
  for (const auto& [number, oid] : {std::pair{-5, 1}, {10, 2}, {10, 3}, {20, 4}, {30, 5}}) {
    ASSERT_OK(rvs_index_insert_ctx(client_, tid_, index, key(number), oid, 0));
  }
  EXPECT_STATUS(rvs_index_insert_ctx(client_, tid_, index, key(10), 2, 0), sts::rvs::ENTRYEXISTS);
  EXPECT_THAT(scan(index, {}, 0, {}, 0, true), ElementsAre(1, 2, 3, 4, 5));
  EXPECT_THAT(scan(index, key(10), GE, key(30), LT, true), ElementsAre(2, 3, 4));
  EXPECT_THAT(scan(index, key(10), GT, key(30), LE, false), ElementsAre(5, 4));
  EXPECT_THAT(scan(index, {}, 0, key(15), LE, false), ElementsAre(3, 2, 1));
  EXPECT_THAT(scan(index, key(11), GE, key(19), LE, true), ElementsAre());

  oid_t oid = 3;
  EXPECT_OK(rvs_index_delete_ctx(client_, tid_, index, key(10), &oid, 0));
  EXPECT_STATUS(rvs_index_delete_ctx(client_, tid_, index, key(10), &oid, 0),
                sts::rvs::ENTRYNOTFOUND);
  EXPECT_OK(rvs_index_lookup_ctx(client_, tid_, index, 0, key(20), LT, &oid, 0));
  EXPECT_EQ(oid, 2u);
  EXPECT_STATUS(rvs_index_lookup_ctx(client_, tid_, index, 0, key(21), EQ, &oid, 0),
                sts::rvs::IDXKEYNOTFOUND);
  rvs_index_statistics statistics;
  EXPECT_OK(rvs_index_stats_ctx(client_, tid_, index, index, 0, &statistics, 0));
  EXPECT_EQ(std::tie(statistics.entries, statistics.kind, statistics.found), std::tuple(4, 0, 1));
}

TEST_F(Trees, AnIndexChecksWhatItIsSent) {
  const oid_t index = make_index({SegmentType::kInt32, 4}, false);
  const auto insert = [&](Bytes wire) {
    return rvs_index_insert_ctx(client_, tid_, index, wire, 1, 0);
  };
  const ByteVector whole = key(1);
  EXPECT_STATUS(insert({}), sts::rvs::NULLPTR);
  EXPECT_STATUS(insert(Bytes(whole).first(20)), sts::rvs::INVKEYDSC);
  EXPECT_STATUS(insert(Bytes(whole).first(40)), sts::rvs::INVKEYLEN);
  oid_t oid = 0;
  EXPECT_STATUS(rvs_index_lookup_ctx(client_, tid_, index, 0, whole, 9, &oid, 0),
                sts::rvs::INVCOMPTYP);
  EXPECT_STATUS(rvs_index_lookup_ctx(client_, tid_, 2, 0, whole, EQ, &oid, 0), sts::rvs::INVINDEX);
  EXPECT_STATUS(rvs_index_make_ctx(client_, tid_, &oid, &descriptor_, 2), sts::rvs::INVDUPLICATE);
  descriptor_.key_length = 8;
  EXPECT_STATUS(insert(key(1)), sts::rvs::INVKEYLEN);
  EXPECT_STATUS(rvs_index_make_ctx(client_, tid_, &oid, &descriptor_, 0), sts::rvs::INVKEYDSC);
  descriptor_.segments_declared = 2;
  EXPECT_STATUS(insert(key(1)), sts::rvs::INVSEGNUM);
}

TEST_F(Trees, AStringIndexIgnoresTheZerosBehindAKey) {
  const oid_t index = make_index({SegmentType::kString, 20}, false);
  ASSERT_OK(rvs_index_insert_ctx(client_, tid_, index, key(text_bytes("abc")), 1, 0));
  descriptor_.key_length = 3;
  EXPECT_STATUS(rvs_index_insert_ctx(client_, tid_, index, key(text_bytes("abc")), 2, 0),
                sts::rvs::IDXKEYEXISTS);
  uint32_t stream = 0;
  ASSERT_OK(rvs_index_enum_start_ctx(client_, tid_, index, 0, {}, 0, {}, 0, true, &stream, 0));
  rvs_index_entry_key entry;
  EXPECT_OK(rvs_index_enum_ctx(client_, stream, &entry, nullptr));
  EXPECT_EQ(terminated_text(entry.bytes), "abc");
  client_.commit(tid_);
  EXPECT_STATUS(rvs_index_enum_ctx(client_, stream, &entry, nullptr), sts::rvs::INVTRANID);
}

TEST_F(Trees, TheDefaultArityIsKeptUnlessTooSmall) {
  uint32_t previous = 0;
  for (const auto& [arity, expected] : {std::pair{20u, 0u}, {6, 20}, {30, 20}, {0, 30}}) {
    EXPECT_OK(rvs_dict_set_default_arity_ctx(client_, arity, &previous));
    EXPECT_EQ(previous, expected);
  }
}

TEST_F(Trees, ASnapshotKeepsItsVersionAcrossARestart) {
  const oid_t oid = client_.make(tid_, "then");
  client_.commit(tid_);
  const std::string longest(31, 'Z');
  ltime declared = 0;
  ASSERT_OK(rvs_stime_declare_ctx(client_, "Monday", &declared, 0, nullptr));
  ASSERT_OK(rvs_stime_declare_ctx(client_, longest, nullptr, 0, nullptr));
  EXPECT_STATUS(rvs_stime_declare_ctx(client_, longest + 'Z', nullptr, 0, nullptr),
                sts::rvs::INVKEYLEN);
  EXPECT_STATUS(rvs_stime_declare_ctx(client_, "MONDAY", nullptr, 0, nullptr),
                sts::rvs::STIMEEXISTS);
  tid_ = client_.begin();
  ASSERT_OK(client_.write(tid_, oid, "now"));
  client_.commit(tid_);

  server_.crash_and_restart();
  BaseClient client(server_);
  ltime time = 0;
  ASSERT_OK(rvs_stime_lookup_ctx(client, "monday", &time));
  EXPECT_EQ(time, declared);
  EXPECT_EQ(client.read(oid, time), "then");

  uint32_t stream = 0;
  char room[8];
  OutBuffer<char> name(room);
  ASSERT_OK(rvs_stime_enum_start_ctx(client, 0, &stream));
  EXPECT_OK(rvs_stime_enum_ctx(client, stream, name, &time));
  EXPECT_EQ(std::string_view(room, name.size()), "MONDAY");
  EXPECT_STATUS(rvs_stime_enum_ctx(client, stream, name, &time), sts::rvs::KEYTOOBIG);
  EXPECT_STATUS(rvs_stime_enum_ctx(client, stream, name, &time), sts::rvs::ENDOFSTREAM);
  EXPECT_OK(rvs_stime_enum_end_ctx(client, stream));

  EXPECT_OK(rvs_stime_undeclare_ctx(client, "monday", 0, nullptr));
  EXPECT_STATUS(rvs_stime_undeclare_ctx(client, "monday", 0, nullptr), sts::rvs::NOSUCHSTIME);
  EXPECT_THAT(client.read(oid, declared), HasSubstr("INACCLTIME"));
}

}  // namespace
}  // namespace rv::test
