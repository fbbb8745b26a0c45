// Memory that an exported call hands to the application, which releases it with RvMFree.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>

namespace rv {

struct FreeCallerMemory {
  void operator()(void* block) const { std::free(block); }
};
using CallerMemory = std::unique_ptr<void, FreeCallerMemory>;

// `size` is not 0. Throws std::bad_alloc.
inline CallerMemory allocate_for_caller(size_t size) {
  CallerMemory block(std::malloc(size));
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace rv
