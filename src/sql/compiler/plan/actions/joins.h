// Joins as navigation. A query over several classes becomes a query over the first, in which every
// further source stands for a path of relationships that leads to it.

#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

// Whether the predicate, whose operands are still deferred paths, has the form a.rel = b.OID. If so
// the block notes it as a way to reach one source from the other.
sts_status RvSQLRecognizeNavigationJoin(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate,
                                        bool& is_join);

// After the place of WHERE. Finds the navigation of each further source, and rewrites and resolves
// the select list and the condition accordingly. `grouped` tells that GROUP BY follows.
sts_status RvSQLCompleteSourcesAndFilter(RvSQLCompCtx& ctx, bool grouped);

// Once the sources are attached, these make paths start at the first source. A name that is neither
// a source nor a property of one is left alone, and so is a path that has been rewritten before.
sts_status RvSQLRewriteJoinPath(RvSQLCompCtx& ctx, RvSQLNamePath& path);
sts_status RvSQLRewriteJoinPaths(RvSQLCompCtx& ctx, RvSQLValueNode& node);
// The groups of a join along a relationship to many are those of the objects of its first source:
// the objects beyond a step to many would be grouped among those that each group reaches, apart
// from the equal ones of other groups. Such a key is refused.
sts_status RvSQLCheckJoinGroupKey(RvSQLCompCtx& ctx, const RvSQLPropertyNode& key);
// Gives the paths of the HAVING condition of a join, which were deferred, their place in the join.
sts_status RvSQLRewriteJoinHaving(RvSQLCompCtx& ctx);

}  // namespace rv
