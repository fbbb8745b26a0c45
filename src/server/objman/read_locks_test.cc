#include "server/objman/read_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace rv {
namespace {

constexpr ObjectSpace kSpaces[] = {ObjectSpace::kGeneral, ObjectSpace::kAttributes,
                                   ObjectSpace::kRelationships};

// Random locks and releases against a simple model. The tables grow to many thousands of locks a
// row and shrink to nothing again, several times, with several holders on many objects.
TEST(ReadLocks, AgreeWithAModelWhileTheyGrowAndShrink) {
  const uint32_t seed = std::random_device()();
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  rur_lock_table table(SM_LOCK_ARRAY::kRows);
  using Lock = std::tuple<ObjectSpace, oid_t, tid_t>;
  std::set<Lock> model;
  std::vector<Lock> held;  // the same, for picking one at random

  const auto check = [&](ObjectSpace space, oid_t oid) {
    const auto first = model.lower_bound({space, oid, 0});
    const bool any =
        first != model.end() && std::get<0>(*first) == space && std::get<1>(*first) == oid;
    for (tid_t tid = 1; tid <= 4; ++tid) {
      ASSERT_EQ(table.holds(space, oid, tid), model.contains({space, oid, tid}));
      const tid_t other = table.holder(space, oid, tid);
      ASSERT_TRUE(other == 0 || (model.contains({space, oid, other}) && other != tid));
    }
    ASSERT_EQ(table.holder(space, oid) != 0, any);
  };

  for (const int most : {20000, 300, 60000, 0}) {
    // Dense ids, as a load makes them, and a few holders of each.
    while (model.size() < static_cast<size_t>(most)) {
      const Lock lock{kSpaces[random() % 3], 1 + random() % 40000, 1 + random() % 4};
      const auto [space, oid, tid] = lock;
      if (!model.insert(lock).second) continue;
      held.push_back(lock);
      table.add(space, oid, tid);
    }
    ASSERT_EQ(table.count(), model.size());
    for (int probe = 0; probe < 2000; ++probe) check(kSpaces[random() % 3], 1 + random() % 40000);

    while (model.size() > static_cast<size_t>(most) / 10) {
      std::swap(held[random() % held.size()], held.back());
      const auto [space, oid, tid] = held.back();
      ASSERT_TRUE(table.remove(space, oid, tid));
      ASSERT_FALSE(table.remove(space, oid, tid));
      model.erase(held.back());
      held.pop_back();
      if (random() % 16 == 0) check(space, oid);
    }
    ASSERT_EQ(table.count(), model.size());
    for (const auto& [space, oid, tid] : model) ASSERT_TRUE(table.holds(space, oid, tid));
  }
}

}  // namespace
}  // namespace rv
