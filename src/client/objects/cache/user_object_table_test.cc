#include "client/objects/cache/user_object_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "client/objects/user/user_object.h"

namespace rv {
namespace {

// Random makes, erasures and clears against a map; each object must keep its address and id, and
// every search must find exactly what the map holds, also after erasures in the middle of runs of
// ids that collide.
TEST(UserObjectTable, AgreesWithAMapAndKeepsEachObjectInPlace) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    // Few distinct ids, many of them apart by powers of two, so that runs form and break.
    std::vector<oid_t> ids;
    for (oid_t n = 1; n <= 300; ++n) ids.push_back(n);
    for (oid_t n = 1; n <= 300; ++n) ids.push_back(n << 20);
    for (oid_t n = 1; n <= 100; ++n) ids.push_back(0xFFFFFFFF - n);
    RvUserObjectTable table;
    std::map<oid_t, RvUserObject*> model;
    for (int step = 0; step < 20000; ++step) {
      const oid_t oid = ids[random() % ids.size()];
      const uint32_t op = random() % 100;
      if (op < 55) {
        if (model.contains(oid)) continue;
        RvUserObject& made = table.emplace(oid);
        EXPECT_EQ(made.oid(), oid);
        model[oid] = &made;
      } else if (op < 90) {
        EXPECT_EQ(table.erase(oid), model.erase(oid) == 1) << "seed " << seed << " oid " << oid;
      } else if (op < 99) {
        const oid_t below = ids[random() % ids.size()];
        table.erase_if([&](const RvUserObject& object) { return object.oid() < below; });
        std::erase_if(model, [&](const auto& entry) { return entry.first < below; });
      } else {
        table.clear();
        model.clear();
      }
      ASSERT_EQ(table.size(), model.size());
      for (int probe = 0; probe < 4; ++probe) {
        const oid_t asked = ids[random() % ids.size()];
        const auto found = model.find(asked);
        ASSERT_EQ(table.find(asked), found == model.end() ? nullptr : found->second)
            << "seed " << seed << " step " << step << " oid " << asked;
      }
    }
    for (const auto& [oid, object] : model) ASSERT_EQ(table.find(oid), object);
  }
}

}  // namespace
}  // namespace rv
