// Copies values out to the application.

#pragma once

#include "client/api/sql/result_provider.h"
#include "sql/plan/run/rows.h"

namespace rv {

// A string that does not fit the buffer is cut, and is NOTENOUGHSPACE like any other value.
sts_status RvSQLOutputValue(RvUserAppli& app, const RvSQLField& field,
                            const RvSQLValueRequest& request);

// Of a list, a medium or a text; INVALTYPE unless that is the type asked for.
sts_status RvSQLOutputRange(RvUserAppli& app, RvSQLVariable* value,
                            const RvSQLRangeRequest& request);

// The elements of a list, or the bytes of a medium or a text.
uint32_t RvSQLElementCount(const RvSQLVariable& value);

}  // namespace rv
