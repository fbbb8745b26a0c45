// Binding names to the properties of FROM sources and of object-valued expressions.

#pragma once

#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

RvSQLDeferredPath& RvSQLMakeDeferredPath(RvSQLCompCtx& ctx, RvSQLNamePath path);
// What a deferred path stands for, now that the sources are known.
sts_status RvSQLResolveDeferredPath(RvSQLCompCtx& ctx, RvSQLDeferredPath& deferred,
                                    RvSQLValueNode*& node);

// [source.] {relationship [.class] .} property, against the nearest query block, to which each step
// over a relationship adds a source. Fails with INVALID_PROPERTY for a name that is not found.
sts_status RvSQLResolvePropertyPath(RvSQLCompCtx& ctx, const RvSQLNamePath& path,
                                    RvSQLPropertyNode*& node);

// One property, pseudo column or "*" of a source.
sts_status RvSQLResolveColumnReference(RvSQLCompCtx& ctx, RvSQLFromSource& source,
                                       std::string_view name, RvSQLPropertyNode*& node);
// The same for the objects that a relationship of a source leads to.
sts_status RvSQLResolveColumnBehind(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                                    std::string_view name, RvSQLPropertyNode*& node);

// The class that `class_name` picks among the successors of a relationship. It may be the short
// name of a class in any namespace. Gives 0 when there is no such class, and AMBIGUOUS_SUCCLASS for
// one that the relationship cannot reach.
sts_status RvSQLResolveNavigation(RvSQLCompCtx& ctx, oid_t relationship,
                                  std::string_view class_name, oid_t& class_id);

// A property or a pseudo column of the object that a resolved expression gives.
sts_status RvSQLResolvePropertyOfExpression(RvSQLCompCtx& ctx, RvSQLValueNode& expression,
                                            std::string_view name, RvSQLValueNode*& node);
// The same for any expression, and for a method too; deferred when paths are.
sts_status RvSQLResolveMember(RvSQLCompCtx& ctx, RvSQLValueNode& expression, RvSQLPathStep member,
                              RvSQLValueNode*& node);

// Turns the node of x.OID into that of x.ENTRY_POINT(dictionary). INVALID_EP_DICT when no attribute
// of x has the dictionary.
sts_status RvSQLBindEntryPoint(RvSQLCompCtx& ctx, RvSQLPropertyNode& object, oid_t dictionary,
                               std::string_view dictionary_name);

}  // namespace rv
