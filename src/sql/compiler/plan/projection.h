// The select list to columns.

#pragma once

#include <memory>

#include "sql/compiler/plan/emit.h"
#include "sql/plan/column_table.h"

namespace rv {

class RvSQL_IRows;

// Columns that the client computes from each object found.
sts_status RvSQLCompileValueProjection(RvSQLCompCtx& ctx, RvSQLColumnTablePtr& columns);

// Columns that the server computes, and the instruction that makes the rows. That covers grouping,
// DISTINCT, FILTERED, HAVING, LIMIT and OFFSET, but not the sort of the objects. In an SQL method
// the objects are those of ctx.generation.result_selection.
sts_status RvSQLCompileRowsProjection(RvSQLCompCtx& ctx, RvSQLColumnTablePtr& columns,
                                      std::shared_ptr<RvSQL_IRows>& rows);

// Gives the column the values in which the server returns it; its type must be set.
void RvSQLAppendColumnValues(RvSQLCompCtx& ctx, RvSQLColumn& column);

// Makes the last instruction the one that gives the column its value, name and type.
void RvSQLMarkLastInstruction(RvSQLColumn& column, const RvSQLValueNode& item);

}  // namespace rv
