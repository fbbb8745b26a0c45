// Making simple nodes, and the questions that can be asked of any value node.

#pragma once

#include <cstdint>
#include <string_view>

#include "client/objects/values/oid_array.h"
#include "sql/compiler/core/context.h"

namespace rv {

RvSQLConstantNode& RvSQLMakeConstant(RvSQLCompCtx& ctx, SqlValue value);
// A constant without contents: NULL, or one of the markers.
RvSQLConstantNode& RvSQLMakeTypedConstant(RvSQLCompCtx& ctx, TypeCode type);
RvSQLConstantNode& RvSQLMakeLongConstant(RvSQLCompCtx& ctx, int64_t value);
RvSQLConstantNode& RvSQLMakeStringConstant(RvSQLCompCtx& ctx, std::string_view text,
                                           SqlEncoding encoding = SqlEncoding::kAscii);
RvSQLVariableNode& RvSQLMakeVariableNode(RvSQLCompCtx& ctx, RvSQLPsmVariable& variable);
// The column `entry` of the object that `source` ranges over.
RvSQLPropertyNode& RvSQLMakePropertyNode(RvSQLCompCtx& ctx, RvSQLFromSource& source,
                                         const RvSQLPropertyEntry& entry);
RvSQLPredicateNode& RvSQLMakePredicateNode(RvSQLCompCtx& ctx, RvSQLValueNode* left,
                                           RvSQLCompareOp op, RvSQLValueNode* right);
RvSQLConnectiveNode& RvSQLMakeConnectiveNode(RvSQLCompCtx& ctx, RvSQLConditionNode* left,
                                             RvSQLConnective op, RvSQLConditionNode* right);

// A type code, or the class of an object (see is_class_id); kNoType when it is not known.
TypeCode RvSQLNodeType(const RvSQLValueNode& node);
// A property has its promoted type here.
RvSQLTypeDesc RvSQLNodeTypeDesc(const RvSQLValueNode& node);
SqlEncoding RvSQLNodeEncoding(const RvSQLValueNode& node);
// Without a label of its own, a variable has its name and a reference the label of its item.
std::string_view RvSQLNodeLabel(const RvSQLValueNode& node);

bool RvSQLNodeIsList(const RvSQLValueNode& node);
inline bool RvSQLNodeIsObject(const RvSQLValueNode& node) {
  return is_class_id(RvSQLNodeType(node));
}
// Whether it is the OID pseudo column in its text form.
bool RvSQLIsOidNode(const RvSQLValueNode& node);
// A CHAR, or a STRING constant of one character.
bool RvSQLIsCharNode(const RvSQLValueNode& node);
// False for an object.
bool RvSQLNodeSameFamily(const RvSQLValueNode& node, TypeCode type);
// Whether a path in it still waits for the FROM sources.
bool RvSQLNodeIsDeferred(const RvSQLValueNode& node);

// The slots that hold the operands, arguments or elements of `node`. Those of a set operation are
// the slots of its operands.
std::vector<RvSQLValueNode**> RvSQLNodeOperands(RvSQLValueNode& node);

// The class of the members of a selection; 0 when it is not known, or the node is no selection.
oid_t RvSQLNodeClass(RvSQLCompCtx& ctx, const RvSQLValueNode& node);
// The classes that the members of a selection or a relationship can have, sorted and unique. A
// relationship that takes any object gives RvObject.
RvOidArray RvSQLCollectSelectionClasses(RvSQLCompCtx& ctx, const RvSQLValueNode& node);
// Whether the value may be stored in a variable or a parameter of that type.
bool RvSQLNodeConformsToType(RvSQLCompCtx& ctx, const RvSQLValueNode& node,
                             const RvSQLTypeDesc& type);

}  // namespace rv
