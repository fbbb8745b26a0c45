// Memory for the values of cached objects.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

namespace rv {

// Small blocks, each of a size class of its own, carved from large chunks and kept on a free list
// of their class once given back, so that taking and giving back one costs a few instructions; a
// larger block comes from the heap. Nothing is ever merged: what a class has taken stays with it
// until release(). Not for two threads at once.
class RvCacheMemory : public std::pmr::memory_resource {
 public:
  RvCacheMemory() = default;
  RvCacheMemory(const RvCacheMemory&) = delete;
  RvCacheMemory& operator=(const RvCacheMemory&) = delete;
  ~RvCacheMemory() override = default;

  // Gives every chunk back. Nothing may hold a block of them any more.
  void release();

 private:
  static constexpr size_t kGrain = 16;
  static constexpr size_t kClasses = 32;  // blocks up to 512 bytes
  static constexpr size_t kChunkSize = 64 * 1024;

  struct FreeBlock {
    FreeBlock* next;
  };

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* block, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  // Every block holds at least a free list's link.
  static size_t class_of(size_t bytes) { return bytes == 0 ? 1 : (bytes + kGrain - 1) / kGrain; }
  void* carve(size_t size);

  std::array<FreeBlock*, kClasses + 1> free_{};
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;  // the rest of the newest chunk
  size_t left_ = 0;
};

}  // namespace rv
