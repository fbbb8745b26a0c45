// The head of a SELECT, its items, and GROUP BY.

#pragma once

#include <cstdint>
#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

void RvSQLBeginSelectList(RvSQLCompCtx& ctx);
// The degree is a number or, in an SQL method, a variable; `variable` is empty for a number.
sts_status RvSQLSetParallel(RvSQLCompCtx& ctx, uint32_t degree, std::string_view variable);
void RvSQLSetFilterMode(RvSQLCompCtx& ctx, RvSQLFilterMode mode);
void RvSQLSetDistinct(RvSQLCompCtx& ctx);

// The item is NULL, the expression just read, or in INSERT and UPDATE the current value.
void RvSQLAddSelectItem(RvSQLCompCtx& ctx, bool is_null);
sts_status RvSQLSetSelectItemAlias(RvSQLCompCtx& ctx, std::string_view label);

// Resolves the items, expands the stars and checks the INTO variables. With several sources it
// waits for a second call, once they are attached.
sts_status RvSQLEndFromList(RvSQLCompCtx& ctx);

// Makes DISTINCT a grouping by the items of the select list, when each is an attribute that could
// be a key and none lies beyond a relationship to many; a GROUP BY that the statement writes undoes
// it.
sts_status RvSQLGroupByDistinctItems(RvSQLCompCtx& ctx);

// The item is the current value.
sts_status RvSQLAddGroupByItem(RvSQLCompCtx& ctx);
void RvSQLBeginHaving(RvSQLCompCtx& ctx);
sts_status RvSQLEndHaving(RvSQLCompCtx& ctx);

// Adds a column to a TABLE type. An object column is kOid with its class_name.
sts_status RvSQLAddColumnDescription(RvSQLCompCtx& ctx, RvSQLTypeDesc& table, std::string_view name,
                                     RvSQLTypeDesc type);

}  // namespace rv
