// What each DDL statement does to the schema. The steps record their failures in the context and
// set the statement's information; executors.cc marks a failure on the statement.
//
// They change the meta-schema through the exported calls, whose daemons and commit checks enforce
// its rules. A step that fails leaves its earlier changes in the transaction. What the daemons or
// the commit checks would refuse late, ending the transaction (property names that clash, INVERSE
// clauses, the criteria of indexes), is checked before a class, a relationship or an index is made.

#pragma once

#include <span>
#include <string_view>

#include "client/api/ddl/names.h"
#include "client/api/sql/schema_names.h"
#include "client/api/sql/statement.h"
#include "client/objects/indexes/criteria_check.h"
#include "client/objects/session/error_record.h"
#include "sql/compiler/ddl/description.h"

namespace rv {

struct RvSQLCompCtx;

// -- conditions.cc

sts_status RvSQLCheckExistenceCondition(const RvSQLDDLDescription& description, RvContext context,
                                        bool& proceed);

// -- classes.cc

sts_status create_object(RvStatement& statement, const RvSQLClassDescription& description);
sts_status drop_object(RvStatement& statement, const RvSQLClassDescription& description);
sts_status rename_in_class(RvStatement& statement, const RvSQLClassDescription& description);
sts_status add_to_class(RvStatement& statement, const RvSQLClassDescription& description);
sts_status drop_from_class(RvStatement& statement, const RvSQLClassDescription& description);
sts_status modify_in_class(RvStatement& statement, const RvSQLClassDescription& description);

// -- attributes.cc

sts_status add_attribute(RvContext context, const DDLClass& owner,
                         const RvSQLAttributeDescription& description);
sts_status configure_attribute(RvContext context, const MetaObject& attribute,
                               const RvSQLAttributeDescription& description);
// What the rules of an index's criteria look at in the attribute that a statement describes.
RvCriterionAttribute criterion_of(const RvSQLAttributeDescription& description);
// With its type object.
sts_status remove_attribute(RvContext context, const MetaObject& attribute);

// -- relationships.cc

// Refuses, before anything is made, the INVERSE clauses that the definitions would refuse.
sts_status check_inverses(RvContext context, std::string_view owner_name,
                          std::span<const RvSQLAttributeDescription> attributes,
                          std::span<const RvSQLRelationshipDescription> relationships);
sts_status add_relationship(RvContext context, const DDLClass& owner,
                            const RvSQLRelationshipDescription& description);
sts_status configure_relationship(RvContext context, const DDLClass& owner,
                                  const MetaObject& relationship,
                                  const RvSQLRelationshipDescription& description);
// With its inverse.
sts_status remove_relationship(RvContext context, const MetaObject& relationship);

// -- named_objects.cc

// How the objects of one kind are found by their names, and the refusal of a name that is taken.
struct TakenName {
  sts_status (*resolve)(RvContext context, oid_t& oid, std::string_view name);
  sts_status absent;
  sts_status taken;
};
inline constexpr TakenName kClassName = {RvSQLResolveClassName, sts::NOSUCHCLASS, sts::CLASSEXISTS};
inline constexpr TakenName kIndexName = {RvSQLResolveIndexName, sts::NOSUCHINDEX, sts::INDEXEXISTS};
inline constexpr TakenName kDictionaryName = {RvSQLResolveDictionaryName, sts::NOSUCHEPDICT,
                                              sts::EPDICTEXISTS};

// The name daemon, or the name check at the commit, would refuse a name that another object of the
// kind has, and end the transaction. `renamed` is the object that takes the name, which it may have
// already in another letter case.
sts_status refuse_taken_name(RvContext context, std::string_view name, const TakenName& kind,
                             oid_t renamed = 0);

// Sets a field to a name as the current namespace qualifies it.
sts_status set_qualified_info(RvStatement& statement, RvSQLStmtInfo field, std::string_view name);

sts_status create_index(RvContext context, const RvSQLIndexDescription& description);
sts_status create_object(RvStatement& statement, const RvSQLIndexDescription& description);
sts_status drop_object(RvStatement& statement, const RvSQLIndexDescription& description);
sts_status create_object(RvStatement& statement, const RvSQLDictionaryDescription& description);
sts_status drop_object(RvStatement& statement, const RvSQLDictionaryDescription& description);
sts_status create_object(RvStatement& statement, const RvSQLNamespaceDescription& description);
sts_status drop_object(RvStatement& statement, const RvSQLNamespaceDescription& description);
sts_status rename_namespace(RvStatement& statement, const RvSQLNamespaceDescription& description);

// -- methods.cc

// The method is the one that `ctx` has compiled.
sts_status create_method(RvSQLCompCtx& ctx);
sts_status drop_object(RvStatement& statement, const RvSQLMethodDescription& description);
// With its plan, and the plans of its callers.
sts_status remove_method(RvContext context, oid_t method);
sts_status compile_methods(RvStatement& statement, const RvSQLMethodDescription& description);

}  // namespace rv
