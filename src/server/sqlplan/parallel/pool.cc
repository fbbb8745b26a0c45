/*
 * Shares out a bounded number of threads: a reservation takes workers from the pool under its
 * mutex, and gives them back early through keep() or at its end.
 */
#include "server/sqlplan/parallel/pool.h"

#include <algorithm>

#include "runtime/msglog.h"

namespace rv {

SQLP_PARALLEL::SQLP_PARALLEL(msglog* log, uint32_t degree, uint32_t pool_size)
    : degree_(degree), pool_size_(pool_size) {
  if (enabled()) {
    msglog_putsts(log, sts::rvs::SQLPPENABLED, degree, pool_size);
  } else {
    const bool asked_for = degree != 0 || pool_size != 0;
    msglog_putsts(log, asked_for ? sts::rvs::SQLPPNOENABLE : sts::rvs::SQLPPDISABLED);
  }
}

SQLP_PARALLEL::Reservation::Reservation(SQLP_PARALLEL& pool, uint32_t wanted) : pool_(pool) {
  if (!pool.enabled() || wanted == 0) return;
  std::scoped_lock lock(pool.mutex_);
  // Cannot wrap, since in_use_ grows by no more than is left. With degree 4, pool size 6 and 4 in
  // use, a wish for 8 gets 2.
  count_ = std::min({wanted, pool.degree_, pool.pool_size_ - pool.in_use_});
  pool.in_use_ += count_;
}

void SQLP_PARALLEL::Reservation::keep(uint32_t count) {
  if (count >= count_) return;
  std::scoped_lock lock(pool_.mutex_);
  pool_.in_use_ -= count_ - count;
  count_ = count;
}

}  // namespace rv
