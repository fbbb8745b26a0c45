// What the frames of one request share.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "server/services/oos/schema.h"
#include "server/sqlplan/changes/cardinalities.h"
#include "server/store/objects/attributes.h"
#include "sql/common/memory_quota.h"
#include "sql/common/plan_format.h"

namespace rv {

struct SQLP_CTX;
struct SqlpPlan;

// Belongs to one thread, whose task is in the request's transaction or version. While it lives the
// thread's values are charged to `quota`.
struct SqlpRun {
  SqlpRun(RPC_CALL_CONTEXT& call, std::shared_ptr<MemoryQuota> quota, bool lock_results);
  // For another thread that helps with the same request, in a task of its own.
  SqlpRun(const SqlpRun& coordinator, rur_task& task, const std::atomic<bool>& stop);

  bool is_worker() const { return stop != nullptr; }

  // Raises RVS-E-SQLRUNCANCELLED once an operator has killed the connection or `stop` is set, and
  // RVS-E-DISCONNECT once the client has gone. Every loop calls it.
  void check_cancelled() const;

  // Raises RVS-E-OPDENIED when the plan would change or lock objects and the user may only read.
  void authorize(const SqlpPlan& plan) const;

  // Whoever changes an object says so first: the client then drops its cache, and nodes drop what
  // they have looked up.
  void note_change() {
    ++changes;
    attributes.release();
  }

  RPC_CALL_CONTEXT& call;
  rur_task& task;
  SQLP_CTX& context;
  const OOS_SCHEMA schema;
  const bool lock_results;
  const std::shared_ptr<MemoryQuota> quota;
  const std::atomic<bool>* const stop;  // of a worker: its rows are no longer wanted
  const uintptr_t stack_limit;          // no node is entered below this address

  uint64_t changes = 0;

  // Goes to the client with a failure. Its opcode is that of the node that is running, so a raise
  // leaves that of the node that failed; a node may put another there first.
  ErrorPosition error;
  // These two go with RVS-E-SQLUSREXCEPTION.
  UserExceptionRecord user_exception;
  std::string user_exception_text;

  // Holds the stored part of the object last read, so that the reads of one row pin it once. It is
  // released before a node locks, calls a method or reads what may make it wait; a write releases
  // it through note_change, and reads of another object do.
  HeldAttributes attributes;

  std::unordered_map<oid_t, std::shared_ptr<const SqlpPlan>> methods;  // those called so far
  CardinalityChecks cardinality_checks;
  std::string output_line;  // of PSM_OUTPUT, until it is written

 private:
  MemoryQuota::Scope quota_scope_;
};

// The lowest address of the calling thread's stack at which a node may still be entered.
uintptr_t sqlp_stack_limit();

// Raises RVS-E-SQLSTACKOVF. A plan decides how deep its nodes call each other.
inline void sqlp_check_stack(uintptr_t limit) {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit) [[unlikely]] {
    sts_raise(sts::rvs::SQLSTACKOVF);
  }
}

// The SQL and data errors, which the client is told of together with their position.
bool sqlp_is_sql_error(sts_status status);

}  // namespace rv
