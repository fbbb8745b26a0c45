#include "server/runtime/event.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rv {

struct RVX_EVENT::State {
  State(std::string name, int threshold) : name(std::move(name)), threshold(threshold) {}

  bool triggered() const { return count >= threshold; }

  void set_count(int value) {
    count = value;
    if (!triggered()) return;
    ++releases;
    released.notify_all();
  }

  // What a thread that starts to wait now is waiting for.
  auto release_condition() const {
    return [this, seen = releases] { return triggered() || releases != seen; };
  }

  const std::string name;
  const int threshold;
  std::mutex mutex;
  std::condition_variable released;
  int count = 0;
  uint64_t releases = 0;
};

RVX_EVENT::RVX_EVENT(std::string name, int threshold)
    : state_(std::make_shared<State>(std::move(name), threshold)) {}

const std::string& RVX_EVENT::name() const { return state_->name; }

// Each operation that can release a waiter, and each wait, holds its own reference: a released
// thread may drop the handle that the other is still using.

void RVX_EVENT::trigger() const {
  const auto state = state_;
  std::scoped_lock lock(state->mutex);
  state->set_count(state->count + 1);
}

void RVX_EVENT::untrigger() const {
  std::scoped_lock lock(state_->mutex);
  --state_->count;
}

void RVX_EVENT::reset() const {
  const auto state = state_;
  std::scoped_lock lock(state->mutex);
  state->set_count(0);
}

bool RVX_EVENT::is_triggered() const {
  std::scoped_lock lock(state_->mutex);
  return state_->triggered();
}

void RVX_EVENT::wait() const {
  const auto state = state_;
  std::unique_lock lock(state->mutex);
  state->released.wait(lock, state->release_condition());
}

bool RVX_EVENT::wait_for(std::chrono::milliseconds limit) const {
  const auto state = state_;
  std::unique_lock lock(state->mutex);
  return state->released.wait_for(lock, limit, state->release_condition());
}

void RVX_EVENT::trigger_and_wait() const {
  const auto state = state_;
  std::unique_lock lock(state->mutex);
  state->set_count(state->count + 1);
  state->released.wait(lock, state->release_condition());
}

}  // namespace rv
