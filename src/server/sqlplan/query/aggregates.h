#pragma once

#include "server/sqlplan/frame.h"

namespace rv {

// The value of a statement that is one aggregate: runs the post list for each result object.
void sqlp_aggregate_result(SQLP_FRAME& frame, SqlValue& value);

}  // namespace rv
