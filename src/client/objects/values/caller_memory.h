// Memory that an exported call hands to the application, which releases it with RvMFree.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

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

// Memory that an exported call has allocated, or will hand out, as its own type.
template <class T>
using CallerArray = std::unique_ptr<T[], FreeCallerMemory>;

template <class T>
CallerArray<T> allocate_array_for_caller(size_t count) {
  return CallerArray<T>(static_cast<T*>(allocate_for_caller(count * sizeof(T)).release()));
}

inline CallerArray<char> copy_for_caller(std::string_view text) {
  CallerArray<char> copy = allocate_array_for_caller<char>(text.size() + 1);
  *std::ranges::copy(text, copy.get()).out = '\0';
  return copy;
}

}  // namespace rv
