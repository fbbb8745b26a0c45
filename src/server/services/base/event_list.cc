#include "server/services/base/event_list.h"

#include <algorithm>
#include <utility>

#include "rpc/calls/events.h"
#include "server/services/environment/server.h"

namespace rv {
namespace {

using std::chrono::milliseconds;

// A disconnect wakes the thread, but may come just before it falls asleep.
constexpr milliseconds kLongestSleep(500);

sts_status rvs_event_subscribe(RPC_CALL_CONTEXT& call, const uint64_t* mask) {
  if (!mask) return sts::rvs::NULLPTR;
  call.server->events.subscribe(call.connection, *mask);
  return sts::OK;
}

sts_status rvs_event_unsubscribe(RPC_CALL_CONTEXT& call) {
  return call.server->events.unsubscribe(call.connection);
}

sts_status rvs_event_notify(RPC_CALL_CONTEXT& call, const uint64_t* mask) {
  if (!mask) return sts::rvs::NULLPTR;
  call.server->events.notify(*mask);
  return sts::OK;
}

sts_status rvs_event_wait(RPC_CALL_CONTEXT& call, int32_t timeout, Out<uint64_t> triggered) {
  return call.server->events.wait(call.connection, timeout, *triggered);
}

}  // namespace

void rvs_event_list::subscribe(const RPC_TASK& connection, uint64_t mask) {
  std::scoped_lock lock(mutex_);
  Subscription& subscription = subscriptions_[connection.number];
  subscription = {mask, subscription.pending & mask};
}

sts_status rvs_event_list::unsubscribe(const RPC_TASK& connection) {
  std::scoped_lock lock(mutex_);
  return subscriptions_.erase(connection.number) == 1 ? sts::OK : sts::rvs::NOEVTACTIVE;
}

void rvs_event_list::notify(uint64_t mask) {
  std::scoped_lock lock(mutex_);
  for (auto& [number, subscription] : subscriptions_) {
    if ((mask & subscription.mask) == 0) continue;
    subscription.pending |= mask & subscription.mask;
    if (subscription.waiter) rvx_thread_wake(*subscription.waiter);
  }
}

sts_status rvs_event_list::wait(const RPC_TASK& connection, int32_t timeout, uint64_t& events) {
  const Deadline deadline = timeout < 0 ? kNoDeadline : deadline_in(milliseconds(timeout));
  std::unique_lock lock(mutex_);
  const auto found = subscriptions_.find(connection.number);
  if (found == subscriptions_.end()) return sts::rvs::NOEVTACTIVE;
  Subscription& subscription = found->second;
  while (subscription.pending == 0) {
    if (connection.port.disconnected) return sts::rvs::DISCONNECT;
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return sts::rvs::EVTTIMEOUT;
    subscription.waiter = &rvx_thread_self();
    rvx_thread_sleep(std::min(left, kLongestSleep), lock);
    subscription.waiter = nullptr;
  }
  events = std::exchange(subscription.pending, 0);
  return sts::OK;
}

void rvs_event_register_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_event_subscribe_ctx, rvs_event_subscribe);
  rpc_register_function(surface, rvs_event_unsubscribe_ctx, rvs_event_unsubscribe);
  rpc_register_function(surface, rvs_event_notify_ctx, rvs_event_notify);
  rpc_register_function(surface, rvs_event_wait_ctx, rvs_event_wait);
}

}  // namespace rv
