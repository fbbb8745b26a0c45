// Row loops that are shared out among threads.

#pragma once

#include "server/sqlplan/query/rows.h"

namespace rv {

// Does what SqlpRows::sqlp_rows does, with the same rows or the same failure. It uses workers when
// the plan asks for them, the run reads a version and at least two are to be had.
void sqlp_rows_parallel(const SqlpRows& rows, SQLP_FRAME& frame, const SqlValue& source,
                        Window window);

}  // namespace rv
