// The types of variables, parameters and results.

#pragma once

#include <string_view>

#include "client/api/sql/signature.h"
#include "sql/compiler/core/context.h"

namespace rv {

// Gives the type of an object or of a selection the class that it names, on which the method being
// defined then depends. Leaves any other type alone.
sts_status RvSQLResolveTypeClass(RvSQLCompCtx& ctx, RvSQLTypeDesc& type);

// RvSQLNodeConformsToType, for the types of objects too.
bool RvSQLIsAssignable(RvSQLCompCtx& ctx, const RvSQLValueNode& value, const RvSQLTypeDesc& type);

// Converts a value that reaches a declared type to that type, as an attribute of the type takes it:
// a number that does not fit fails with NUMERICOVERFLOW, when the statement runs or, for a
// constant, now; so does a text that is longer than a VARCHAR(n) allows, with INVALSTRINGSIZE.
sts_status RvSQLConvertToDeclared(RvSQLCompCtx& ctx, RvSQLValueNode*& value,
                                  const RvSQLTypeDesc& declared);

// Checks a call against a signature, converts its arguments and gives it its result type.
sts_status RvSQLCheckMethodCall(RvSQLCompCtx& ctx, const RvSQLSignature& signature,
                                RvSQLMethodCall& call);

// Checks that the method `name` can stand in for one that it inherits.
sts_status RvSQLCheckMethodOverride(RvSQLCompCtx& ctx, std::string_view name,
                                    const RvSQLSignature& inherited, const RvSQLSignature& own);

// `element_class` is that of the selection on which it is called.
RvSQLSignature RvSQLBuiltinMethodSignature(BuiltinMethod method, oid_t element_class);

}  // namespace rv
