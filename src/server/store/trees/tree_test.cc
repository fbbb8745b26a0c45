// The stored forms of trees, their edges and their refusals.

#include "server/store/trees/tree.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <random>
#include <tuple>

#include "server/objman/locks.h"
#include "server/runtime/rpc_task.h"
#include "server/store/trees/bag.h"
#include "server/store/trees/btree.h"
#include "support/engine_test.h"

namespace rv {
namespace {

using test::EngineTest;
using test::raised;
using enum KeyOperator;
using testing::ElementsAre;

class Trees : public EngineTest {
 protected:
  void SetUp() override { rur_tran_start(task(), 0); }
  void TearDown() override {
    if (task().tran) rur_tran_abort(task());
  }

  static rvs_key_dsc describe(const std::vector<SegmentSpec>& segments) {
    rvs_key_dsc dsc;
    rvs_index_key_dsc_init_v(dsc, segments);
    rvs_index_key_dsc_classify(dsc);
    return dsc;
  }

  oid_t make_index(const TreeOptions& options = {}) {
    return mir_idx_make(task(), describe({{SegmentType::kUInt32, 4}}), options);
  }
  oid_t make_dictionary(const TreeOptions& options = {}) {
    return mir_btree_create(task(), DictionaryKind::kBase, mir_dict_key_dsc(256, 0), options);
  }

  template <class Word = uint32_t>
  std::vector<Word> stored(oid_t oid, size_t offset, size_t count) {
    const ReadPin pin = pin_for_reading(task(), oid);
    std::vector<Word> words(count);
    store_bytes(mutable_element_bytes(words), 0, slice(pin.data(), offset, count * sizeof(Word)));
    return words;
  }
  oid_t class_of(oid_t oid) { return pin_for_reading(task(), oid).header().class_id; }
};

TEST_F(Trees, AnIndexHasItsStoredForm) {
  const oid_t index = make_index({.duplicates = true, .second_values = true});
  const oid_t root = index + 1;
  for (const uint32_t oid : {7, 3, 5}) mir_idx_insert(task(), index, bytes_of(9U), oid, oid * 100);

  EXPECT_THAT(stored<uint16_t>(index, 42, 3), ElementsAre(4, 5, 0));
  EXPECT_THAT(stored(index, 60, 8), ElementsAre(4, 8, 976, 976, 80, 80, 652, root));
  EXPECT_EQ(class_of(root), 16U);
  EXPECT_THAT(stored(root, 0, 9), ElementsAre(0, 0, 3, 9, 3, 9, 5, 9, 7));
  EXPECT_THAT(stored(root, 652, 4), ElementsAre(3, 300, 500, 700));

  for (uint32_t key = 10; key < 87; ++key) mir_idx_insert(task(), index, bytes_of(key), 1);
  EXPECT_EQ(class_of(root), 10U);
  EXPECT_THAT(stored(root, 8, 3), ElementsAre(1, 47, 1));
  EXPECT_THAT(stored(root, 652, 3), ElementsAre(2, root + 1, root + 2));
  EXPECT_THAT(stored(root + 1, 0, 3), ElementsAre(0, root + 2, 40));
  EXPECT_EQ(mir_tree_entries(task(), index), 80U);
  EXPECT_THAT(mir_tree_stats(task(), index, root + 2), testing::FieldsAre(1, 82, 1, 2, 1));
}

TEST_F(Trees, ADictionaryHasItsStoredForm) {
  const oid_t dictionary = make_dictionary({.second_values = true, .unique_entry_point = true});
  const oid_t root = dictionary + 1;
  mir_dict_insert(task(), dictionary, text_bytes("bbbb"), 2, 20);
  mir_dict_insert(task(), dictionary, {}, 1, 10);

  EXPECT_THAT(stored<uint16_t>(dictionary, 38, 4), ElementsAre(256, 13, 256, 0));
  EXPECT_THAT(stored(dictionary, 56, 8), ElementsAre(976, 976, 964, 964, 160, 0x10000, 1, root));
  EXPECT_EQ(class_of(root), 21U);
  EXPECT_THAT(stored(root, 0, 6), ElementsAre(0, 0, 2, 1, 0x62626262, 2));
  EXPECT_THAT(stored<uint16_t>(root, 976 - 18, 9), ElementsAre(12, 20, 0, 4, 10, 0, 0, 0, 0));
  EXPECT_EQ(mir_dict_lookup(task(), dictionary, {}, EQ), 1U);
  EXPECT_EQ(mir_dict_lookup(task(), dictionary, text_bytes("bbb"), EQ), 0U);
}

TEST_F(Trees, ABagSplitsUnderItsOwnIdWhenItFills) {
  const oid_t bag = mir_bag_make(task());
  for (oid_t id = 1; id < 240; ++id) mir_bag_insert(task(), bag, id);
  EXPECT_EQ(class_of(bag), 23U);
  mir_bag_insert(task(), bag, 240);
  EXPECT_EQ(class_of(bag), 22U);
  EXPECT_THAT(stored(bag, 0, 4), ElementsAre(0, 0, 1, 121));
  EXPECT_THAT(stored(bag, 12 + 4 * 119, 3), ElementsAre(2, bag + 1, bag + 2));
  EXPECT_EQ(mir_bag_estimate(task(), bag), 240U);
}

// A file that lost a page can serve an older version of a leaf, whose link leads back to a leaf
// that a walk has passed, or to itself. A scan, a count and a cursor of each kind of tree stop
// there with mir::TREEDAMAGED, in place of handing out what they have handed out already, for ever.
TEST_F(Trees, AWalkStopsWhereTheLinksOfTheLeavesLeadBack) {
  constexpr uint32_t kKeys = 2000;
  const oid_t index = make_index();
  const oid_t dictionary = make_dictionary();
  const oid_t bag = mir_bag_make(task());
  for (uint32_t key = 1; key <= kKeys; ++key) {
    mir_idx_insert(task(), index, bytes_of(key), key);
    mir_dict_insert(task(), dictionary, text_bytes(sts_format("key-%05u", key)), key);
    mir_bag_insert(task(), bag, key);
  }
  // The leaves of a tree in the order of their links.
  const auto leaves_of = [&](const TreeSurvey& survey) {
    std::vector<oid_t> leaves;
    for (const oid_t node : survey.nodes) {
      const oid_t kind = class_of(node);
      const bool leaf = kind == node_class::kIndexLeaf || kind == node_class::kIndexLinkedLeaf ||
                        kind == node_class::kDictionaryLeaf ||
                        kind == node_class::kDictionaryLinkedLeaf || kind == node_class::kBagLeaf;
      if (leaf && stored(node, 0, 1)[0] == 0) leaves.push_back(node);
    }
    EXPECT_EQ(leaves.size(), 1U);
    while (const oid_t next = stored(leaves.back(), 4, 1)[0]) leaves.push_back(next);
    return leaves;
  };
  const auto link_on = [&](oid_t leaf, oid_t next) {
    WritePin pin(task(), rur_obj_pin_update_nocache(task(), leaf));
    store(pin.data(), 4, next);
  };
  const auto walk_tree = [&](oid_t tree) {
    uint32_t steps = 0;
    for (MIR_CURSOR cursor = mir_tree_cursor_init(task(), tree);
         mir_cursor_next(task(), cursor) != 0;) {
      // A tree of this many entries that hands out more has gone round.
      if (++steps > kKeys) return;
    }
  };
  const auto walk_bag = [&] {
    MIR_BAG_CURSOR cursor = mir_bag_cursor_init(bag);
    std::vector<oid_t> ids(64);
    for (uint32_t read = 0; const uint32_t count = mir_bag_cursor_read(task(), cursor, ids);) {
      if ((read += count) > kKeys) return;
    }
  };
  struct Tree {
    const char* name;
    std::vector<oid_t> leaves;
    std::function<void()> walk;
    std::function<void()> count;
  };
  const std::vector<Tree> trees = {
      {"index", leaves_of(mir_tree_survey(task(), index)), [&] { walk_tree(index); },
       [&] { mir_tree_count_entries(task(), index); }},
      {"dictionary", leaves_of(mir_tree_survey(task(), dictionary)), [&] { walk_tree(dictionary); },
       [&] { mir_tree_count_entries(task(), dictionary); }},
      {"bag", leaves_of(mir_bag_survey(task(), bag)), walk_bag,
       [&] { mir_bag_count(task(), bag); }},
  };
  for (const Tree& tree : trees) {
    ASSERT_GE(tree.leaves.size(), 3U) << tree.name;
    const oid_t first = tree.leaves.front();
    const oid_t middle = tree.leaves[tree.leaves.size() / 2];
    const oid_t last = tree.leaves.back();
    // Which leaf links on to which.
    const std::vector<std::pair<oid_t, oid_t>> faults = {
        {last, first}, {middle, first}, {middle, middle}, {last, last}};
    for (const auto& [from, to] : faults) {
      SCOPED_TRACE(sts_format("%s: leaf 0x%x links on to 0x%x", tree.name, from, to));
      const oid_t next = stored(from, 4, 1)[0];
      link_on(from, to);
      EXPECT_EQ(raised(tree.walk), sts::mir::TREEDAMAGED);
      EXPECT_EQ(raised(tree.count), sts::mir::TREEDAMAGED);
      link_on(from, next);
      EXPECT_EQ(raised(tree.walk), sts::OK);
    }
  }
}

// A removal from a leaf below a third of its room refills it from a neighbour, unless another
// transaction has the neighbour: then it waits for nobody and leaves the leaf sparse, and the
// next removal refills it. Two removers from neighbouring leaves would otherwise each wait for the
// other's leaf.
TEST_F(Trees, ARemovalRefillsNoLeafThatAnotherTransactionHolds) {
  const oid_t bag = mir_bag_make(task());
  for (oid_t id = 1; id <= 240; ++id) mir_bag_insert(task(), bag, id);
  // Leaves of 80 ids each, [41, 120] and [121, 200]: one more removal from either leaves it sparse.
  for (oid_t id = 1; id <= 40; ++id) mir_bag_delete(task(), bag, id);
  for (oid_t id = 201; id <= 240; ++id) mir_bag_delete(task(), bag, id);
  rur_tran_commit(task());

  rur_tran_start(task(), 0);
  ASSERT_EQ(mir_bag_delete(task(), bag, 41), sts::OK);
  EXPECT_EQ(rival([&](rur_task& other) {
              for (const oid_t id : {200, 199, 198}) {
                ASSERT_EQ(mir_bag_delete(other, bag, id), sts::OK);
              }
            }),
            sts::OK);
  for (const oid_t id : {42, 43}) ASSERT_EQ(mir_bag_delete(task(), bag, id), sts::OK);
  rur_tran_commit(task());

  rur_tran_start(task(), 0);
  MIR_BAG_CURSOR cursor = mir_bag_cursor_init(bag);
  std::vector<oid_t> ids(200);
  ids.resize(mir_bag_cursor_read(task(), cursor, ids));
  std::vector<oid_t> expected;
  for (oid_t id = 44; id <= 200; ++id) expected.push_back(id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(mir_bag_get_stats(task(), bag, 0).leaves, 1U);
}

// Sorted batches, with repeats and ids that are there already, grow the same tree as the same ids
// inserted one at a time.
TEST_F(Trees, ABagTakesSortedBatchesAsItTakesSingleIds) {
  const oid_t one_by_one = mir_bag_make(task());
  const oid_t batched = mir_bag_make(task());
  std::mt19937 random(11);
  for (int round = 0; round < 120; ++round) {
    std::vector<oid_t> ids(std::uniform_int_distribution<size_t>(1, 700)(random));
    // Mostly ascending runs, as a commit sends them, and some scattered ids.
    const oid_t start = std::uniform_int_distribution<oid_t>(1, 90000)(random);
    for (size_t n = 0; n < ids.size(); ++n) {
      ids[n] = random() % 4 == 0 ? std::uniform_int_distribution<oid_t>(1, 100000)(random)
                                 : start + static_cast<oid_t>(n);
    }
    std::ranges::sort(ids);
    for (const oid_t id : ids) mir_bag_insert(task(), one_by_one, id);
    ASSERT_EQ(mir_bag_insert_many(task(), batched, ids), sts::OK) << "round " << round;
  }
  const auto members = [&](oid_t bag) {
    std::vector<oid_t> all;
    MIR_BAG_CURSOR cursor = mir_bag_cursor_init(bag);
    std::vector<oid_t> ids(500);
    while (const uint32_t count = mir_bag_cursor_read(task(), cursor, ids)) {
      all.insert(all.end(), ids.begin(), ids.begin() + count);
    }
    return all;
  };
  EXPECT_EQ(members(batched), members(one_by_one));
  const mir_stats expected = mir_bag_get_stats(task(), one_by_one, 0);
  const mir_stats got = mir_bag_get_stats(task(), batched, 0);
  EXPECT_GT(expected.depth, 1U);
  EXPECT_EQ(std::tie(got.depth, got.entries, got.inner_nodes, got.leaves),
            std::tie(expected.depth, expected.entries, expected.inner_nodes, expected.leaves));
  // The separators of the root, which the splits chose.
  const uint32_t separators = stored(one_by_one, 8, 1)[0];
  EXPECT_EQ(stored(batched, 8, 1 + separators), stored(one_by_one, 8, 1 + separators));
  // Each id is where a walk from the root looks for it.
  std::vector<oid_t> all = members(one_by_one);
  EXPECT_TRUE(mir_bag_remove_many(task(), batched, all));
  EXPECT_FALSE(mir_bag_nonempty(task(), batched));
}

TEST_F(Trees, ABagIsReadInBatches) {
  const oid_t bag = mir_bag_make(task());
  std::array<oid_t, 2> ids{};
  oid_t last = 0;
  uint32_t count = 9;
  EXPECT_EQ(mir_bag_read(task(), bag, last, ids, count), sts::OK);
  EXPECT_EQ(count, 0U);
  EXPECT_FALSE(mir_bag_nonempty(task(), bag));

  std::vector<oid_t> members = {9, 2, 5, 2};
  EXPECT_EQ(mir_bag_insert_many(task(), bag, members), sts::OK);
  EXPECT_EQ(mir_bag_read(task(), bag, last, ids, count), sts::OK);
  EXPECT_THAT(ids, ElementsAre(2, 5));
  members = {9, 5, 7};
  EXPECT_FALSE(mir_bag_remove_many(task(), bag, members));
  EXPECT_EQ(mir_bag_read(task(), bag, last, ids, count), sts::mir::ENDOFSL);
  EXPECT_EQ(std::pair(count, last), std::pair(1U, 9U));
  EXPECT_EQ(mir_bag_get_at(task(), bag, last, 2), sts::mir::POSOUTOFRANGE);
  EXPECT_EQ(mir_bag_read(task(), bag, last, {}, count), sts::mir::INVPARAM);
}

TEST_F(Trees, LeadingSegmentsFindTheWholeBlockOfTheirEntries) {
  const oid_t index =
      mir_idx_make(task(), describe({{SegmentType::kString, 2}, {SegmentType::kString, 4}}), {});
  uint32_t value = 0;
  for (const std::string first : {"aa", "bb", "cc"}) {
    for (int second = 1000; second < 1300; ++second) {
      mir_idx_insert(task(), index, text_bytes(first + std::to_string(second)), ++value);
    }
  }
  const std::pair<KeyOperator, uint32_t> cases[] = {
      {EQ, 301}, {GE, 301}, {GT, 601}, {LE, 600}, {LT, 300}};
  for (const auto& [op, found] : cases) {
    EXPECT_EQ(mir_idx_lookup(task(), index, text_bytes("bb"), op), found);
  }
  EXPECT_EQ(mir_idx_lookup(task(), index, {}, LT), 1U);
}

TEST_F(Trees, ADescendingDictionaryReversesKeysAndValues) {
  const oid_t tree =
      mir_btree_create(task(), DictionaryKind::kStringIndex,
                       describe({{SegmentType::kString, 1, false}}), {.duplicates = true});
  for (uint32_t value = 1; value <= 600; ++value) {
    mir_dict_insert(task(), tree, text_bytes(value <= 300 ? "a" : "b"), value);
  }
  MIR_CURSOR cursor = mir_tree_cursor_init(task(), tree);
  for (uint32_t value = 600; value > 0; --value) ASSERT_EQ(mir_cursor_next(task(), cursor), value);
  EXPECT_EQ(mir_dict_lookup(task(), tree, text_bytes("b"), GT), 300U);
}

TEST_F(Trees, AUniqueIndexGoesByTheKeyAlone) {
  const oid_t unique = make_index();
  const oid_t shared = make_index({.duplicates = true});
  const Bytes key = bytes_of(unique);
  for (const oid_t index : {unique, shared}) mir_idx_insert(task(), index, key, 5);
  EXPECT_EQ(mir_idx_insert(task(), unique, key, 6), TreeInsert::kKeyExists);
  EXPECT_EQ(mir_idx_insert(task(), shared, key, 5), TreeInsert::kEntryExists);
  EXPECT_EQ(mir_idx_delete(task(), shared, key, 0), 0U);
  EXPECT_EQ(mir_idx_delete(task(), unique, key.first(2), 5), 0U);
  EXPECT_EQ(mir_idx_delete(task(), unique, key, 0), 5U);
}

TEST_F(Trees, ManyKeysAreAppliedUpToTheFirstRefusal) {
  const oid_t tree = make_dictionary();
  const Bytes keys = text_bytes({"\1\0a\2\0bb\1\0a", 10});
  const std::vector<oid_t> oids = {7, 8, 9};
  oid_t refused = 0;
  uint32_t done = 0;
  EXPECT_EQ(rur_keys_insert(task(), tree, keys.first(9), oids, {}, false, refused, &done),
            sts::rvs::INVKEYLEN);
  EXPECT_EQ(mir_tree_count_entries(task(), tree), 0U);
  EXPECT_EQ(rur_keys_insert(task(), tree, keys, oids, {}, false, refused, &done),
            sts::rvs::IDXKEYEXISTS);
  EXPECT_EQ(std::pair(refused, done), std::pair(9U, 2U));
  EXPECT_EQ(rur_keys_delete(task(), tree, keys, oids, false, &done), sts::rvs::ENTRYNOTFOUND);
  EXPECT_EQ(mir_tree_count_entries(task(), tree), 0U);
}

// A batch that ascends goes in a leaf at a time, and must leave what inserting its entries one by
// one would: the same refusals and the same nodes.
TEST_F(Trees, ABatchLeavesTheTreeThatOneByOneWould) {
  std::mt19937 random(test_seed());
  for (const bool unique : {true, false}) {
    const TreeOptions options{.duplicates = !unique, .second_values = true};
    const oid_t by_batch = make_index(options);
    const oid_t one_by_one = make_index(options);
    for (int round = 0; round < 30; ++round) {
      std::vector<std::pair<uint32_t, oid_t>> pairs(1 + random() % 900);
      for (auto& [key, oid] : pairs) {
        key = static_cast<uint32_t>(random() % 12'000);
        oid = 1 + static_cast<oid_t>(random() % 3);
      }
      if (round % 5 != 4) std::ranges::sort(pairs);
      ByteVector keys;
      std::vector<oid_t> oids;
      std::vector<uint32_t> seconds;
      for (const auto& [key, oid] : pairs) {
        ByteWriter(keys).write(uint16_t{sizeof key});
        ByteWriter(keys).write(key);
        oids.push_back(oid);
        seconds.push_back(key * 7);
      }

      size_t refusals = 0;
      for (size_t first = 0; first < pairs.size(); ++first) {
        const auto [key, oid] = pairs[first];
        refusals += mir_idx_insert(task(), one_by_one, bytes_of(key), oid, key * 7) !=
                    TreeInsert::kInserted;
      }
      // Each call stops at a refusal; the next one starts after it.
      for (size_t first = 0; first < pairs.size();) {
        ByteVector rest;
        for (size_t i = first; i < pairs.size(); ++i) {
          ByteWriter(rest).write(uint16_t{sizeof(uint32_t)});
          ByteWriter(rest).write(pairs[i].first);
        }
        oid_t refused = 0;
        uint32_t done = 0;
        const sts_status status =
            rur_keys_insert(task(), by_batch, rest, std::span(oids).subspan(first),
                            std::span(seconds).subspan(first), false, refused, &done);
        first += done;
        if (status == sts::OK) {
          ASSERT_EQ(first, pairs.size());
          break;
        }
        ASSERT_EQ(status, unique ? sts::rvs::IDXKEYEXISTS : sts::rvs::ENTRYEXISTS);
        ASSERT_EQ(refused, oids[first]);
        ASSERT_GT(refusals--, 0U);
        ++first;
      }
      ASSERT_EQ(refusals, 0U) << "round " << round;
    }

    const mir_stats batch = mir_tree_stats(task(), by_batch, 0);
    const mir_stats single = mir_tree_stats(task(), one_by_one, 0);
    EXPECT_GE(batch.depth, 1U);
    EXPECT_EQ(std::tie(batch.depth, batch.entries, batch.inner_nodes, batch.leaves),
              std::tie(single.depth, single.entries, single.inner_nodes, single.leaves));
    MIR_CURSOR left = mir_tree_cursor_init(task(), by_batch);
    MIR_CURSOR right = mir_tree_cursor_init(task(), one_by_one);
    while (mir_cursor_next(task(), left) != 0) {
      ASSERT_EQ(mir_cursor_next(task(), right), left.value);
      ASSERT_TRUE(std::ranges::equal(left.key(), right.key()));
      ASSERT_EQ(left.second_value, right.second_value);
    }
    EXPECT_EQ(mir_cursor_next(task(), right), 0U);
  }
}

TEST_F(Trees, MisuseIsRefused) {
  const oid_t index = make_index();
  const oid_t dictionary = make_dictionary();
  const oid_t bag = mir_bag_make(task());
  const Bytes key = bytes_of(index);
  MIR_CURSOR cursor;
  const std::pair<std::function<void()>, sts_status> cases[] = {
      {[&] {
         mir_idx_make(task(), describe({{SegmentType::kString, 153}}), {});
       },
       sts::mir::INVKEYSIZE},
      {[&] { make_dictionary({.inner_bytes = 700}); }, sts::mir::INVNODESIZE},
      {[&] { make_dictionary({.leaf_bytes = 200}); }, sts::mir::INVNODESIZE},
      {[&] { mir_idx_insert(task(), index, key, 0); }, sts::mir::INVOBJID},
      {[&] { mir_idx_insert(task(), dictionary, key, 1); }, sts::mir::INVOBJID},
      {[&] { mir_dict_insert(task(), index, key, 1); }, sts::mir::OLDIDXVER},
      {[&] { mir_dict_insert(task(), bag, key, 1); }, sts::mir::INVOBJID},
      {[&] { mir_dict_insert(task(), dictionary, ByteVector(257), 1); }, sts::mir::INVKEYSIZE},
      {[&] { mir_bag_insert(task(), bag, 0); }, sts::mir::INVOBJID},
      {[&] { mir_tree_lookup(task(), index, key, ANY); }, sts::mir::INVCOMPTYP},
      {[&] { mir_cursor_next(task(), cursor); }, sts::mir::CTXNOTSET},
  };
  for (const auto& [misuse, status] : cases) EXPECT_EQ(raised(misuse), status);
  EXPECT_EQ(mir_bag_insert(task(), index, 1), sts::mir::INVOBJID);
  EXPECT_EQ(mir_bag_destroy(task(), index), sts::mir::INVOBJID);
  EXPECT_EQ(mir_idx_max_keysize(1024), 152U);
}

TEST_F(Trees, DestroyingLeavesNoNodeBehind) {
  const oid_t index = make_index();
  const oid_t dictionary = make_dictionary();
  const oid_t bag = mir_bag_make(task());
  for (uint32_t n = 1; n < 6'000; ++n) {
    mir_idx_insert(task(), index, bytes_of(n), n);
    mir_dict_insert(task(), dictionary, bytes_of(n), n);
    mir_bag_insert(task(), bag, n);
  }
  mir_btree_destroy(task(), index);
  mir_btree_destroy(task(), dictionary);
  EXPECT_EQ(mir_bag_destroy(task(), bag), sts::OK);
  for (oid_t oid = index; oid <= env().ids.last_oid(ObjectSpace::kGeneral); ++oid) {
    ASSERT_FALSE(rur_obj_exists(task(), ObjectSpace::kGeneral, oid)) << oid;
  }
}

// A survey names every node, and of them the ones that are gone, whether a parent or only a
// neighbour in the chain of leaves still links to them.
TEST_F(Trees, ASurveyNamesTheNodesThatAreGone) {
  const oid_t index = make_index();
  const oid_t dictionary = make_dictionary();
  const oid_t bag = mir_bag_make(task());
  for (uint32_t n = 1; n < 6'000; ++n) {
    mir_idx_insert(task(), index, bytes_of(n), n);
    mir_dict_insert(task(), dictionary, bytes_of(n), n);
    mir_bag_insert(task(), bag, n);
  }
  const auto surveys = [&] {
    return std::array{mir_tree_survey(task(), index), mir_tree_survey(task(), dictionary),
                      mir_bag_survey(task(), bag)};
  };
  for (TreeSurvey& whole : surveys()) {
    EXPECT_TRUE(whole.is_whole());
    EXPECT_GT(whole.nodes.size(), 3U);
    std::ranges::sort(whole.values);
    EXPECT_EQ(whole.values.size(), 5'999U);
    EXPECT_EQ(whole.values.front(), 1U);
  }

  std::vector<oid_t> lost;
  for (const TreeSurvey& whole : surveys()) {
    // The second node that the walk met is a child of the root; the last one a leaf.
    lost.push_back(whole.nodes[1]);
    lost.push_back(whole.nodes.back());
  }
  for (const oid_t node : lost) rur_obj_delete_nocache(task(), node);
  const std::array damaged = surveys();
  for (size_t tree = 0; tree < damaged.size(); ++tree) {
    SCOPED_TRACE(tree);
    EXPECT_THAT(damaged[tree].missing,
                testing::UnorderedElementsAre(lost[2 * tree], lost[2 * tree + 1]));
  }
}

TEST_F(Trees, OnlyLeavesStayLocked) {
  const oid_t index = make_index();
  for (uint32_t n = 1; n < 300; ++n) mir_idx_insert(task(), index, bytes_of(n), n);
  rur_tran_commit(task());

  const tid_t tid = rur_tran_start(task(), 0).tid;
  const auto holds = [&](oid_t node, LockMode mode) {
    return rur_obj_lock_test(task(), ObjectSpace::kGeneral, tid, node, mode);
  };
  MIR_CURSOR read;
  MIR_CURSOR looked_up;
  MIR_CURSOR written;
  // A range keeps its leaf; a look-up of one key keeps only that key (the next test).
  mir_idx_lookup(task(), index, bytes_of(5U), GE, &read);
  mir_idx_lookup(task(), index, bytes_of(150U), EQ, &looked_up);
  EXPECT_FALSE(holds(looked_up.leaf, LockMode::kRead));
  // Passing the leaf again under a short lock must not end the long one.
  EXPECT_EQ(mir_idx_insert(task(), index, bytes_of(5U), 1), TreeInsert::kKeyExists);
  mir_idx_insert(task(), index, bytes_of(300U), 1);
  mir_idx_lookup(task(), index, bytes_of(300U), EQ, &written);
  EXPECT_TRUE(holds(read.leaf, LockMode::kRead));
  EXPECT_FALSE(holds(read.leaf, LockMode::kWrite));
  EXPECT_TRUE(holds(written.leaf, LockMode::kWrite));
  EXPECT_FALSE(holds(read.shape.root, LockMode::kRead) || holds(read.shape.root, LockMode::kWrite));
}

// A look-up of one key, found or not, keeps that key as it found it, and nothing else of its leaf.
// Also when it reads for update, which may then change what it found.
TEST_F(Trees, ALookUpLocksItsKeyAlone) {
  const auto for_update = [](rur_task& t, oid_t index, uint32_t key) {
    t.update_lock_mode = true;
    mir_idx_lookup(t, index, bytes_of(key), EQ);
  };

  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "for update" : "plain");
    const oid_t index = make_index();
    for (uint32_t n = 2; n < 20; n += 2) mir_idx_insert(task(), index, bytes_of(n), n);
    rur_tran_commit(task());
    rur_tran_start(task(), 0);
    task().update_lock_mode = update;
    EXPECT_EQ(mir_idx_lookup(task(), index, bytes_of(5U), EQ), 0U);
    EXPECT_EQ(mir_idx_lookup(task(), index, bytes_of(6U), EQ), 6U);

    // Other keys of the same leaf come and go, and are looked up for update.
    EXPECT_EQ(rival([&](rur_task& t) {
                mir_idx_insert(t, index, bytes_of(7U), 7);
                mir_idx_delete(t, index, bytes_of(8U), 8);
                for_update(t, index, 10);
              }),
              sts::OK);
    // Those looked up do not, and a look-up of them for update waits for the first.
    EXPECT_EQ(rival([&](rur_task& t) { mir_idx_insert(t, index, bytes_of(5U), 5); }),
              sts::rur::WAITTIMEOUT);
    EXPECT_EQ(rival([&](rur_task& t) { mir_idx_delete(t, index, bytes_of(6U), 6); }),
              sts::rur::WAITTIMEOUT);
    EXPECT_EQ(rival([&](rur_task& t) { for_update(t, index, 5); }), sts::rur::WAITTIMEOUT);
    EXPECT_EQ(rival([&](rur_task& t) { mir_idx_lookup(t, index, bytes_of(6U), EQ); }), sts::OK);
    // Nor those of a scan's leaf.
    MIR_CURSOR range;
    mir_idx_lookup(task(), index, bytes_of(9U), GE, &range);
    EXPECT_EQ(rival([&](rur_task& t) { mir_idx_insert(t, index, bytes_of(11U), 11); }),
              sts::rur::WAITTIMEOUT);
    task().update_lock_mode = false;
    rur_tran_abort(task());
    rur_tran_start(task(), 0);
  }
}

// The same of an index of one string, whose keys compare by their content and then their length.
// Strings of 16-bit units compare by whole units: keys that differ in an odd last byte are one key.
TEST_F(Trees, ALookUpOfAStringLocksThatStringAlone) {
  for (const StringUnit unit : {StringUnit::kByte, StringUnit::kUtf16}) {
    SCOPED_TRACE(unit == StringUnit::kUtf16 ? "units" : "bytes");
    const oid_t index =
        mir_btree_create(task(), DictionaryKind::kStringIndex,
                         describe({{SegmentType::kString, kMaxKeyLength, true, unit}}), {});
    const auto key = [](std::string_view text) { return text_bytes(text); };
    for (const char* text : {"ab", "abcd", "abde", "bb"}) {
      mir_dict_insert(task(), index, key(text), 1);
    }
    rur_tran_commit(task());
    rur_tran_start(task(), 0);
    EXPECT_EQ(mir_dict_lookup(task(), index, key("abcf"), EQ), 0U);
    EXPECT_EQ(mir_dict_lookup(task(), index, key("abcd"), EQ), 1U);
    EXPECT_EQ(mir_dict_lookup(task(), index, key("abcdZ"), EQ), 0U);

    // Keys that begin or extend those looked up are others.
    EXPECT_EQ(rival([&](rur_task& t) {
                mir_dict_insert(t, index, key("abcdef"), 2);
                mir_dict_insert(t, index, key("abce"), 2);
                mir_dict_delete(t, index, key("ab"), 1);
                mir_dict_delete(t, index, key("abde"), 1);
              }),
              sts::OK);
    EXPECT_EQ(rival([&](rur_task& t) { mir_dict_insert(t, index, key("abcf"), 2); }),
              sts::rur::WAITTIMEOUT);
    EXPECT_EQ(rival([&](rur_task& t) { mir_dict_delete(t, index, key("abcd"), 1); }),
              sts::rur::WAITTIMEOUT);
    // An odd last byte is a key of its own only among bytes.
    EXPECT_EQ(rival([&](rur_task& t) { mir_dict_insert(t, index, key("abcdX"), 2); }),
              unit == StringUnit::kUtf16 ? sts::rur::WAITTIMEOUT : sts::OK);
    rur_tran_abort(task());
    rur_tran_start(task(), 0);
  }
}

// A dictionary has no key locks: a look-up that fails keeps the leaf where its key would go,
// whichever side of the entries it falls on, so that nobody can insert that key before it ends.
TEST_F(Trees, AFailedDictionaryLookUpKeepsItsKeyAbsent) {
  const auto key = [](uint32_t n) { return "k" + std::to_string(100 + n) + std::string(40, '.'); };
  for (const bool duplicates : {false, true}) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(std::string(duplicates ? "duplicates" : "unique") +
                   (update ? ", for update" : ", plain"));
      const oid_t empty = make_dictionary({.duplicates = duplicates});
      const oid_t dictionary = make_dictionary({.duplicates = duplicates});
      for (uint32_t n = 0; n < 100; n += 2) {
        mir_dict_insert(task(), dictionary, text_bytes(key(n)), n + 1);
      }
      // The keys just after an entry in the middle of a leaf and after the last of a leaf.
      std::vector<std::pair<std::string, oid_t>> entries;
      MIR_CURSOR cursor = mir_tree_cursor_init(task(), dictionary);
      while (mir_cursor_next(task(), cursor) != 0) {
        const Bytes here = cursor.key();
        entries.emplace_back(std::string(reinterpret_cast<const char*>(here.data()), here.size()),
                             cursor.leaf);
      }
      const auto last_of_first_leaf = std::ranges::adjacent_find(
          entries, [](const auto& a, const auto& b) { return a.second != b.second; });
      ASSERT_NE(last_of_first_leaf, entries.end());
      ASSERT_NE(last_of_first_leaf, entries.begin());
      const std::string inside = entries.front().first + "!";
      const std::string boundary = last_of_first_leaf->first + "!";
      rur_tran_commit(task());

      struct Case {
        const char* what;
        oid_t tree;
        std::string missing;
      };
      const std::vector<Case> cases = {{"empty", empty, "abc"},
                                       {"before the first", dictionary, "abc"},
                                       {"between two of a leaf", dictionary, inside},
                                       {"between two leaves", dictionary, boundary},
                                       {"after the last", dictionary, "zzz"}};
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rur_tran_start(task(), 0);
        task().update_lock_mode = update;
        EXPECT_EQ(mir_dict_lookup(task(), c.tree, text_bytes(c.missing), EQ), 0U);
        task().update_lock_mode = false;
        EXPECT_EQ(rival([&](rur_task& t) { mir_dict_insert(t, c.tree, text_bytes(c.missing), 7); }),
                  sts::rur::WAITTIMEOUT);
        // A leaf far away is free.
        if (c.tree == dictionary && c.missing != "zzz") {
          EXPECT_EQ(rival([&](rur_task& t) { mir_dict_insert(t, c.tree, text_bytes("zzz"), 7); }),
                    sts::OK);
        }
        rur_tran_abort(task());
      }
      rur_tran_start(task(), 0);
    }
  }
}

// A key of strings of a fixed size, padded with zeros, compares as its bytes do.
TEST_F(Trees, ALookUpOfAKeyOfStringsLocksThatKeyAlone) {
  const oid_t index =
      mir_idx_make(task(), describe({{SegmentType::kString, 4}, {SegmentType::kInt32, 4}}), {});
  const auto key = [](std::string_view text, int32_t number) {
    std::string bytes(text);
    bytes.resize(4);
    bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
    return bytes;
  };
  const std::string present = key("ab", 1);
  const std::string absent = key("ab", 2);
  mir_idx_insert(task(), index, text_bytes(present), 1);
  rur_tran_commit(task());
  rur_tran_start(task(), 0);
  EXPECT_EQ(mir_idx_lookup(task(), index, text_bytes(present), EQ), 1U);
  EXPECT_EQ(mir_idx_lookup(task(), index, text_bytes(absent), EQ), 0U);
  EXPECT_EQ(rival([&](rur_task& t) {
              for (const std::string& other : {key("ab", 3), key("abc", 2), key("a", 2)}) {
                mir_idx_insert(t, index, text_bytes(other), 2);
              }
            }),
            sts::OK);
  EXPECT_EQ(rival([&](rur_task& t) { mir_idx_insert(t, index, text_bytes(absent), 2); }),
            sts::rur::WAITTIMEOUT);
  EXPECT_EQ(rival([&](rur_task& t) { mir_idx_delete(t, index, text_bytes(present), 1); }),
            sts::rur::WAITTIMEOUT);
}

// A plan estimates while others change the trees: it must neither wait for them nor hold them up.
TEST_F(Trees, AnEstimateTakesNoLock) {
  const oid_t index = make_index();
  const oid_t bag = mir_bag_make(task());
  for (uint32_t n = 1; n < 300; ++n) {
    mir_idx_insert(task(), index, bytes_of(n), n);
    mir_bag_insert(task(), bag, n);
  }
  rur_tran_commit(task());
  rur_tran_start(task(), 0);
  mir_idx_insert(task(), index, bytes_of(1000U), 1000);
  mir_bag_insert(task(), bag, 1000);

  RPC_TASK connection;
  auto estimates = std::async(std::launch::async, [&] {
    rvx_thread_slot_set(RvxSlot::kConnection, &connection);
    const rur_internal_task other(env());
    rur_tran_start(*other, 0);
    rur_task_set_wait_time(*other, 0);
    std::vector<uint32_t> seen = {mir_tree_entries(*other, index), mir_idx_estimate(*other, index),
                                  mir_bag_estimate(*other, bag)};
    seen.push_back(other->tran->held_locks.objects.empty() ? 0 : 1);
    rur_tran_abort(*other);
    return seen;
  });
  // The estimates are of the committed trees, and leave no lock behind.
  const std::vector<uint32_t> seen = estimates.get();
  EXPECT_EQ(seen.back(), 0U);
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_GT(seen[i], 0U);
  // The writer's own estimate sees its change: a root leaf's count is exact.
  const oid_t small = make_index();
  mir_idx_insert(task(), small, bytes_of(7U), 7);
  EXPECT_EQ(mir_tree_entries(task(), small), 1U);
}

}  // namespace
}  // namespace rv
