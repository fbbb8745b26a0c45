// The event subscriptions of a server's connections.

#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "runtime/status.h"

namespace rv {

struct RPC_TASK;
struct RVX_THREAD;

// Each operation is made by the thread of the connection that it names.
class rvs_event_list {
 public:
  // A second subscription changes the mask, and keeps what is pending of it.
  void subscribe(const RPC_TASK& connection, uint64_t mask);
  // RVS-E-NOEVTACTIVE without a subscription.
  sts_status unsubscribe(const RPC_TASK& connection);

  void notify(uint64_t mask);

  // Takes the pending events, waiting `timeout` milliseconds for one (negative: without limit).
  // RVS-E-NOEVTACTIVE, RVS-E-EVTTIMEOUT, or RVS-E-DISCONNECT when the link ends.
  sts_status wait(const RPC_TASK& connection, int32_t timeout, uint64_t& events);

 private:
  struct Subscription {
    uint64_t mask = 0;
    uint64_t pending = 0;
    RVX_THREAD* waiter = nullptr;
  };

  std::mutex mutex_;
  std::map<uint32_t, Subscription> subscriptions_;  // by connection number
};

}  // namespace rv
