#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace rv {

// A named queue of items between threads, without a bound. Items leave by priority, highest first,
// and in the order written within one priority.
template <class Item>
class RVX_PIPE {
 public:
  static constexpr uint32_t kMaxPriority = 3;

  explicit RVX_PIPE(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  size_t count() const {
    std::scoped_lock lock(mutex_);
    return count_;
  }

  void write(Item item, uint32_t priority) {
    std::scoped_lock lock(mutex_);
    queues_.at(priority).push_back(std::move(item));
    ++count_;
    written_.notify_one();
  }

  Item read() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return count_ > 0; });
    return take();
  }

  std::optional<Item> read_nowait() {
    std::scoped_lock lock(mutex_);
    if (count_ == 0) return std::nullopt;
    return take();
  }

 private:
  Item take() {
    auto queue = queues_.rbegin();
    while (queue->empty()) ++queue;
    Item item = std::move(queue->front());
    queue->pop_front();
    --count_;
    return item;
  }

  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::array<std::deque<Item>, kMaxPriority + 1> queues_;
  size_t count_ = 0;
};

}  // namespace rv
