#include "client/objects/indexes/index_entry_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <set>

namespace rv {
namespace {

template <class Number>
RvIndexKey key_of(Number number) {
  RvIndexKey key(sizeof number, '\0');
  std::memcpy(key.data(), &number, sizeof number);
  return key;
}

template <class Number>
Number number_of(const RvIndexKey& key) {
  Number number;
  std::memcpy(&number, key.data(), sizeof number);
  return number;
}

// The set walks in the order of the numbers the keys hold, in the index's direction, and by object
// id within a key.
template <class Number>
void expect_numeric_order(SegmentType type, bool ascending) {
  rvs_key_dsc dsc;
  const SegmentSpec segment{type, sizeof(Number), ascending};
  ASSERT_EQ(rvs_index_key_dsc_init_v(dsc, std::span(&segment, 1)), sts::OK);
  std::vector<Number> numbers = {0, 1, 255, 256, 65536, std::numeric_limits<Number>::max()};
  if constexpr (std::is_signed_v<Number>) {
    numbers.insert(numbers.end(), {std::numeric_limits<Number>::min(), -1, -256, -65536});
  }
  std::vector<RvIndexEntry> entries;
  for (const Number number : numbers) {
    for (const oid_t oid : {9U, 4U}) entries.push_back({key_of(number), oid, 1});
  }
  std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
  RvIndexEntrySet set(dsc);
  for (const RvIndexEntry& entry : entries) set.Add(entry);

  std::ranges::sort(numbers);
  if (!ascending) std::ranges::reverse(numbers);
  std::vector<std::pair<Number, oid_t>> expected, walked;
  for (const Number number : numbers) expected.insert(expected.end(), {{number, 4}, {number, 9}});
  for (const RvIndexEntry& entry : set)
    walked.emplace_back(number_of<Number>(entry.key), entry.oid);
  EXPECT_EQ(walked, expected) << "type " << static_cast<int>(type) << " ascending " << ascending;

  EXPECT_TRUE(set.Remove({key_of(Number{256}), 9, 1}));
  EXPECT_FALSE(set.Remove({key_of(Number{256}), 9, 1}));
  EXPECT_EQ(set.size(), entries.size() - 1);
}

TEST(IndexEntrySet, IntegerKeysWalkInTheOrderOfTheirNumbers) {
  for (const bool ascending : {true, false}) {
    expect_numeric_order<int32_t>(SegmentType::kInt32, ascending);
    expect_numeric_order<uint32_t>(SegmentType::kUInt32, ascending);
    expect_numeric_order<int64_t>(SegmentType::kInt64, ascending);
    expect_numeric_order<uint64_t>(SegmentType::kUInt64, ascending);
  }
}

// Random additions and removals, with reads between them, walk as an ordered set would.
template <class Number>
void expect_agreement_with_ordered_set(SegmentType type) {
  rvs_key_dsc dsc;
  const SegmentSpec segment{type, sizeof(Number), true};
  ASSERT_EQ(rvs_index_key_dsc_init_v(dsc, std::span(&segment, 1)), sts::OK);
  using Model = std::set<std::pair<Number, oid_t>>;
  const auto walk = [](const RvIndexEntrySet& set) {
    std::vector<std::pair<Number, oid_t>> order;
    for (const RvIndexEntry& entry : set)
      order.emplace_back(number_of<Number>(entry.key), entry.oid);
    return order;
  };
  std::mt19937 random(11);
  RvIndexEntrySet set(dsc);
  Model model;
  for (int step = 0; step < 20000; ++step) {
    const auto key = static_cast<Number>(static_cast<int>(random() % 50) - 25);
    const oid_t oid = random() % 8;
    const RvIndexEntry entry{key_of(key), oid, 1};
    switch (random() % 10) {
      case 0:
        ASSERT_EQ(set.Remove(entry), model.erase({key, oid}) == 1);
        break;
      case 1:  // the last one added, as a load replaces it
        set.Add(entry);
        model.insert({key, oid});
        ASSERT_TRUE(set.Remove(entry));
        model.erase({key, oid});
        break;
      case 2:
        if (random() % 20 == 0) {
          // Now and then all of them, as a send that takes every entry.
          const size_t count =
              random() % 4 == 0 ? model.size() : std::min<size_t>(model.size(), random() % 5);
          const std::optional<std::pair<Number, oid_t>> gone =
              count > 0 ? std::optional(*model.begin()) : std::nullopt;
          set.RemoveFirst(count);
          model.erase(model.begin(), std::next(model.begin(), static_cast<ptrdiff_t>(count)));
          // What a send took is gone at once, whatever comes next.
          if (gone) {
            ASSERT_FALSE(set.Remove({key_of(gone->first), gone->second, 1}));
          }
        }
        break;
      case 3:
        if (random() % 50 == 0) {
          ASSERT_EQ(walk(set), std::vector(model.begin(), model.end())) << step;
        }
        break;
      default:
        set.Add(entry);
        model.insert({key, oid});
    }
    ASSERT_EQ(set.size(), model.size()) << step;
  }
  EXPECT_EQ(walk(set), std::vector(model.begin(), model.end()));
}

// Whole integer keys hash by key and object id; the others by the object id alone, so that many
// entries share a place in the table.
TEST(IndexEntrySet, AgreesWithAnOrderedSet) {
  expect_agreement_with_ordered_set<int32_t>(SegmentType::kInt32);
  expect_agreement_with_ordered_set<int16_t>(SegmentType::kInt16);
}

}  // namespace
}  // namespace rv
