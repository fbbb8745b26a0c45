// Conditions that are tested where the columns of a query navigate. See README.md, "Filters".

#pragma once

#include "sql/compiler/plan/emit.h"
#include "sql/plan/column_table.h"

namespace rv {

// Under FILTERED: has the paths of the columns, and those of the set functions in them, pass only
// the objects that meet the WHERE condition.
sts_status GenerateProjNavigationFiltering(RvSQLCompCtx& ctx, RvSQLColumnTable& columns);

// A HAVING condition on a grouped step goes to the column that groups there, which
// `filters_steps` reports; the others make up `having`.
sts_status GenerateHavingFiltering(RvSQLCompCtx& ctx, RvSQLColumnTable& columns, RvSQLList& having,
                                   bool& filters_steps);

// For a HAVING clause that refers to select items only, and so is tested on each finished row.
sts_status RvSQLBuildHavingList(RvSQLCompCtx& ctx, RvSQLList& having);

sts_status RvSQLRefuseHaving(RvSQLCompCtx& ctx);

}  // namespace rv
