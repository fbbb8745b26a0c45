/*
 * Keeps a thread-local pointer to the quota in scope; each new charge copies the shared_ptr behind
 * it, so a charge can outlive the scope and still return its bytes.
 */
#include "sql/common/memory_quota.h"

#include <utility>

#include "runtime/status.h"

namespace rv {
namespace {

thread_local const std::shared_ptr<MemoryQuota>* quota_in_scope = nullptr;

}  // namespace

MemoryQuota::Scope::Scope(std::shared_ptr<MemoryQuota> quota)
    : quota_(std::move(quota)), outer_(std::exchange(quota_in_scope, &quota_)) {}

// Scopes must end in reverse order, on their own thread.
MemoryQuota::Scope::~Scope() { quota_in_scope = outer_; }

MemoryCharge::MemoryCharge() : quota_(quota_in_scope ? *quota_in_scope : nullptr) {}

MemoryCharge::~MemoryCharge() {
  if (quota_) quota_->remaining_.fetch_add(bytes_, std::memory_order_relaxed);
}

bool MemoryCharge::try_add(uint64_t bytes) {
  if (!quota_) return true;
  uint64_t remaining = quota_->remaining();
  do {
    // A failed exchange reloads `remaining`, so this test runs again: with 100 left, two racing
    // charges of 60 cannot both pass.
    if (bytes > remaining) return false;
  } while (!quota_->remaining_.compare_exchange_weak(remaining, remaining - bytes,
                                                     std::memory_order_relaxed));
  bytes_ += bytes;
  return true;
}

void MemoryCharge::add(uint64_t bytes) {
  if (!try_add(bytes)) sts_raise(sts::rvs::QUOTAEXCEEDED);
}

}  // namespace rv
