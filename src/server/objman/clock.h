#pragma once

#include <atomic>
#include <mutex>

#include "runtime/ids.h"

namespace rv {

// The database's logical clock: the time of the latest commit. It never goes back.
//
// The clock lock also guards the version locks and the collection horizon. Hold it (the clock is
// Lockable) around a sequence that must see the clock stand still. It is recursive, so everything
// that takes it may be called with it held.
class rur_ltime {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  friend ltime rur_ltime_get(const rur_ltime& clock);
  friend void rur_ltime_raise(rur_ltime& clock, ltime time);

  std::recursive_mutex mutex_;
  std::atomic<ltime> value_ = 0;  // changed under the lock only
};

// Takes no lock, so it may be called under any.
inline ltime rur_ltime_get(const rur_ltime& clock) { return clock.value_; }

inline void rur_ltime_raise(rur_ltime& clock, ltime time) {
  std::scoped_lock lock(clock);
  if (time > clock.value_) clock.value_ = time;
}

}  // namespace rv
