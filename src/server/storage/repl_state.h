#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "runtime/ids.h"

namespace rv {

struct tm_tran;

enum class ReplLink : uint32_t { kNotConnected = 0, kConnecting = 1, kConnected = 2, kFailed = 3 };

// The part that this database plays in replication. The datafile headers keep the role, the retry
// mode and the partner across restarts.
struct repl_state {
  std::atomic<bool> established{false};  // this database is a master
  std::atomic<bool> replica{false};
  std::atomic<bool> no_retry{false};
  std::atomic<bool> resolve_pending{false};  // a restarted master has prepared transactions
  std::atomic<bool> skip_next{false};  // the replica made its meta-schema, which the master did too
  std::atomic<ReplLink> state{ReplLink::kNotConnected};

  // Hands a prepared transaction to the replicator; the result is the replica's outcome. Called in
  // commit order with the transaction manager's lock held, so it only queues. Set it before the
  // first commit that finds `established` set; without it the outcome is 0. The result comes as a
  // value, for the commit can no longer be undone; or, after a stop at once of the replicator,
  // never: the process ends first, and leaves the transaction prepared.
  std::function<std::future<uint32_t>(tm_tran& tran, ltime commit_time)> queue_commit;
  // Called by the committer of a transaction that `queue_commit` took, once its commit record is
  // durable (for a deferred commit, once the record is in line to be written). Until then the
  // replica may commit nothing after it: a master that ends before the record could otherwise
  // find two transactions left prepared that its replica has, and learn of only the last.
  std::function<void(tid_t tid)> commit_recorded;

  // "database@host"; the last one stays after replication ends.
  std::string partner() const {
    std::scoped_lock lock(partner_mutex_);
    return partner_;
  }
  void set_partner(std::string name) {
    std::scoped_lock lock(partner_mutex_);
    partner_ = std::move(name);
  }

 private:
  mutable std::mutex partner_mutex_;
  std::string partner_;
};

}  // namespace rv
