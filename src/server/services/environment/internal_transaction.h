#pragma once

#include <cstdint>

#include "runtime/ids.h"

namespace rv {

struct rur_task;

// A transaction that the server makes for a change of its own, in a task that has none attached. A
// query transaction of the task is put aside meanwhile. It is aborted unless committed.
class InternalTransaction {
 public:
  InternalTransaction(rur_task& task, int32_t priority);
  InternalTransaction(const InternalTransaction&) = delete;
  InternalTransaction& operator=(const InternalTransaction&) = delete;
  ~InternalTransaction();

  tid_t tid() const { return tid_; }

  // As rur_tran_commit.
  ltime commit(uint32_t outcome = 0, bool lock_version = false);

 private:
  rur_task& task_;
  ltime query_version_;
  tid_t tid_ = 0;
};

}  // namespace rv
