// Joins as navigation. A query over several classes becomes a query over the first, in which every
// further source stands for a path of relationships that leads to it.

#pragma once

#include "runtime/status.h"

namespace rv {

struct RvSQLCompCtx;
struct RvSQLConditionNode;

// Whether the predicate, whose operands are still deferred paths, has the form a.rel = b.OID. If so
// the block notes it as a way to reach one source from the other.
sts_status RvSQLRecognizeNavigationJoin(RvSQLCompCtx& ctx, RvSQLConditionNode& predicate,
                                        bool& is_join);

// After the place of WHERE. Finds the navigation of each further source, and rewrites and resolves
// the select list and the condition accordingly.
sts_status RvSQLCompleteSourcesAndFilter(RvSQLCompCtx& ctx);

// Makes the deferred paths of an expression start at the first source.
struct RvSQLValueNode;
sts_status RvSQLRewriteJoinPaths(RvSQLCompCtx& ctx, RvSQLValueNode& node);

}  // namespace rv
