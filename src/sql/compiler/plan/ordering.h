// Order criteria to sorts and groupings.

#pragma once

#include <vector>

#include "sql/compiler/plan/emit.h"
#include "sql/plan/column_table.h"
#include "sql/plan/instructions/group.h"

namespace rv {

class RvSQL_IPs;

// The sort of the query's objects, by the block's row criteria.
sts_status RvSQLCompileOrderBy(RvSQLCompCtx& ctx, RvSQLList& post);

// The keys by which the objects of the source are grouped; none when the query does not group.
std::vector<RvSQLGroupKey> RvSQLCollectGroupCriteria(const RvSQLQueryBlock& block,
                                                     const RvSQLFromSource& source);

// The nearest source on the path to this one, itself included, whose objects GROUP BY groups; the
// first source when there is no other.
const RvSQLFromSource& RvSQLGroupedSource(const RvSQLQueryBlock& block,
                                          const RvSQLFromSource& source);

// Has the step of a column that reaches `target` sort and group its successors as the criteria say.
sts_status RvSQLCompileStepOrder(RvSQLCompCtx& ctx, RvSQL_IPs& step, const RvSQLFromSource& target,
                                 bool only);

// Makes each grouped step take the successors of the whole group that it starts from.
void RvSQLLinkGroupCollect(RvSQLColumnTable& columns, uint32_t row_variable, uint32_t group_value);

// After the columns: fails for a criterion on a step that none of them takes.
sts_status RvSQLCheckStepCriteria(RvSQLCompCtx& ctx);

}  // namespace rv
