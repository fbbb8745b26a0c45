#include "server/storage/object_runs.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

namespace rv {
namespace {

using Counts = std::map<std::pair<ObjectSpace, oid_t>, int>;

Counts counts_of(const ObjectRuns& runs) {
  Counts counts;
  for (const auto [space, oid] : runs) ++counts[{space, oid}];
  return counts;
}

// The list holds what was added and not taken out, whatever the mix of spaces and orders.
TEST(ObjectRuns, HoldWhatWasAddedAndNotTakenOut) {
  const uint32_t seed = std::random_device()();
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  for (int round = 0; round < 200; ++round) {
    ObjectRuns runs;
    Counts model;
    std::array<oid_t, kObjectSpaces> next{};
    for (int step = 0; step < 300; ++step) {
      const auto space = static_cast<ObjectSpace>(random() % 3);
      oid_t& oid = next[static_cast<size_t>(space)];
      // Mostly consecutive ids, as a scan locks them, with jumps and repeats.
      oid = random() % 8 == 0 ? random() % 200 : oid + (random() % 6 == 0 ? 0 : 1);
      if (random() % 3 == 0 && !model.empty()) {
        const auto& [key, count] = *std::next(model.begin(), random() % model.size());
        const auto [erased_space, erased_oid] = key;
        if (runs.erase_recent({erased_space, erased_oid}, 1000) && --model[key] == 0) {
          model.erase(key);
        }
      } else {
        runs.push_back({space, oid});
        ++model[{space, oid}];
        // Just added, so among the latest runs.
        if (random() % 5 == 0) {
          ASSERT_TRUE(runs.erase_recent({space, oid}, ObjectRuns::kExtendedRuns));
          if (--model[{space, oid}] == 0) model.erase({space, oid});
        }
      }
      ASSERT_EQ(counts_of(runs), model);
    }
  }
}

TEST(ObjectRuns, ConsecutiveIdsTakeFewRuns) {
  ObjectRuns runs;
  for (oid_t oid = 1000; oid < 1000000; ++oid) {
    runs.push_back({ObjectSpace::kAttributes, oid});
    runs.push_back({ObjectSpace::kRelationships, oid});
    if (oid % 1000 == 0) runs.push_back({ObjectSpace::kGeneral, oid * 7});
  }
  // Each object of the third space is a run; the other two restart after every few of those.
  EXPECT_LE(runs.runs(), 999u + 2 * (999u / (ObjectRuns::kExtendedRuns - 2) + 1));
  EXPECT_FALSE(runs.erase_recent({ObjectSpace::kAttributes, 5000}, 16));
  EXPECT_FALSE(runs.erase_recent({ObjectSpace::kTransactions, 5000}, 2000));
  EXPECT_TRUE(runs.erase_recent({ObjectSpace::kAttributes, 5000}, 2000));
  EXPECT_FALSE(runs.erase_recent({ObjectSpace::kAttributes, 5000}, 2000));
  size_t listed = 0;
  for ([[maybe_unused]] const ObjectKey key : runs) ++listed;
  EXPECT_EQ(listed, 2 * 999000u + 999u - 1u);
  runs.clear();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(runs.begin(), runs.end());
}

}  // namespace
}  // namespace rv
