#include "server/runtime/executive.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "runtime/msglog.h"

namespace rv {
namespace {

thread_local std::shared_ptr<RVX_THREAD> own_record;
// Read on every object access, where a thread-local with a destructor would cost a guard.
thread_local constinit RVX_THREAD* own_record_address = nullptr;

std::atomic<msglog*> failure_log = nullptr;

void adopt(std::shared_ptr<RVX_THREAD> record) {
  own_record = std::move(record);
  own_record_address = own_record.get();
}

void run(const std::function<void()>& entry) {
  try {
    entry();
  } catch (const std::exception& error) {
    msglog_putstss(failure_log, {sts_msg(sts::rvx::UNHANDLED, own_record->name), error.what()});
    std::abort();
  }
}

}  // namespace

RVX_THREAD& rvx_thread_self() {
  if (!own_record_address) [[unlikely]] {
    adopt(std::make_shared<RVX_THREAD>());
  }
  return *own_record_address;
}

void rvx_main_thread_init() { rvx_thread_self().name = "main thread"; }

void rvx_set_failure_log(msglog* log) { failure_log = log; }

sts_status rvx_thread_make(RvxThread& thread, std::string name, uint32_t priority,
                           std::function<void()> entry) {
  thread.join();
  auto record = std::make_shared<RVX_THREAD>();
  record->name = std::move(name);
  record->priority = priority;
  thread.record_ = record;
  try {
    thread.thread_ = rvs_thread(record->name, [record, entry = std::move(entry)] {
      adopt(record);
      run(entry);
    });
  } catch (const sts_error& error) {
    thread.record_.reset();
    return error.status();
  }
  return sts::OK;
}

void rvx_detail::begin_sleep() {
  RVX_THREAD& self = rvx_thread_self();
  std::scoped_lock lock(self.sleep_mutex);
  self.sleeping = true;
}

bool rvx_detail::finish_sleep(std::chrono::milliseconds limit) {
  // Longer times overflow the clock.
  constexpr std::chrono::milliseconds kLongestSleep = std::chrono::years(100);
  if (limit.count() <= 0) std::this_thread::yield();
  RVX_THREAD& self = rvx_thread_self();
  std::unique_lock lock(self.sleep_mutex);
  self.woken.wait_for(lock, std::min(limit, kLongestSleep), [&] { return !self.sleeping; });
  return !std::exchange(self.sleeping, false);
}

bool rvx_thread_sleep(std::chrono::milliseconds limit) {
  rvx_detail::begin_sleep();
  return rvx_detail::finish_sleep(limit);
}

bool rvx_thread_wake(RVX_THREAD& thread) {
  std::scoped_lock lock(thread.sleep_mutex);
  thread.woken.notify_one();
  return std::exchange(thread.sleeping, false);
}

}  // namespace rv
