#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace rv {

// Owns the records of one compilation. They refer to each other by plain pointers, never move, and
// go all at once, so that no tree is too deep to destroy.
class RvSQLArena {
 public:
  template <class T, class... Args>
  T& New(Args&&... args) {
    Owner record(new T(std::forward<Args>(args)...), [](void* p) { delete static_cast<T*>(p); });
    return *static_cast<T*>(records_.emplace_back(std::move(record)).get());
  }

 private:
  using Owner = std::unique_ptr<void, void (*)(void*)>;

  std::vector<Owner> records_;
};

}  // namespace rv
