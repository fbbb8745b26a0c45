#include "client/objects/values/oid_array.h"

#include <gmock/gmock.h>

#include <numeric>
#include <random>

namespace rv {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

TEST(OidArray, SetOperationsKeepOrderAndStopAtZero) {
  RvOidArray ids = {5, 3};
  ids.Union(RvOidArray{3, 9, 9, 0, 4});
  EXPECT_THAT(ids, ElementsAre(5, 3, 9));
  EXPECT_THAT(ids.Intersect(RvOidArray{9, 7, 5, 0, 3}), ElementsAre(9, 5));

  ids = {7, 0, 5, 0, 5};
  EXPECT_EQ(ids.SortUnique(), 2u);
  EXPECT_THAT(ids, ElementsAre(5, 7));
}

TEST(OidArray, ReorderIsStableAndDropsRepeats) {
  RvOidArray ids = {21, 12, 25, 11, 12};
  ids.Reorder([](oid_t a, oid_t b) { return a / 10 < b / 10; });
  EXPECT_THAT(ids, ElementsAre(12, 11, 21, 25));
}

TEST(OidArray, FindsTheFirstRepeatInShortAndLongArrays) {
  for (const size_t size : {6, 1000}) {
    RvOidArray ids(size);
    std::iota(ids.begin(), ids.end(), 1);
    EXPECT_EQ(FindDuplicate(ids), std::nullopt);
    ids.Append(RvOidArray{4, 2});
    EXPECT_EQ(FindDuplicate(ids), 4u);
  }
}

// The list grows past the size at which it is indexed and past the ids that it holds in place,
// shrinks again, moves, and removed ids come back before the array has been compacted.
TEST(IndexedOids, BehavesAsAPlainArray) {
  std::mt19937 random(1);
  // The list moves from one to the other, which still holds what it held before.
  RvIndexedOids lists[2];
  int current = 0;
  RvOidArray model;
  for (int step = 0; step < 20000; ++step) {
    RvIndexedOids& indexed = lists[current];
    // Phases in which most steps remove an id that the list holds.
    const bool shrinking = (step / 500) % 3 == 2;
    const oid_t id = shrinking && !model.empty() && random() % 8 != 0
                         ? model[random() % model.size()]
                         : 1 + random() % 120;
    ASSERT_EQ(indexed.Contains(id), model.Contains(id)) << step;
    if (model.Remove(id)) {
      ASSERT_TRUE(indexed.Remove(id));
    } else if (random() % 4 == 0) {
      indexed.Prepend(id);
      model.Prepend(id);
    } else {
      const oid_t anchor = 1 + random() % 120;
      indexed.InsertAfter(id, anchor);
      model.InsertAfter(id, anchor);
    }
    ASSERT_EQ(indexed.count(), model.count());
    if (step % 7 == 0) {
      ASSERT_THAT(indexed.ids(), ElementsAreArray(model)) << step;
    }
    if (step % 101 == 0) {
      lists[1 - current] = std::move(indexed);
      current = 1 - current;
    }
  }
}

}  // namespace
}  // namespace rv
