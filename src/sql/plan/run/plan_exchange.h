// Sends a plan to the server and takes in its reply.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/bytes.h"
#include "runtime/status.h"
#include "sql/plan/plan_writer.h"

namespace rv {

// What a procedure signalled and nobody handled.
struct RvSQLUserException {
  uint32_t code = 0;
  std::string condition;
  std::optional<std::string> message;
};

// What a run gave besides values. A single value is in the context's result variable, the columns
// of a table are in their variables, and selected objects are added to the statement.
struct RvSQLPlanOutcome {
  std::optional<uint32_t> row_count;  // of a table
  uint32_t delivered_objects = 0;
  bool objects_changed = false;
  std::optional<RvSQLUserException> exception;
};

// Writes the plan and has the server run it. The status is the context's too.
sts_status RvSQLExecutePlan(RvSQLExecContext& context, const RvSQLPlanSource& source,
                            RvSQLPlanOutcome& outcome);

// The second half of that: takes in a whole reply. FAILURE when it is malformed.
sts_status RvSQLReadReply(RvSQLExecContext& context, const RvSQLPlanSource& source, Bytes reply,
                          RvSQLPlanOutcome& outcome);

}  // namespace rv
