#include "client/objects/cache/cache_memory.h"

#include <new>

namespace rv {

void RvCacheMemory::release() {
  free_ = {};
  chunks_.clear();
  next_ = nullptr;
  left_ = 0;
}

void* RvCacheMemory::do_allocate(size_t bytes, size_t alignment) {
  const size_t size_class = class_of(bytes);
  if (size_class > kClasses || alignment > kGrain) {
    return ::operator new (bytes, std::align_val_t{alignment});
  }
  if (FreeBlock* block = free_[size_class]) {
    free_[size_class] = block->next;
    return block;
  }
  return carve(size_class * kGrain);
}

void RvCacheMemory::do_deallocate(void* block, size_t bytes, size_t alignment) {
  const size_t size_class = class_of(bytes);
  if (size_class > kClasses || alignment > kGrain) {
    ::operator delete (block, bytes, std::align_val_t{alignment});
    return;
  }
  free_[size_class] = new (block) FreeBlock{free_[size_class]};
}

void* RvCacheMemory::carve(size_t size) {
  if (left_ < size) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunkSize));
    next_ = chunks_.back().get();
    left_ = kChunkSize;
  }
  void* block = next_;
  next_ += size;
  left_ -= size;
  return block;
}

}  // namespace rv
