// The compiler's questions to the schema, beyond those of client/api/sql/schema_names.h. A failure
// is reported on the statement.

#pragma once

#include <string>
#include <string_view>

#include "client/objects/schema/predefined.h"
#include "client/objects/values/oid_array.h"
#include "sql/compiler/core/context.h"

namespace rv {

// NOSUCHCLASS for an unknown name.
sts_status RvSQLResolveClass(RvSQLCompCtx& ctx, std::string_view name, oid_t& class_id);
// Gives 0 for an unknown name, and records nothing then.
sts_status RvSQLFindClass(RvSQLCompCtx& ctx, std::string_view name, oid_t& class_id);

oid_t RvSQLPredefined(RvSQLCompCtx& ctx, Predefined slot);
// The RvName of a class, without its namespace.
sts_status RvSQLGetClassName(RvSQLCompCtx& ctx, oid_t class_id, std::string& name);
sts_status RvSQLGetAllSubclasses(RvSQLCompCtx& ctx, oid_t class_id, RvOidArray& subclasses);

// Whether the class is one of `classes` or a subclass of one.
bool RvSQLIsSubclassOfAny(RvSQLCompCtx& ctx, oid_t class_id, Ids classes);
// The nearest class of which all of `classes`, zeros apart, are subclasses; 0 when there are none.
oid_t RvSQLCommonSuperclass(RvSQLCompCtx& ctx, RvOidArray classes);
// `b` when it is a subclass of `a`, else `a`.
oid_t RvSQLMoreSpecificClass(RvSQLCompCtx& ctx, oid_t a, oid_t b);

// These two take pseudo relationships too. No successor class means that any object is accepted.
sts_status RvSQLGetSuccessorClasses(RvSQLCompCtx& ctx, oid_t relationship, RvOidArray& classes);
sts_status RvSQLIsSingleValued(RvSQLCompCtx& ctx, oid_t relationship, bool& single_valued);

// With the class 0 it has the pseudo columns alone.
sts_status RvSQLBuildPropertyList(RvSQLCompCtx& ctx, oid_t class_id, RvSQLPropertyList& properties);

// The attribute of the class that has the entry-point dictionary, or 0.
oid_t RvSQLFindDictionaryAttribute(RvSQLCompCtx& ctx, oid_t class_id, oid_t dictionary);

// The selection or statement that the application has given this name, or null.
RvStatement* RvSQLFindNamedSelection(RvSQLCompCtx& ctx, std::string_view name);

}  // namespace rv
