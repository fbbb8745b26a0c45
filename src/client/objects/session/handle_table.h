#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace rv {

// Owns the objects that an application knows by number. Handles start at 1 and are not given out
// again while others are left, so that a handle kept after its object went finds nothing rather
// than another object. They stay below 2^31, for bindings that take them as signed.
template <class T>
class HandleTable {
 public:
  uint32_t Register(std::unique_ptr<T> entry) {
    while (entries_.contains(next_)) Advance();
    const uint32_t handle = next_;
    entries_.emplace(handle, std::move(entry));
    Advance();
    return handle;
  }

  // Null for a handle that is not in use.
  T* Get(uint32_t handle) const {
    const auto found = entries_.find(handle);
    return found == entries_.end() ? nullptr : found->second.get();
  }

  // Frees the handle and gives its object, if it has one.
  std::unique_ptr<T> Release(uint32_t handle) {
    const auto found = entries_.find(handle);
    if (found == entries_.end()) return nullptr;
    std::unique_ptr<T> entry = std::move(found->second);
    entries_.erase(found);
    return entry;
  }

  bool empty() const { return entries_.empty(); }
  // Those in use, in the order in which they were given out until the numbers wrapped.
  std::vector<uint32_t> handles() const {
    std::vector<uint32_t> in_use;
    in_use.reserve(entries_.size());
    for (const auto& [handle, entry] : entries_) in_use.push_back(handle);
    return in_use;
  }

 private:
  static constexpr uint32_t kLastHandle = 0x7FFFFFFF;

  void Advance() { next_ = next_ == kLastHandle ? 1 : next_ + 1; }

  std::map<uint32_t, std::unique_ptr<T>> entries_;
  uint32_t next_ = 1;
};

}  // namespace rv
