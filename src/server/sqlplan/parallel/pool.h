// The number of threads that may work on row loops at once.

#pragma once

#include <cstdint>
#include <mutex>

namespace rv {

class msglog;

class SQLP_PARALLEL {
 public:
  // Logs whether the two settings allow parallel loops.
  SQLP_PARALLEL(msglog* log, uint32_t degree, uint32_t pool_size);

  bool enabled() const { return degree_ >= 2 && pool_size_ >= degree_; }

  // As many of the wanted workers as the degree allows and the pool has left, for a scope.
  class Reservation {
   public:
    Reservation(SQLP_PARALLEL& pool, uint32_t wanted);
    Reservation(const Reservation&) = delete;
    ~Reservation() { keep(0); }

    uint32_t count() const { return count_; }
    // Gives the others back.
    void keep(uint32_t count);

   private:
    SQLP_PARALLEL& pool_;
    uint32_t count_ = 0;
  };

 private:
  const uint32_t degree_;
  const uint32_t pool_size_;
  std::mutex mutex_;
  uint32_t in_use_ = 0;
};

}  // namespace rv
