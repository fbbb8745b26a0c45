// Random operations on every kind of tree, held against an ordered map.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "server/objman/locks.h"
#include "server/store/trees/bag.h"
#include "server/store/trees/btree.h"
#include "server/store/trees/tree.h"
#include "support/engine_test.h"

namespace rv {
namespace {

using test::EngineTest;
using test::raised;
using enum KeyOperator;

// With 10,000 operations to a transaction this makes 20 rounds. A kind with fewer operations keeps
// the 20 rounds and does less in each: 40,000 operations give 2,000 a round.
constexpr int kOperations = 200'000;
constexpr int kOperationsPerTransaction = 10'000;

// Walks a whole tree and checks the invariants of README.md. Returns the levels above the leaves.
class TreeChecker {
 public:
  TreeChecker(rur_task& task, const TreeShape& shape) : task_(task), shape_(shape) {}

  // After the walk `next_leaf_` is what the last leaf names as its successor, which must be
  // nothing.
  uint32_t run() {
    const uint32_t height = visit(shape_.root);
    EXPECT_EQ(next_leaf_, 0U);
    return height;
  }

 private:
  // Entries and separators, met in tree order, ascend; a separator may equal the entry after it.
  void pass(const NodeView& node, uint32_t index) {
    const NodeEntry entry = node.entry(index);
    // 0 means that nothing has been met yet. No entry has that value, since inserting a value of 0
    // raises.
    if (last_value_ != 0) {
      const int order = tree_compare(shape_, entry.key, entry.value, {last_key_, last_value_});
      // After a separator an equal entry is allowed, so 0 will do; after a leaf's entry the next
      // must be greater, which asks for at least 1.
      EXPECT_GE(order, last_was_separator_ ? 0 : 1);
    }
    // The key is copied because it points into a node whose pin ends when visit() returns, while
    // the comparison is made from another node.
    last_key_.assign(entry.key.begin(), entry.key.end());
    last_value_ = entry.value;
    last_was_separator_ = !node.is_leaf();
  }

  // Walks child 0, entry 0, child 1, entry 1 and so on, which is the order of the keys. The pins
  // of the nodes above are held during the recursion.
  uint32_t visit(oid_t id) {
    const ReadPin pin = pin_for_reading(task_, id);
    const bool is_leaf = pin.header().class_id == shape_.leaf.class_id;
    const NodeView node(is_leaf ? shape_.leaf : shape_.inner, pin.data());
    if (is_leaf) {
      // The chain is checked from both ends: this leaf must name the one visited before it, and
      // that one must have named this leaf. The first leaf has no predecessor, and its `previous`
      // must be 0.
      EXPECT_EQ(node.previous(), previous_leaf_);
      EXPECT_TRUE(previous_leaf_ == 0 || next_leaf_ == id);
      previous_leaf_ = id;
      next_leaf_ = node.next();
    }
    const uint32_t height = is_leaf ? 0 : visit(node.child(0)) + 1;
    for (uint32_t i = 0; i < node.count(); ++i) {
      pass(node, i);
      // The call to visit() in this condition is what walks the remaining children. Each must be
      // as high as child 0, so that the leaves are all on one level.
      EXPECT_TRUE(is_leaf || visit(node.child(i + 1)) + 1 == height);
    }
    return height;
  }

  rur_task& task_;
  const TreeShape shape_;
  ByteVector last_key_;
  uint32_t last_value_ = 0;
  bool last_was_separator_ = false;
  oid_t previous_leaf_ = 0;
  oid_t next_leaf_ = 0;
};

// Every node's entries, in the order of a walk, without the ids of nodes: two trees that give the
// same description have the same nodes holding the same entries.
void describe(rur_task& task, const TreeShape& shape, oid_t id, ByteVector& out) {
  // Writes the node's own entries first and its children after them. The count in front keeps node
  // boundaries visible: the same entries spread over other nodes give other bytes.
  const ReadPin pin = pin_for_reading(task, id);
  const bool is_leaf = pin.header().class_id == shape.leaf.class_id;
  const NodeView node(is_leaf ? shape.leaf : shape.inner, pin.data());
  ByteWriter(out).write(node.count());
  for (uint32_t i = 0; i < node.count(); ++i) {
    const NodeEntry entry = node.entry(i);
    ByteWriter(out).write_bytes(entry.key);
    ByteWriter(out).write(entry.value);
    // An inner node's links are ids of nodes, which differ between two trees with the same
    // contents, so just a leaf's second values are written.
    if (is_leaf) ByteWriter(out).write(entry.link);
  }
  if (is_leaf) return;
  for (uint32_t i = 0; i <= node.count(); ++i) describe(task, shape, node.child(i), out);
}

ByteVector describe(rur_task& task, oid_t tree) {
  ByteVector out;
  const TreeShape shape = mir_tree_get_info(task, tree);
  describe(task, shape, shape.root, out);
  return out;
}

// Key makers. Each orders its keys as it is given their numbers.

ByteVector two_numbers(uint32_t n) {
  // The second segment is a descending one, so its number falls while the key rises. 0 gives (-50,
  // 50.0), 99 gives (-50, -49.0) and 100 gives (-49, 50.0).
  ByteVector key;
  ByteWriter(key).write(static_cast<int32_t>(n / 100) - 50);
  ByteWriter(key).write(50.0 - n % 100);
  return key;
}

ByteVector string_of(uint32_t n, size_t length) {
  // The number is written with its high byte first, so that comparing bytes compares numbers: 258
  // becomes 0, 1, 2. `length` must be at least 3, or resize() would cut the number short.
  ByteVector key = {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  key.resize(length, 'x');
  return key;
}

ByteVector wide_string(uint32_t n) { return string_of(n, 148); }
// A descending segment: the numbers fall as `n` rises.
ByteVector falling_number(uint32_t n) {
  ByteVector key;
  // 0 gives 1, and 1 gives -3,999,999,999, which already needs more than 32 bits.
  ByteWriter(key).write(int64_t{1} - int64_t{n} * 4'000'000'000);
  return key;
}
// Lone integers, whose nodes are searched as numbers: across zero, and across the top bit of the
// unsigned ones.
template <typename Number>
ByteVector number_key(Number number) {
  ByteVector key;
  ByteWriter(key).write(number);
  return key;
}
ByteVector signed_number(uint32_t n) {
  // The product is taken in 64 bits, as it outgrows 32 signed ones. 0 gives -2,000,000,000, 20,000
  // gives 0 and 39,999 gives 1,999,900,000, which still fits.
  return number_key(static_cast<int32_t>(int64_t{n} * 100'000 - 2'000'000'000));
}
// The top bit is set from 20,070 on. The last key number, 39,999, gives 4,279,893,000, just below
// the limit of 32 bits; more keys or a larger factor would wrap and break the order.
ByteVector unsigned_number(uint32_t n) { return number_key(n * 107'000); }
ByteVector wide_unsigned_number(uint32_t n) {
  // 39,999 gives about 1.8440e19, under the 1.8447e19 that 64 bits hold.
  return number_key(uint64_t{n} * 461'000'000'000'000);
}
ByteVector falling_signed_number(uint32_t n) {
  // Runs from 1,000,000,000 for 0 down to -937,000,000 for 149, passing zero between 76 and 77.
  return number_key(1'000'000'000 - static_cast<int32_t>(n) * 13'000'000);
}
// The length depends on the number alone, so a number gives the same key each time. Every seventh
// key is long, 207 to 256 bytes, and the others have 3 to 22: 0 gives 256 bytes, 8 gives 11.
ByteVector any_string(uint32_t n) { return string_of(n, n % 7 == 0 ? 256 - n % 50 : 3 + n % 20); }

struct TreeKind {
  const char* name;
  std::vector<SegmentSpec> segments;
  TreeOptions options;
  ByteVector (*key)(uint32_t);
  // Key numbers run from 0 to `keys` - 1. With values from 1 to 300, a kind of 100 or 150 keys
  // collects many entries to a key.
  uint32_t keys;
  int operations = kOperations;
};

const TreeKind kKinds[] = {
    {"UniqueIndex",
     {{SegmentType::kInt32, 4}, {SegmentType::kDouble, 8, false}},
     {},
     two_numbers,
     40'000},
    {"IndexOfOneFallingNumber",
     {{SegmentType::kInt64, 8, false}},
     {.second_values = true},
     falling_number,
     40'000},
    {"IndexOfOneNumber", {{SegmentType::kInt32, 4}}, {}, signed_number, 40'000},
    {"IndexOfOneUnsignedNumber",
     {{SegmentType::kUInt32, 4}},
     {.second_values = true},
     unsigned_number,
     40'000},
    {"IndexOfOneWideUnsignedNumber",
     {{SegmentType::kUInt64, 8}},
     {},
     wide_unsigned_number,
     40'000,
     kOperations / 2},
    {"IndexOfOneFallingNumberWithDuplicates",
     {{SegmentType::kInt32, 4, false}},
     {.duplicates = true},
     falling_signed_number,
     150,
     kOperations / 2},
    {"IndexWithDuplicates",
     {{SegmentType::kInt32, 4}, {SegmentType::kDouble, 8, false}},
     {.duplicates = true, .second_values = true},
     two_numbers,
     150},
    {"IndexOfSixWayNodes",
     {{SegmentType::kString, 148}, {SegmentType::kUInt8, 1}},
     {.second_values = true},
     [](uint32_t n) { return string_of(n, 149); },
     3'000,
     kOperations / 5},
    {"Dictionary", {{SegmentType::kString, 256}}, {}, any_string, 20'000},
    {"DictionaryWithDuplicates",
     {{SegmentType::kString, 256}},
     {.duplicates = true, .second_values = true},
     any_string,
     100,
     kOperations / 5},
};

// Holds two trees and one map. `tree_` takes batches where `twin_` takes the same pairs singly,
// and both must agree with the map and, node for node, with each other. The map's order is that of
// the trees, by key and then by value, because the key makers keep the order of their numbers.
class TreeModel : public EngineTest, public testing::WithParamInterface<TreeKind> {
 protected:
  using Pair = std::pair<uint32_t, uint32_t>;  // the key's number and the value
  using Model = std::map<Pair, uint32_t>;      // to the second value

  void SetUp() override {
    rvs_key_dsc dsc;
    ASSERT_EQ(rvs_index_key_dsc_init_v(dsc, kind_.segments), sts::OK);
    rvs_index_key_dsc_classify(dsc);
    // Decided from the descriptor, as one list of kinds covers both sorts of tree.
    is_dictionary_ = dsc.is_string_key();
    commit([&] {
      for (oid_t* tree : {&tree_, &twin_}) {
        *tree = is_dictionary_
                    ? mir_btree_create(task(), DictionaryKind::kStringIndex, dsc, kind_.options)
                    : mir_idx_make(task(), dsc, kind_.options);
      }
    });
  }

  // `bound` must not be 0.
  uint32_t pick(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  // Where duplicates are allowed, by the tree or by the override, just the same key with the same
  // value is refused. Otherwise an entry with the key is enough: with (5, 7) present, (5, 9) is
  // refused unless overridden.
  bool is_refused(const Pair& pair, bool override) {
    return kind_.options.duplicates || override ? model_.contains(pair)
                                                : expected(pair.first, EQ) != model_.end();
  }

  TreeInsert insert_one(oid_t tree, const Pair& pair, uint32_t second, bool override) {
    return (is_dictionary_ ? mir_dict_insert : mir_idx_insert)(task(), tree, kind_.key(pair.first),
                                                               pair.second, second, override);
  }

  void insert() {
    const Pair pair{pick(kind_.keys), 1 + pick(300)};
    const bool override = pick(20) == 0;
    // Worked out before the trees and the map change, since the new pair would itself count as a
    // reason to refuse.
    const bool refused = is_refused(pair, override);
    const uint32_t second = kind_.options.second_values ? pick(1000) : 0;
    ASSERT_EQ(insert_one(tree_, pair, second, override) != TreeInsert::kInserted, refused);
    ASSERT_EQ(insert_one(twin_, pair, second, override) != TreeInsert::kInserted, refused);
    if (!refused) model_[pair] = second;
  }

  // A batch as a client sends it: mostly in ascending order, now and then with a pair out of place
  // or a value of 0.
  std::vector<Pair> batch() {
    std::vector<Pair> pairs(1 + pick(60));
    // Half of them crowd around one place, where they meet the tree's entries and separators, and
    // each other's keys with other values.
    const uint32_t centre = pick(kind_.keys);
    // Kinds differ in size, so a narrow spread may still exceed the number of keys; the remainder
    // taken below brings every number back into range.
    const uint32_t spread = pick(2) == 0 ? kind_.keys : 1 + pick(200);
    for (Pair& pair : pairs) {
      pair = {(centre + pick(spread)) % kind_.keys, 1 + pick(300)};
    }
    if (pick(8) != 0) std::ranges::sort(pairs);
    // Done after the sort, so that an otherwise ascending batch has two pairs out of place, unless
    // both picks are the same.
    if (pick(4) == 0) std::swap(pairs[pick(pairs.size())], pairs[pick(pairs.size())]);
    // A value of 0 is no valid id and makes the insert raise INVOBJID rather than return a
    // refusal.
    if (pick(10) == 0) pairs[pick(pairs.size())].second = 0;
    return pairs;
  }

  // Many at once, as a client sends them, against the same pairs inserted one after the other in
  // the twin: the same refusal or failure, after the same entries.
  void insert_many() {
    const std::vector<Pair> pairs = batch();
    const bool override = pick(20) == 0;
    ByteVector keys;
    std::vector<oid_t> oids;
    std::vector<uint32_t> seconds;
    for (const Pair& pair : pairs) {
      const ByteVector key = kind_.key(pair.first);
      // The client's form of a key: a u16 length, then the bytes.
      ByteWriter(keys).write(static_cast<uint16_t>(key.size()));
      ByteWriter(keys).write_bytes(key);
      oids.push_back(pair.second);
      seconds.push_back(kind_.options.second_values ? pick(1000) : 0);
    }
    oid_t refused_oid = 0;
    uint32_t done = 0;
    sts_status status = sts::OK;
    const sts_status failure = raised([&] {
      status = rur_keys_insert(task(), tree_, keys, oids, seconds, override, refused_oid, &done);
    });

    size_t applied = 0;
    sts_status single_failure = sts::OK;
    for (; applied < pairs.size(); ++applied) {
      const Pair& pair = pairs[applied];
      // A pair with value 0 raises before it can be refused, so the map is not asked about it.
      const bool refused = pair.second != 0 && is_refused(pair, override);
      TreeInsert outcome = TreeInsert::kInserted;
      // The twin shows where the batch should have stopped. The map grows along with it, so a pair
      // that clashes with an earlier one of the same batch is expected to be refused as well.
      single_failure =
          raised([&] { outcome = insert_one(twin_, pair, seconds[applied], override); });
      // Leaves before the outcome is looked at, which a raised failure never set.
      if (single_failure != sts::OK) break;
      ASSERT_EQ(outcome != TreeInsert::kInserted, refused);
      if (refused) break;
      model_[pair] = seconds[applied];
    }
    ASSERT_EQ(failure, single_failure) << sts_msg(failure);
    // `applied` is the index of the pair that stopped the twin. The batch must report the same
    // number, also when it raised.
    ASSERT_EQ(done, applied);
    if (failure != sts::OK) {
      ASSERT_EQ(single_failure, sts::mir::INVOBJID);
      ASSERT_EQ(pairs[applied].second, 0U);
    } else if (applied == pairs.size()) {
      ASSERT_EQ(status, sts::OK);
    } else {
      // The status follows the kind of tree and not the override: a unique tree answers
      // IDXKEYEXISTS even when the override narrowed the refusal to the same pair.
      ASSERT_EQ(status, kind_.options.duplicates ? sts::rvs::ENTRYEXISTS : sts::rvs::IDXKEYEXISTS);
      ASSERT_EQ(refused_oid, pairs[applied].second);
    }
  }

  // Taken by value on purpose: callers pass the key of a map entry, and a reference to it would
  // dangle once that entry is erased from the map.
  void erase(Pair pair) {
    const ByteVector key = kind_.key(pair.first);
    const uint32_t expected = model_.erase(pair) ? pair.second : 0;
    for (const oid_t tree : {tree_, twin_}) {
      const uint32_t removed = is_dictionary_
                                   ? mir_dict_delete(task(), tree, key, pair.second)
                                   : mir_idx_delete(task(), tree, key, pair.second, true);
      ASSERT_EQ(removed, expected);
    }
  }

  void erase_any() {
    const Pair pair{pick(kind_.keys), 1 + pick(300)};
    const auto near = model_.lower_bound(pair);
    // Takes the nearest entry at or after the random pair, so that most deletes find something.
    // One in ten keeps the random pair, and so may ask for an entry that is not there.
    erase(near == model_.end() || pick(10) == 0 ? pair : near->first);
  }

  Model::iterator before(Model::iterator entry) {
    // end() stands for no entry, and before(end()) is the last entry. An empty map gives end()
    // again, so walks backwards stop by themselves.
    return entry == model_.begin() ? model_.end() : std::prev(entry);
  }

  Model::iterator expected(uint32_t n, KeyOperator op) {
    // Values start at 1, so a value of 0 sorts ahead of all entries of its key. With entries (5,
    // 7), (5, 9) and (8, 2) and n = 5, EQ and GE give (5, 7), GT gives (8, 2), LE steps back from
    // (8, 2) to (5, 9), and LT finds none.
    const auto gap = model_.lower_bound({op == GT || op == LE ? n + 1 : n, 0});
    if (op == LE || op == LT) return before(gap);
    return op == EQ && gap != model_.end() && gap->first.first != n ? model_.end() : gap;
  }

  void expect_on(const MIR_CURSOR& cursor, Model::iterator entry) {
    ASSERT_EQ(cursor.on_entry(), entry != model_.end());
    if (entry == model_.end()) return;
    ASSERT_TRUE(std::ranges::equal(cursor.key(), kind_.key(entry->first.first)));
    ASSERT_EQ(cursor.value, entry->first.second);
    ASSERT_EQ(cursor.second_value, entry->second);
  }

  void look_up() {
    const uint32_t n = pick(kind_.keys);
    const auto op = static_cast<KeyOperator>(1 + pick(5));
    MIR_CURSOR cursor;
    const uint32_t value = mir_tree_lookup(task(), tree_, kind_.key(n), op, &cursor);
    // Also holds when nothing is found, both being 0.
    ASSERT_EQ(value, cursor.value);
    expect_on(cursor, expected(n, op));
  }

  void expect_same_contents() {
    MIR_CURSOR cursor = mir_tree_cursor_init(task(), tree_);
    for (auto entry = model_.begin(); entry != model_.end(); ++entry) {
      mir_cursor_next(task(), cursor);
      ASSERT_NO_FATAL_FAILURE(expect_on(cursor, entry));
    }
    // One step beyond the last entry must give nothing and leave the cursor where a step back
    // returns the last entry, which the next loop starts with.
    ASSERT_EQ(mir_cursor_next(task(), cursor), 0U);
    for (auto entry = before(model_.end()); entry != model_.end(); entry = before(entry)) {
      mir_cursor_prev(task(), cursor);
      ASSERT_NO_FATAL_FAILURE(expect_on(cursor, entry));
    }
    ASSERT_EQ(mir_cursor_prev(task(), cursor), 0U);
    ASSERT_EQ(mir_tree_count_entries(task(), tree_), model_.size());
    // The contents are right by now; this checks the structure, and keeps the height for the test
    // to look at.
    height_ = TreeChecker(task(), mir_tree_get_info(task(), tree_)).run();
    // A batch must leave the very nodes that single inserts leave, and not merely the same
    // entries.
    ASSERT_EQ(describe(task(), tree_), describe(task(), twin_));
  }

  const TreeKind& kind_ = GetParam();
  std::mt19937 random_{test_seed()};
  bool is_dictionary_ = false;
  oid_t tree_ = 0;
  oid_t twin_ = 0;  // takes the same pairs one by one
  uint32_t height_ = 0;
  Model model_;
};

TEST_P(TreeModel, GrowsAndShrinksLikeAnOrderedMap) {
  constexpr int kRounds = kOperations / kOperationsPerTransaction;
  for (int round = 0; round < kRounds; ++round) {
    const Model committed = model_;
    // Five rounds of growth alternate with five of shrinking. Of 100 operations in a growing round
    // about 3 are batches, 77 single inserts and 20 deletes; in a shrinking one it is 3, 17 and
    // 80.
    const uint32_t insert_percent = round % 10 < 5 ? 80 : 20;
    rur_tran_start(task(), 0);
    for (int i = 0; i < kind_.operations / kRounds; ++i) {
      const uint32_t roll = pick(100);
      roll < 3 ? insert_many() : roll < insert_percent ? insert() : erase_any();
      look_up();
      // An ASSERT inside a helper leaves that helper alone, so the failure has to be asked for
      // here to stop the test.
      ASSERT_FALSE(HasFailure()) << "round " << round << ", operation " << i;
    }
    // Rounds 6 and 13 are aborted, and the trees must then match the map as it was before the
    // round.
    if (round % 7 == 6) {
      rur_tran_abort(task());
      model_ = committed;
    } else {
      rur_tran_commit(task());
    }
    // Comes after round 10 has committed, with no transaction open. The check that follows must
    // find the same contents.
    if (round == kRounds / 2) restart();
    expect_same_contents();
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
  // Two levels above the leaves show that inner nodes were split too; a lower tree would have left
  // that untested.
  EXPECT_GE(height_, 2U);

  commit([&] {
    while (!model_.empty() && !HasFailure()) erase(model_.begin()->first);
  });
  expect_same_contents();
  // Once emptied, the tree must have given its leaves back rather than keep empty ones chained.
  EXPECT_LE(mir_tree_stats(task(), tree_, 0).leaves, 2U);
}

TEST_P(TreeModel, ACursorOutlivesItsEntryAndItsLeaf) {
  rur_tran_start(task(), 0);
  int leaves_lost = 0;
  // Two passes in each direction, with the tree filled up again before each.
  for (const bool forward : {true, false, true, false}) {
    while (model_.size() < 2'000) insert();
    MIR_CURSOR cursor;
    mir_tree_cursor_start(task(), tree_, cursor, std::nullopt, EQ, forward);
    for (auto entry = forward ? model_.begin() : before(model_.end()); entry != model_.end();) {
      ASSERT_NO_FATAL_FAILURE(expect_on(cursor, entry));
      // Everything around the cursor goes, its own entry included.
      const Pair here = entry->first;
      // One visit in four clears up to 119 entries on each side of the cursor, enough to empty
      // whole leaves. The upper side starts with the cursor's own entry. `here` is a copy because
      // the map entry it came from goes too.
      for (uint32_t reach = pick(4) == 0 ? pick(120) : 0; reach > 0; --reach) {
        if (const auto above = model_.lower_bound(here); above != model_.end()) erase(above->first);
        if (const auto below = before(model_.lower_bound(here)); below != model_.end()) {
          erase(below->first);
        }
      }
      // The new pair may land right next to the cursor, where the following step has to find it.
      insert();
      // Counts the visits whose leaf is gone by the time of the step, so that the cursor must find
      // its place again from the key and value it holds.
      leaves_lost += !rur_obj_exists(task(), ObjectSpace::kGeneral, cursor.leaf);
      mir_cursor_step(task(), cursor);
      // The neighbour is looked up by value, as the iterator may belong to an erased entry.
      entry = forward ? model_.upper_bound(here) : before(model_.lower_bound(here));
    }
    EXPECT_FALSE(cursor.on_entry());
  }
  // Without a lost leaf the test would have passed without trying its main case.
  EXPECT_GT(leaves_lost, 0);
  rur_tran_abort(task());
}

INSTANTIATE_TEST_SUITE_P(, TreeModel, testing::ValuesIn(kKinds),
                         [](const auto& kind) { return kind.param.name; });

using BagModel = EngineTest;

std::vector<oid_t> read_bag(rur_task& task, oid_t bag) {
  std::vector<oid_t> all;
  std::array<oid_t, 333> batch;
  MIR_BAG_CURSOR cursor = mir_bag_cursor_init(bag);
  // A read that returns 0 ids marks the end. The last batch is usually part full, so `count` and
  // not the array's size says how much to take.
  while (const uint32_t count = mir_bag_cursor_read(task, cursor, batch)) {
    all.insert(all.end(), batch.begin(), batch.begin() + count);
  }
  return all;
}

TEST_F(BagModel, GrowsAndShrinksLikeAnOrderedSet) {
  std::mt19937 random(test_seed());
  std::set<oid_t> model;
  oid_t bag = 0;
  commit([&] { bag = mir_bag_make(task()); });
  for (int done = 0; done < kOperations; done += kOperationsPerTransaction) {
    rur_tran_start(task(), 0);
    for (int i = 0; i < kOperationsPerTransaction; ++i) {
      // Spread over all 32 bits, since ids are unsigned.
      oid_t id = 1 + static_cast<oid_t>(random() % 200'000) * 21'000;
      // Nine in ten operations insert in the first half, and nine in ten delete in the second.
      if (random() % 100 < (done < kOperations / 2 ? 90 : 10)) {
        ASSERT_EQ(mir_bag_insert(task(), bag, id),
                  model.insert(id).second ? sts::OK : sts::mir::INVDUPLICATE);
      } else {
        // Moves to an id that is present, except in every tenth operation, which keeps the random
        // one and may expect NOKEYINSL.
        if (const auto near = model.lower_bound(id); near != model.end() && i % 10) id = *near;
        ASSERT_EQ(mir_bag_delete(task(), bag, id), model.erase(id) ? sts::OK : sts::mir::NOKEYINSL);
      }
    }
    rur_tran_commit(task());

    const std::vector<oid_t> ids(model.begin(), model.end());
    ASSERT_EQ(read_bag(task(), bag), ids);
    ASSERT_EQ(mir_bag_count(task(), bag), ids.size());
    // There is no position to ask for in an empty bag, and the remainder below would divide by 0.
    if (ids.empty()) continue;
    const auto position = static_cast<uint32_t>(random() % ids.size());
    oid_t id = 0;
    ASSERT_EQ(mir_bag_get_at(task(), bag, id, position), sts::OK);
    ASSERT_EQ(id, ids[position]);
  }
  EXPECT_EQ(mir_bag_get_stats(task(), bag, 0).depth, 2U);
}

using SharedTree = EngineTest;

// Each transaction moves one entry to another key, so every state has the same values, once each.
TEST_F(SharedTree, WritersAndReadersSeeOnlyWholeStates) {
  constexpr uint32_t kEntries = 120;
  constexpr uint32_t kWriters = 4;
  constexpr int kMoves = 150;
  oid_t tree = 0;
  commit([&] {
    tree = mir_btree_create(task(), DictionaryKind::kBase, mir_dict_key_dsc(256, 0));
    for (uint32_t n = 1; n <= kEntries; ++n) mir_dict_insert(task(), tree, wide_string(n), n);
  });

  const auto move_entries = [&](uint32_t writer) {
    const rur_internal_task own(env());
    std::mt19937 random(test_seed() + writer);
    std::map<uint32_t, uint32_t> key_of;
    for (int move = 0; move < kMoves;) {
      // Each writer has 30 values of its own: writer 1 moves 1, 5, up to 117 and writer 4 moves 4,
      // 8, up to 120. No other thread moves them, so `key_of` stays right without sharing.
      const auto value =
          static_cast<uint32_t>(random() % (kEntries / kWriters) * kWriters + writer);
      const auto to = static_cast<uint32_t>(random() % (3 * kEntries));
      // A value not moved yet is still under the key it was inserted with, which has the value's
      // own number.
      const uint32_t from = key_of.try_emplace(value, value).first->second;
      rur_tran_start(*own, 0);
      bool moved = false;
      const sts_status status = raised([&] {
        EXPECT_EQ(mir_dict_delete(*own, tree, wide_string(from), value), value);
        // The target may be taken by another entry. The insert is then refused and the abort below
        // undoes the delete, so the value is not lost.
        moved = mir_dict_insert(*own, tree, wide_string(to), value) == TreeInsert::kInserted;
      });
      EXPECT_TRUE(status == sts::OK || status == sts::rur::DEADLOCK) << sts_msg(status);
      if (moved) {
        rur_tran_commit(*own);
        // Recorded after the commit, as an aborted move leaves the entry under its old key. Just
        // committed moves count towards the total.
        key_of[value] = to;
        ++move;
      } else {
        rur_tran_abort(*own);
      }
    }
  };
  const auto expect_whole = [&](rur_task& reader) {
    std::set<uint32_t> values;
    ByteVector previous;
    for (MIR_CURSOR cursor = mir_tree_cursor_init(reader, tree); mir_cursor_next(reader, cursor);) {
      // `previous` starts empty and sorts before the first key. It is a copy, since the step
      // overwrites the cursor's key.
      EXPECT_GT(mir_cursor_compare(cursor, previous), 0);
      previous.assign(cursor.key().begin(), cursor.key().end());
      EXPECT_TRUE(values.insert(cursor.value).second);
    }
    EXPECT_EQ(values.size(), kEntries);
  };

  // Set to the full number before a thread starts, so that the loop below cannot end early.
  std::atomic<uint32_t> running = kWriters;
  std::vector<std::jthread> writers;
  for (uint32_t writer = 1; writer <= kWriters; ++writer) {
    writers.emplace_back([&, writer] {
      move_entries(writer);
      --running;
    });
  }
  while (running > 0) {
    // Read in a query transaction first, where no failure is caught: here a reader must see a
    // whole state without ever being chosen to give way.
    rur_qtran_start(task(), 0);
    expect_whole(task());
    rur_qtran_end(task());

    rur_tran_start(task(), 0);
    // An ordinary transaction may end in a deadlock with the writers. The walk is then cut short,
    // and its final count is not checked.
    const sts_status status = raised([&] { expect_whole(task()); });
    EXPECT_TRUE(status == sts::OK || status == sts::rur::DEADLOCK) << sts_msg(status);
    rur_tran_abort(task());
  }
  // Destroying a std::jthread joins it, so the checks below run with the writers gone.
  writers.clear();
  expect_whole(task());
  TreeChecker(task(), mir_tree_get_info(task(), tree)).run();
  // A lock still held here would belong to a transaction that has ended.
  EXPECT_EQ(rur_locks_count(env().om), 0U);
}

// Writers send ascending batches to one unique index, their keys interleaved so that they share
// leaves: a walk that meets another's lock waits, and starts again from the root in the middle of
// its batch. Now and then a batch repeats a key of its writer's, and stops there. What commits is
// there whole, and nothing else.
TEST_F(SharedTree, BatchesThatWaitForEachOtherGoInWhole) {
  constexpr uint32_t kWriters = 4;
  constexpr uint32_t kBatches = 60;
  constexpr uint32_t kBatch = 40;
  rvs_key_dsc dsc;
  const SegmentSpec segment{SegmentType::kUInt32, 4};
  ASSERT_EQ(rvs_index_key_dsc_init_v(dsc, {&segment, 1}), sts::OK);
  rvs_index_key_dsc_classify(dsc);
  oid_t index = 0;
  commit([&] { index = mir_idx_make(task(), dsc, {}); });

  std::array<std::set<uint32_t>, kWriters> committed;
  const auto write = [&](uint32_t writer) {
    const rur_internal_task own(env());
    std::mt19937 random(test_seed() + writer);
    // Each thread touches its own set alone, and the sets are read together after the threads are
    // joined.
    std::set<uint32_t>& mine = committed[writer];
    for (uint32_t batch = 0; batch < kBatches;) {
      std::vector<uint32_t> keys;
      for (uint32_t i = 0; i < kBatch; ++i) {
        // Writers take turns along the number line: in batch 0 writer 1 has 1, 5, 9 and writer 2
        // has 2, 6, 10. Their keys do not clash, but they meet in the same leaves.
        keys.push_back((batch * kBatch + i) * kWriters + writer);
      }
      const bool repeats = !mine.empty() && random() % 5 == 0;
      const size_t repeat_at = random() % kBatch;
      if (repeats) keys.insert(keys.begin() + repeat_at, *mine.begin());
      std::ranges::sort(keys);
      const size_t refused_at = repeats ? std::ranges::find(keys, *mine.begin()) - keys.begin() : 0;

      ByteVector packed;
      std::vector<oid_t> oids;
      for (const uint32_t key : keys) {
        ByteWriter(packed).write(uint16_t{sizeof key});
        ByteWriter(packed).write(key);
        // One more than the key, because key 0 occurs and an id of 0 would be rejected.
        oids.push_back(key + 1);
      }
      rur_tran_start(*own, 0);
      sts_status outcome = sts::OK;
      oid_t refused = 0;
      uint32_t done = 0;
      const sts_status status = raised(
          [&] { outcome = rur_keys_insert(*own, index, packed, oids, {}, false, refused, &done); });
      EXPECT_TRUE(status == sts::OK || status == sts::rur::DEADLOCK) << sts_msg(status);
      if (status != sts::OK) {
        rur_tran_abort(*own);
        // `batch` has not moved on, so the same keys are sent again; this works because the abort
        // took out what had gone in.
        continue;
      }
      if (repeats) {
        EXPECT_EQ(outcome, sts::rvs::IDXKEYEXISTS);
        EXPECT_EQ(done, refused_at);
        EXPECT_EQ(refused, *mine.begin() + 1);
        // The abort removes the entries before the repeated key, and the batch is made again from
        // its number.
        rur_tran_abort(*own);
      } else {
        EXPECT_EQ(outcome, sts::OK);
        EXPECT_EQ(done, keys.size());
        rur_tran_commit(*own);
        mine.insert(keys.begin(), keys.end());
        // Advances on a commit alone, so each writer ends with 60 batches in the index.
        ++batch;
      }
    }
  };
  std::vector<std::jthread> writers;
  for (uint32_t writer = 0; writer < kWriters; ++writer) writers.emplace_back(write, writer);
  writers.clear();

  std::set<uint32_t> expected;
  for (const std::set<uint32_t>& mine : committed) expected.insert(mine.begin(), mine.end());
  std::vector<uint32_t> found;
  for (MIR_CURSOR cursor = mir_tree_cursor_init(task(), index); mir_cursor_next(task(), cursor);) {
    uint32_t key;
    // Copied out, as the key's bytes need not be aligned for a number.
    std::memcpy(&key, cursor.key().data(), sizeof key);
    EXPECT_EQ(cursor.value, key + 1);
    found.push_back(key);
  }
  // The cursor gives keys in order and the set is sorted, so this finds missing, extra and
  // misplaced keys alike.
  EXPECT_EQ(found, std::vector<uint32_t>(expected.begin(), expected.end()));
  // 4 writers with 60 batches of 40 keys make 9,600, which also shows that no two writers used the
  // same key.
  EXPECT_EQ(expected.size(), kWriters * kBatches * kBatch);
  TreeChecker(task(), mir_tree_get_info(task(), index)).run();
  EXPECT_EQ(rur_locks_count(env().om), 0U);
}

}  // namespace
}  // namespace rv
