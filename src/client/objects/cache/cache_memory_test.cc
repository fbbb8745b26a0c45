#include "client/objects/cache/cache_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

namespace rv {
namespace {

// Blocks of random sizes, some larger than a class holds, each filled with a pattern of its own:
// none may overlap another, whatever comes and goes, and each keeps the alignment it asked for.
TEST(CacheMemory, BlocksNeverOverlapAndKeepTheirContents) {
  RvCacheMemory memory;
  std::mt19937 random(1);
  struct Block {
    size_t size;
    size_t alignment;
    uint8_t pattern;
  };
  std::map<std::byte*, Block> live;
  const auto holds_pattern = [](std::byte* at, const Block& block) {
    for (size_t i = 0; i < block.size; ++i) {
      if (at[i] != std::byte{block.pattern}) return false;
    }
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    for (int step = 0; step < 20000; ++step) {
      if (live.empty() || random() % 3 != 0) {
        const size_t size = random() % 4 == 0 ? random() % 2000 : random() % 200;
        const size_t alignment = random() % 10 == 0 ? 64 : alignof(std::max_align_t);
        auto* at = static_cast<std::byte*>(memory.allocate(size, alignment));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u);
        const auto pattern = static_cast<uint8_t>(random());
        std::memset(at, pattern, size);
        live[at] = {size, alignment, pattern};
      } else {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        ASSERT_TRUE(holds_pattern(it->first, it->second));
        memory.deallocate(it->first, it->second.size, it->second.alignment);
        live.erase(it);
      }
    }
    for (const auto& [at, block] : live) {
      ASSERT_TRUE(holds_pattern(at, block));
      memory.deallocate(at, block.size, block.alignment);
    }
    live.clear();
    memory.release();
  }
}

}  // namespace
}  // namespace rv
