#pragma once

// The thread executive: named server threads, their context slots, and sleeps that another thread
// can end. A raise is an exception (sts_raise), so a frame is a try block and locks are scoped.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/status.h"
#include "runtime/thread.h"

namespace rv {

class msglog;

enum class RvxSlot {
  kConnection = 1,  // RPC_TASK: the connection that the thread serves
  kTask = 2,        // rur_task: the object manager's task
  kCollector = 3,   // the record of a version collection thread
};

// The executive's record of one thread. Any thread has one, however it was started. Other threads
// may only wake it, and must not outlive it unless they hold shared_from_this().
struct RVX_THREAD : std::enable_shared_from_this<RVX_THREAD> {
  std::string name;
  uint32_t priority = 0;  // 0 to 3; recorded only
  std::array<void*, 4> slots{};

  std::mutex sleep_mutex;
  std::condition_variable woken;
  bool sleeping = false;
};

RVX_THREAD& rvx_thread_self();

// Names the calling thread "main thread".
void rvx_main_thread_init();

inline void rvx_thread_set_priority(uint32_t priority) { rvx_thread_self().priority = priority; }

template <class T>
T* rvx_thread_slot_get(RvxSlot slot) {
  return static_cast<T*>(rvx_thread_self().slots[static_cast<size_t>(slot)]);
}

inline void rvx_thread_slot_set(RvxSlot slot, void* value) {
  rvx_thread_self().slots[static_cast<size_t>(slot)] = value;
}

// Owns a started thread, and waits for its end when destroyed or assigned to.
class RvxThread {
 public:
  bool joinable() const { return thread_.joinable(); }
  void join() { thread_.join(); }  // does nothing unless joinable

  // Null until started; stays valid after the thread's end.
  RVX_THREAD* record() const { return record_.get(); }

 private:
  friend sts_status rvx_thread_make(RvxThread&, std::string, uint32_t, std::function<void()>);

  std::shared_ptr<RVX_THREAD> record_;
  rvs_thread thread_;
};

// Starts `entry` on a new thread, or fails when the system has none to give. A raise that escapes
// `entry` is reported and ends the process: nobody would do that thread's work any more.
sts_status rvx_thread_make(RvxThread& thread, std::string name, uint32_t priority,
                           std::function<void()> entry);

// Where escaped raises are reported; standard output while null.
void rvx_set_failure_log(msglog* log);

// Blocks for at most `limit`; true when rvx_thread_wake ended the sleep. A zero limit yields.
bool rvx_thread_sleep(std::chrono::milliseconds limit);

// The same, releasing `held` meanwhile. The thread counts as sleeping before the lock is released,
// so a thread that changes the awaited state under that lock and then wakes it cannot come too
// early.
template <class Lockable>
bool rvx_thread_sleep(std::chrono::milliseconds limit, Lockable& held);

// Ends the thread's sleep; false when it was not sleeping.
bool rvx_thread_wake(RVX_THREAD& thread);

namespace rvx_detail {
void begin_sleep();
bool finish_sleep(std::chrono::milliseconds limit);
}  // namespace rvx_detail

template <class Lockable>
bool rvx_thread_sleep(std::chrono::milliseconds limit, Lockable& held) {
  rvx_detail::begin_sleep();
  held.unlock();
  const bool was_woken = rvx_detail::finish_sleep(limit);
  held.lock();
  return was_woken;
}

}  // namespace rv
