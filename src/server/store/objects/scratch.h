#pragma once

#include <array>
#include <cstddef>
#include <memory_resource>
#include <vector>

namespace rv {

// A working vector that stays on the stack while it is small.
template <class T>
class Scratch {
 public:
  explicit Scratch(size_t size = 0) { items_.resize(size); }

  std::pmr::vector<T>& operator*() { return items_; }
  std::pmr::vector<T>* operator->() { return &items_; }

 private:
  static constexpr size_t kStackBytes = 2048;

  alignas(std::max_align_t) std::array<std::byte, kStackBytes> stack_;
  std::pmr::monotonic_buffer_resource memory_{stack_.data(), stack_.size()};
  std::pmr::vector<T> items_{&memory_};
};

}  // namespace rv
