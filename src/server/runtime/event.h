#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace rv {

// A named counting event. It is triggered while its count, which starts at 0, is at least its
// threshold: with threshold 0 it starts triggered, and each untrigger announces one more piece of
// work that a waiter has to wait for.
//
// This is a handle: copies name the same event, which lives until the last copy is gone and the
// last waiter has left. A default-made handle names none.
class RVX_EVENT {
 public:
  RVX_EVENT() = default;
  RVX_EVENT(std::string name, int threshold);

  explicit operator bool() const { return state_ != nullptr; }
  const std::string& name() const;

  // Adds one. Reaching the threshold releases the present waiters for good, even if the count
  // drops again before they run.
  void trigger() const;
  void untrigger() const;
  void reset() const;  // the count becomes 0
  bool is_triggered() const;

  void wait() const;
  bool wait_for(std::chrono::milliseconds limit) const;  // false when the time ran out
  void trigger_and_wait() const;                         // a rendezvous

 private:
  struct State;
  std::shared_ptr<State> state_;
};

inline RVX_EVENT rvx_event_make(std::string name, int threshold) {
  return {std::move(name), threshold};
}
inline void rvx_event_unmake(RVX_EVENT& event) { event = {}; }
inline void rvx_event_trigger(const RVX_EVENT& event) { event.trigger(); }
inline void rvx_event_untrigger(const RVX_EVENT& event) { event.untrigger(); }
inline void rvx_event_reset(const RVX_EVENT& event) { event.reset(); }
inline bool rvx_event_is_triggered(const RVX_EVENT& event) { return event.is_triggered(); }
inline void rvx_event_wait(const RVX_EVENT& event) { event.wait(); }
inline void rvx_event_trigger_and_wait(const RVX_EVENT& event) { event.trigger_and_wait(); }

}  // namespace rv
