// Sends a plan to the server and takes in its reply.

#pragma once

#include <cstdint>
#include <optional>

#include "runtime/bytes.h"
#include "runtime/status.h"
#include "sql/plan/plan_writer.h"
#include "sql/plan/run/server_failure.h"

namespace rv {

// What a run gave besides values. A single value is in the context's result variable, the columns
// of a table are in their variables, and selected objects are added to the statement.
struct RvSQLPlanOutcome {
  // Of a table. Whoever expects one sets it to 0 beforehand.
  std::optional<uint32_t> row_count;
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
