// The semantic actions of the DDL statements, apart from those of a method's head and body. They
// fill in the context's description, and do nothing when it only checks the syntax. Those that can
// fail report on the statement.

#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/status.h"
#include "sql/common/type_desc.h"
#include "sql/compiler/ddl/description.h"

namespace rv {

struct RvSQLCompCtx;

// -- Every statement

// A prototype gets its description too.
void RvSQLBeginDDLDescription(RvSQLCompCtx& ctx, RvSQLDDLKind kind);
void RvSQLSetExistenceCondition(RvSQLCompCtx& ctx, bool must_exist);
void RvSQLSetConditionObjectKind(RvSQLCompCtx& ctx, RvSQLDDLKind kind);
void RvSQLSetConditionObjectName(RvSQLCompCtx& ctx, std::string_view name);

// These set the kind of the statement and its executor, in every mode.
void RvSQLSetCreateExecutor(RvSQLCompCtx& ctx);
void RvSQLSetAlterAddExecutor(RvSQLCompCtx& ctx);
void RvSQLSetAlterDropExecutor(RvSQLCompCtx& ctx);
void RvSQLSetAlterModifyExecutor(RvSQLCompCtx& ctx);
void RvSQLSetRenameExecutor(RvSQLCompCtx& ctx);
void RvSQLSetDropExecutor(RvSQLCompCtx& ctx);
void RvSQLSetCompileExecutor(RvSQLCompCtx& ctx);

// -- Namespaces, indexes and dictionaries. An empty name was not written.

void RvSQLBeginNamespacePath(RvSQLCompCtx& ctx, std::string_view name);
void RvSQLAppendNamespacePath(RvSQLCompCtx& ctx, std::string_view name);
void RvSQLSetNewName(RvSQLCompCtx& ctx, std::string_view name);

void RvSQLSetIndexNames(RvSQLCompCtx& ctx, std::string_view name, std::string_view class_name);
// Adds the next key, with a length of -1 for none; INVALCRITERIANB for a fifth.
sts_status RvSQLSetIndexKey(RvSQLCompCtx& ctx, std::string_view attribute, bool ascending,
                            int32_t length);
void RvSQLSetDictionaryNames(RvSQLCompCtx& ctx, std::string_view name, std::string_view attribute,
                             std::string_view class_name, bool case_sensitive,
                             std::string_view make_entry_function);
void RvSQLSetUnique(RvSQLCompCtx& ctx, bool unique);

// -- Classes

void RvSQLSetClassName(RvSQLCompCtx& ctx, std::string_view name);
void RvSQLAddSuperclass(RvSQLCompCtx& ctx, std::string_view name);
// For ALTER CLASS: an attribute, a relationship or a class (kClass), by its name alone.
void RvSQLAddPropertyReference(RvSQLCompCtx& ctx, std::string_view name, RvSQLDDLKind kind);

// A property is begun, described by the actions that follow, and then added.
void RvSQLAddPropertyToClass(RvSQLCompCtx& ctx);

// INVALID_PROPERTY for a NUMERIC that no stored value can have: a precision below 1 or above 19, or
// a scale above 16 or above the precision.
sts_status RvSQLBeginAttribute(RvSQLCompCtx& ctx, std::string_view name, const RvSQLTypeDesc& type);
void RvSQLSetNotNull(RvSQLCompCtx& ctx);
// Takes the context's current constant; INVALID_DEFAULTVALUE unless the attribute can hold it.
sts_status RvSQLSetDefaultValue(RvSQLCompCtx& ctx);
void RvSQLSetDefaultNull(RvSQLCompCtx& ctx);

void RvSQLBeginRelationship(RvSQLCompCtx& ctx, std::string_view name, bool read_only,
                            bool collection_kind_written, bool preserve_order);
void RvSQLAddSuccessorClass(RvSQLCompCtx& ctx, std::string_view class_name);
void RvSQLSetInverseRelationship(RvSQLCompCtx& ctx, std::string_view class_name,
                                 std::string_view name);
// INVALCARDINALITY, naming the relationship, for a cardinality that no relationship may have.
sts_status RvSQLSetCardinality(RvSQLCompCtx& ctx, int32_t minimum, int32_t maximum);

// UNIQUE or PRIMARY KEY, with its first column. Without a name it gets one.
void RvSQLAddUniqueConstraint(RvSQLCompCtx& ctx, std::string_view name, std::string_view column);
// INVALCRITERIANB for a fifth column.
sts_status RvSQLAddConstraintKey(RvSQLCompCtx& ctx, std::string_view column);
// Of the column added last.
void RvSQLSetConstraintKeyDescending(RvSQLCompCtx& ctx);
void RvSQLAddForeignKey(RvSQLCompCtx& ctx, std::string_view referenced_class,
                        std::string_view referenced_column, std::string_view column);

// -- List constants, wherever they stand. The elements keep their written order.

// INVALID_EXPRESSION for a list of a NUMERIC that no value can have.
sts_status RvSQLBeginListConstant(RvSQLCompCtx& ctx, const RvSQLTypeDesc& list_type);
// Takes the context's current constant; INVALID_LIST_ELEMENT unless the list can hold it.
sts_status RvSQLAddListElement(RvSQLCompCtx& ctx);
// The list becomes the current constant.
void RvSQLEndListConstant(RvSQLCompCtx& ctx);

}  // namespace rv
