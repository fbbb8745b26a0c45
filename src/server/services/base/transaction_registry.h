// The transactions that clients have open, by id. A transaction belongs to no thread between calls:
// any connection may name it, and has it for the length of one call.

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

struct RPC_TASK;
struct tm_tran;

// Each operation is made by the thread of `caller`, in its task. A listed transaction is only ever
// attached or detached under the registry's lock, which is never held across a commit or an abort.
// With access control only the user who started a transaction may use it, and an administrator may
// abort it too; others get RVS-E-OPDENIED. An unknown id is RVS-E-INVTRANID.
class TransactionRegistry {
 public:
  explicit TransactionRegistry(bool access_control) : access_control_(access_control) {}

  // Lists the transaction that the caller's task has just started.
  void add(RPC_TASK& caller);

  // RVS-E-NONESTTRAN while another call has it, or the task has something else open.
  sts_status attach(RPC_TASK& caller, tid_t tid);

  // At the end of every call. RVS-F-TRANABORTED when somebody has asked for the abort meanwhile.
  sts_status detach(RPC_TASK& caller);

  // Takes the caller's attached transaction off the list, for it to commit.
  sts_status remove_current(RPC_TASK& caller);

  // When another call has the transaction, that call carries the abort out.
  sts_status abort(RPC_TASK& caller, tid_t tid);

  std::vector<tid_t> started_by(const RPC_TASK& connection) const;
  // The smallest id above `tid`; 0 when there is none.
  tid_t next_after(tid_t tid) const;

 private:
  struct Entry {
    tm_tran* tran;
    uint32_t started_by;  // a connection's number
    std::string user;
    oid_t account;  // the id of the user logged in to, while access is controlled
  };

  bool is_owner(const RPC_TASK& caller, const Entry& entry) const;

  const bool access_control_;
  mutable std::mutex mutex_;
  std::map<tid_t, Entry> open_;
};

}  // namespace rv
