// Sound conversations with one argument damaged: whatever the server answers, it must stay up, find
// no bug of its own, and have lost nothing once the transaction is aborted.

#include <cstdlib>
#include <functional>
#include <random>

#include "system/oos/oos_fixture.h"

namespace rv::test {
namespace {

using enum KeyOperator;

constexpr int kRounds = 150;
constexpr oid_t kNumber = 7001, kName = 7002, kFriends = 7101, kFriendOf = 7102;
constexpr oid_t kPairIndex = 8001, kNameIndex = 8002;
constexpr IndexAttribute kParts[] = {{kNumber, TypeCode::kInteger, 4},
                                     {kName, TypeCode::kString, 8}};
constexpr KeyOperators kFrom{GE, GE, ANY, ANY}, kTo{LE, LT, ANY, ANY};

class DamagedCalls : public OosSchemaTest {
 protected:
  DamagedCalls() {
    EXPECT_OK(rvs_index_key_dsc_init_v(
        pair_dsc, {{{SegmentType::kInt32, 4, true}, {SegmentType::kString, 8, true}}}));
    EXPECT_OK(rvs_index_key_dsc_init_v(name_dsc, {{{SegmentType::kString, 8, true}}}));
    people = create(kPerson, {person(1, "ada"), person(2, "bob"), person(3, "cy")});
    EXPECT_OK(change_successors(people[0], WriteOp::kInsert, kFriends, people));
    EXPECT_OK(
        change_successors(people[1], WriteOp::kInsertUnordered, kFriends, sequence(50'000, 3000)));
    commit();
    make_index(kPairIndex, pair_dsc, kParts);
    make_index(kNameIndex, name_dsc, std::span(kParts).last(1));
    make_entry_points(kName);
    call(rvs_mob_write_attvalue_ctx, tid, &value, ByteVector(20'000), 0, AttValueOp::kCreate, false,
         0);
    call(rvs_obj_make_ctx, tid, 0, ByteVector(20'000), &raw_object, 0);
    call(rvs_dict_make_ctx, tid, &dictionary, 0);
    call(rvs_dict_bind_ctx, tid, dictionary, raw_object, ada, 0);
    call(rvs_index_make_ctx, tid, &raw_index, &pair_dsc, 1);
    call(rvs_index_insert_ctx, tid, raw_index, described(pair_key), raw_object, 0);
    commit();
  }

  static Attributes person(int32_t number, std::string_view name) {
    return Attributes().integer(kNumber, number).string(kName, name);
  }

  ByteVector described(Bytes key) const {
    ByteVector wire;
    append_bytes(wire, bytes_of(pair_dsc));
    append_bytes(wire, key);
    return wire;
  }

  void make_index(oid_t index, const rvs_key_dsc& dsc, IndexAttributes parts) {
    call(rvs_mob_index_struct_make_ctx, tid, index, &dsc, false, classes, parts, 0, &word);
  }

  void make_entry_points(oid_t attribute) {
    call(rvs_att_eps_struct_make_ctx, tid, attribute, 0, classes, 0, EntryKind{}, false, false, 0,
         &word);
  }

  template <class Row>
  void write(const Row& row, const WriteStreamWriter& records) {
    EXPECT_OK(rvs_mob_write_many_start_ctx(link(), tid, &stream, 0));
    call(row, stream, records.bytes(), false);
    call(rvs_mob_write_many_end_ctx, stream, &word, &word, bytes, &word);
  }

  template <class... Args>
  void call(const RpcCall<sts_status(Args...)>& row, std::type_identity_t<Args>... args) {
    std::array<rvs_rpc_arg, sizeof...(Args)> erased{RpcArgument<Args>::erase(args)...};
    carry(row.signature(), erased);
  }

  // The first round is left whole, to show that the conversation is a sound one.
  void converse(const std::function<void()>& conversation) {
    int length = 0;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
      calls_ = 0;
      victim_ = round == 0 ? kNoVictim : static_cast<int>(random_() % length);
      conversation();
      length = calls_;
      rvs_mob_read_end_ctx(link(), std::exchange(stream, 0));
      abort();
    }
  }

  const IdList classes{kPerson};
  const Bytes ada = text_bytes("ada");
  const ByteVector pair_key = words({1, 0x616461, 0});
  rvs_key_dsc pair_dsc, name_dsc;
  IdList people;
  oid_t value = 0, raw_object = 0, dictionary = 0, raw_index = 0;

  // For results that nobody looks at.
  uint32_t word = 0, stream = 0;
  ByteVector byte_room = ByteVector(600);
  IdList id_room = IdList(2);
  OutBuffer<uint8_t> bytes{byte_room};
  OutBuffer<oid_t> ids{id_room};

 private:
  static constexpr int kNoVictim = -1;

  static uint32_t seed() {
    const char* text = std::getenv("RAVONEL_TEST_SEED");
    return text ? static_cast<uint32_t>(std::atol(text)) : 1;
  }

  // Limits, and the ids of objects of every kind: the server's own, trees, nodes and bags.
  uint32_t hostile_word() {
    constexpr uint32_t kEdges[] = {0,          255,        256,        257,        0xFFFF,
                                   0x7FFFFFFF, 0x80000000, 0xFFFFFFFC, 0xFFFFFFFE, 0xFFFFFFFF};
    switch (random_() % 6) {
      case 0:
        return random_() % 16;
      case 1:
        return random_() % 200;
      case 2:
      case 3:
        return 4097 + random_() % (raw_index - 4090);
      case 4:
        return people[0] + random_() % 8;
      default:
        return kEdges[random_() % std::size(kEdges)];
    }
  }

  void damage(const RpcShape& shape, rvs_rpc_arg& arg) {
    const size_t size = arg.data ? arg.value * shape.element_size : 0;
    if (shape.mode == RpcMode::kValue) {
      arg.value = hostile_word();
    } else if (shape.goes_in() && size != 0 && random_() % 4 != 0) {
      const auto* data = static_cast<const uint8_t*>(arg.data);
      damaged_.assign(data, data + size);
      arg.data = damaged_.data();
      const size_t at = random_() % size;
      if (size < kWordSize || random_() % 2 == 0) {
        damaged_[at] = static_cast<uint8_t>(hostile_word());
      } else {
        store(damaged_, std::min(at & ~size_t{random_() % 2 * 3}, size - kWordSize),
              hostile_word());
      }
    } else if (shape.mode == RpcMode::kArray && arg.value != 0 && random_() % 3 != 0) {
      arg.value = random_() % std::min<uint64_t>(arg.value, random_() % 2 == 0 ? 10 : 1000);
    } else {
      arg.data = nullptr;
      if (shape.mode == RpcMode::kArray) arg.value = 0;
    }
  }

  void carry(const RpcSignature& function, std::span<rvs_rpc_arg> args) {
    const size_t place = random_() % args.size();
    if (calls_++ == victim_) damage(function.shapes[place], args[place]);
    const sts_status status = rvs_rpc_exec_call(link(), function, nullptr, args);
    // An unknown operation on a value object is answered as a bug.
    const bool bug =
        status == sts::ss::BUGCHECK && std::string_view(function.name) != "rvs_mob_write_attvalue";
    const bool sound = succeeded(status) || status == sts::rvs::ENDOFSTREAM;
    if (bug || status == sts::rvs::DISCONNECT || (victim_ == kNoVictim && !sound)) {
      ADD_FAILURE() << function.name << ", argument " << place << ": " << sts_msg(status);
    }
  }

  std::mt19937 random_{seed()};
  int calls_ = 0;
  int victim_ = kNoVictim;
  ByteVector damaged_;
};

TEST_F(DamagedCalls, OnRawObjectsAndTrees) {
  const ByteVector key = described(pair_key);
  const rvs_obj_lock locks[] = {{raw_object, rvs_obj_lock::kWrite}};
  rvs_obj_header_info header;
  rvs_index_statistics statistics;
  rvs_index_entry_key entry_room[2];
  OutBuffer<rvs_index_entry_key> entries(entry_room);
  converse([&] {
    call(rvs_obj_locks_versions_ctx, tid, locks, ids, 0);
    call(rvs_obj_unlocks_ctx, tid, locks);
    call(rvs_obj_info_ctx, tid, raw_object, 0, &header, 0);
    call(rvs_obj_fetch_ctx, raw_object, 0);
  });
  converse([&] {
    call(rvs_obj_write_ctx, tid, raw_object, nullptr, ada, 9000, true, 0);
    call(rvs_obj_read_ctx, tid, raw_object, 0, &word, bytes, &word, &word, 8000, 500, 0, false);
    call(rvs_obj_unmake_ctx, tid, raw_object, 0);
  });
  converse([&] {
    call(rvs_dict_eval_ctx, tid, dictionary, 0, ada, &word, 0);
    call(rvs_dict_enum_start_ctx, tid, dictionary, 0, &stream, 0);
    call(rvs_dict_enum_many_ctx, stream, bytes, &word, ids);
  });
  converse([&] {
    call(rvs_dict_unbind_ctx, tid, dictionary, ada, &word, 0);
    call(rvs_dict_bind_ctx, tid, dictionary, raw_object, ada, 0);
    for (const auto& row : {rvs_dict_entries_ctx, rvs_dict_arity_ctx, rvs_dict_depth_ctx}) {
      call(row, tid, dictionary, 0, &word, 0);
    }
    call(rvs_dict_unmake_ctx, tid, dictionary, 0);
  });
  converse([&] {
    oid_t made = 0, bound = raw_object;
    call(rvs_index_make_ctx, tid, &made, &pair_dsc, 1);
    call(rvs_index_insert_ctx, tid, made, key, raw_object, 0);
    call(rvs_index_delete_ctx, tid, made, key, &bound, 0);
    call(rvs_index_unmake_ctx, tid, made, 0);
  });
  converse([&] {
    call(rvs_index_lookup_ctx, tid, raw_index, 0, key, 1, &word, 0);
    call(rvs_index_enum_start_ctx, tid, raw_index, 0, key, 2, key, 4, true, &stream, 0);
    call(rvs_index_enum_many_ctx, stream, entries, ids);
  });
  converse([&] {
    call(rvs_index_entries_ctx, tid, raw_index, 0, &word, 0);
    call(rvs_index_stats_ctx, tid, raw_index, raw_object, 0, &statistics, 0);
  });
  EXPECT_OK(rvs_index_lookup_ctx(link(), tid, raw_index, 0, key, 1, &word, 0));
}

TEST_F(DamagedCalls, OnManagedObjects) {
  const ByteVector before = image(people[1]);
  const ByteVector attributes = person(7, "eve").integers(7003, {1, 2}).section();
  const ByteVector relationships = words({kRelationshipTag, 1, kFriends, 1, people[2]});
  const rvs_obj_lock locks[] = {{people[0], rvs_obj_lock::kRead}};
  const oid_t fresh = allocate(1)[0];
  const auto read = [&](oid_t oid) {
    for (const auto& row : {rvs_mob_read_ctx, rvs_mob_atts_read_ctx, rvs_mob_rels_read_ctx}) {
      call(row, tid, oid, 0, &word, bytes, &word, 4, 0, false, 0);
    }
  };
  converse([&] { read(people[1]); });
  converse([&] {
    call(rvs_mob_read_start_ctx, tid, people, &stream, 0, bytes, MobReadMode::kWhole, false, 0);
    call(rvs_mob_read_many_ctx, stream, bytes);
  });
  converse([&] {
    call(rvs_mob_locks_ctx, tid, locks, 0);
    call(rvs_mob_release_read_locks_ctx, tid, std::span(people).first(1));
    call(rvs_mob_class_instances_ctx, tid, kPerson, 0, &word, true, 0);
    call(rvs_mob_class_enum_start_ctx, tid, kPerson, &stream, 0, ids, 0);
    call(rvs_mob_class_struct_unmake_ctx, tid, kCompany, 0);
    call(rvs_mob_class_enum_many_ctx, stream, ids);
  });
  converse([&] {
    oid_t changed = value;
    call(rvs_mob_write_attvalue_ctx, tid, &changed, ada, 9000, AttValueOp::kChange, true, 0);
    call(rvs_mob_read_attvalue_ctx, tid, 0, value, bytes, &word, 8800, 0);
  });
  converse([&] {
    call(rvs_mob_write_ctx, tid, people[1], attributes, relationships, 0, 0);
    read(people[1]);
  });
  converse([&] {
    write(rvs_mob_create_many_ctx,
          WriteStreamWriter().id(fresh).id(kPerson).part(attributes).part(relationships));
    read(fresh);
  });
  for (const WriteOp op : {WriteOp::kInsert, WriteOp::kReplace, WriteOp::kInsertUnordered}) {
    converse([&] {
      write(rvs_mob_update_many_ctx,
            WriteStreamWriter().id(people[1]).op(op).id(kFriends).list(people).end());
    });
  }
  converse([&] {
    write(rvs_mob_class_write_many_ctx,
          WriteStreamWriter().id(kPerson).op(WriteOp::kRemove).list(people).end());
  });
  EXPECT_EQ(image(people[1]), before);
  EXPECT_EQ(extent(kPerson), people);
}

TEST_F(DamagedCalls, OnIndexesAndEntryPoints) {
  const auto one = std::span(people).first(1);
  const auto exercise = [&](oid_t index, const rvs_key_dsc& dsc, Bytes key) {
    ByteVector block;
    ByteWriter(block).write(static_cast<uint16_t>(key.size()));
    append_bytes(block, key);
    converse([&] {
      call(rvs_mob_index_delete_many_ctx, tid, index, &dsc, block, one, 0, 0, &word);
      call(rvs_mob_index_insert_many_ctx, tid, index, &dsc, block, one, classes, 0, 0, &word,
           &word);
      call(rvs_mob_index_entries_ctx, tid, index, 0, &word, false, 0);
      call(rvs_mob_index_lookup_ctx, tid, index, 0, &dsc, key, false, classes, &word, 0);
    });
    converse([&] {
      call(rvs_mob_index_enum_start_ctx, tid, index, &stream, 0, &dsc, key, &kFrom,
           words({~0u >> 1}), &kTo, true, false, classes, 0);
      call(rvs_mob_index_enum_many_ctx, stream, bytes, ids, &word);
    });
  };
  exercise(kPairIndex, pair_dsc, pair_key);
  exercise(kNameIndex, name_dsc, ada);
  converse([&] { make_index(8003, pair_dsc, kParts); });
  converse([&] {
    call(rvs_att_eps_struct_unmake_ctx, tid, kName, 0);
    make_entry_points(kName);
  });
  converse([&] {
    WriteStreamWriter records;
    records.id(kName).unique_flag(false).key(ada).op(WriteOp::kRemove).id(kPerson).list(one);
    write(rvs_ep_write_many_ctx, records.op(WriteOp::kInsert).id(kPerson).list(people).end().end());
    EpReadCursor cursor;
    for (int batch = 0; batch < 2; ++batch) {
      call(rvs_ep_read_objs_sl_ctx, tid, kName, 0, ada, classes, ids, &word, &cursor, false, 0);
    }
  });
  converse([&] {
    call(rvs_ep_enum_start_ctx, tid, kName, &stream, 0, ada, 2, text_bytes("z"), 4, true, false,
         classes, EpCountFilter::kOn, 1, 2, 5, 4, 0);
    call(rvs_mob_ep_enum_many_sl_ctx, stream, bytes, &word, ids, &word);
  });
  EXPECT_OK(rvs_mob_index_entries_ctx(link(), tid, kPairIndex, 0, &word, false, 0));
  EXPECT_EQ(word, people.size());
}

TEST_F(DamagedCalls, OnRelationshipBuilds) {
  const IndexAttribute numbers[] = {kParts[0], kParts[0], kParts[0], kParts[0]};
  char text_room[16];
  OutBuffer<char> text(text_room);
  converse([&] {
    call(rvs_mob_build_m2m_rels_ctx, tid, classes, classes, kPerson, 7103, 7104, numbers, 1, 1, 0,
         0, true, true, kNoMaximumSuccessors, false, kNoMaximumSuccessors, 0, &word);
    call(rvs_mob_build_o2m_rels_ctx, tid, classes, classes, 7105, kFriendOf,
         std::span(numbers).first(2), 0, true, true, kNoMaximumSuccessors, 0, &word, text);
  });
  EXPECT_EQ(extent(kPerson), people);
}

}  // namespace
}  // namespace rv::test
