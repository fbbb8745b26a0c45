// The memory that one run of a plan may hold.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace rv {

// Shared by the threads of a run, and kept alive by the charges made to it.
class MemoryQuota {
 public:
  explicit MemoryQuota(uint64_t bytes) : remaining_(bytes) {}

  uint64_t remaining() const { return remaining_.load(std::memory_order_relaxed); }

  // While it lives, the thread's new charges go to `quota`. Without one they are free.
  class Scope {
   public:
    explicit Scope(std::shared_ptr<MemoryQuota> quota);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    std::shared_ptr<MemoryQuota> quota_;
    const std::shared_ptr<MemoryQuota>* outer_;
  };

 private:
  friend class MemoryCharge;

  std::atomic<uint64_t> remaining_;
};

// Bytes taken from the quota that is in scope, and given back on destruction. Values charge their
// own data; whatever else grows with a run's data (sort keys, groups, id sets) holds one of these.
class MemoryCharge {
 public:
  MemoryCharge();
  MemoryCharge(const MemoryCharge&) = delete;
  MemoryCharge& operator=(const MemoryCharge&) = delete;
  ~MemoryCharge();

  bool try_add(uint64_t bytes);
  // Raises RVS-E-QUOTAEXCEEDED.
  void add(uint64_t bytes);

 private:
  std::shared_ptr<MemoryQuota> quota_;
  uint64_t bytes_ = 0;
};

}  // namespace rv
