// The FROM clause.

#pragma once

#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

void RvSQLBeginFromItem(RvSQLCompCtx& ctx);
// ONLY, before the class that it applies to.
void RvSQLMarkOnlySource(RvSQLCompCtx& ctx);
// A class; failing that a selection variable, or a named selection.
sts_status RvSQLAddFromClass(RvSQLCompCtx& ctx, std::string_view name);
sts_status RvSQLAddSelfSource(RvSQLCompCtx& ctx);

// The selection expression is the current value. Its alias is a class, of which all its members
// must be; without one `class_id` is 0.
sts_status RvSQLCheckSelectionAliasClass(RvSQLCompCtx& ctx, std::string_view class_name,
                                         oid_t& class_id);
sts_status RvSQLAddSelectionExprSource(RvSQLCompCtx& ctx, oid_t class_id);

// These two apply to the source that was added last.
sts_status RvSQLAddSourceAlias(RvSQLCompCtx& ctx, std::string_view class_name,
                               std::string_view alias);
// `version` is empty for CURRENT.
sts_status RvSQLSetVersionTravel(RvSQLCompCtx& ctx, RvSQLVersionTravel travel,
                                 std::string_view version, bool after);

// The source for the objects that `relationship` leads to from `start`. All paths of a query that
// take the same step share it.
sts_status RvSQLAddNavigationSource(RvSQLCompCtx& ctx, RvSQLFromSource& start, oid_t relationship,
                                    oid_t class_id, RvSQLFromSource*& source);

}  // namespace rv
