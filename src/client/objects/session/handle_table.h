#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rv {

// Owns the objects that an application knows by number. Handles start at 1, and the lowest free one
// is given out first.
template <class T>
class HandleTable {
 public:
  uint32_t Register(std::unique_ptr<T> entry) {
    auto slot = std::find(slots_.begin(), slots_.end(), nullptr);
    if (slot == slots_.end()) slot = slots_.emplace(slot);
    *slot = std::move(entry);
    ++count_;
    return static_cast<uint32_t>(slot - slots_.begin()) + 1;
  }

  // Null for a handle that is not in use.
  T* Get(uint32_t handle) const {
    return handle >= 1 && handle <= slots_.size() ? slots_[handle - 1].get() : nullptr;
  }

  // Frees the handle and gives its object, if it has one.
  std::unique_ptr<T> Release(uint32_t handle) {
    if (!Get(handle)) return nullptr;
    --count_;
    return std::move(slots_[handle - 1]);
  }

  bool empty() const { return count_ == 0; }
  // No handle in use is higher.
  uint32_t last_handle() const { return static_cast<uint32_t>(slots_.size()); }

 private:
  std::vector<std::unique_ptr<T>> slots_;
  size_t count_ = 0;
};

}  // namespace rv
