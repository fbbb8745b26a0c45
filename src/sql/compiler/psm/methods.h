// The method that is being defined, and those that the schema has.

#pragma once

#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

struct RvSQLMethodDescription;

// The context of the method body that `ctx` is or lies in; null outside of one.
RvSQLCompCtx* RvSQLFindMethodContext(RvSQLCompCtx& ctx);
// The description of that method; likewise null.
RvSQLMethodDescription* RvSQLEnclosingMethod(RvSQLCompCtx& ctx);

inline bool RvSQLIsInMethodBody(RvSQLCompCtx& ctx) { return RvSQLFindMethodContext(ctx); }
bool RvSQLIsInInstanceMethod(RvSQLCompCtx& ctx);

// Has the stored plan dropped when the schema object changes. Nothing unless a method is defined.
void RvSQLAddMethodDependency(RvSQLCompCtx& ctx, oid_t schema_object);
// The same for a class and all its superclasses.
sts_status RvSQLAddLineageDependencies(RvSQLCompCtx& ctx, oid_t class_id);

// Among the class's own methods; `method` is 0 when none has the name. Failures are recorded.
sts_status RvSQLFindClassMethod(RvContext context, std::string_view name, oid_t class_id,
                                oid_t& method);

}  // namespace rv
