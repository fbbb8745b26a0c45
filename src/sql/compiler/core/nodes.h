// What a statement computes: value nodes for expressions, condition nodes for search conditions.
// All live in the compilation's arena, and one node may be the operand of several others.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sql/common/arithmetic.h"
#include "sql/common/functions.h"
#include "sql/common/nodes/psm.h"
#include "sql/common/type_desc.h"
#include "sql/common/value.h"
#include "sql/compiler/core/builtins.h"
#include "sql/compiler/core/name_path.h"
#include "sql/compiler/core/pseudo_properties.h"

namespace rv {

class RvStatement;
struct RvSQLFromSource;
struct RvSQLPsmVariable;

// The type of a node that has not been given one yet.
inline constexpr TypeCode kNoType{0};

// The internal type codes as the compiler and the server use them. The names that TypeCode has for
// them, which messages print, are one off.
namespace marker {

inline constexpr TypeCode kIsNull{71};
inline constexpr TypeCode kIsUnknown{76};
inline constexpr TypeCode kDeferredPath{77};
inline constexpr TypeCode kStar{78};
inline constexpr TypeCode kEntryPoint{79};
inline constexpr TypeCode kClassList{80};  // of IS OF
inline constexpr TypeCode kDefault{81};    // the value DEFAULT
inline constexpr TypeCode kIsDefault{82};

}  // namespace marker

enum class RvSQLNodeKind : uint8_t {
  kConstant,
  kProperty,
  kDeferredPath,
  kOperator,
  kBuiltinCall,
  kAssignment,
  kSelection,
  kVariable,
  kMethodCall,
  kItemReference,
};

struct RvSQLValueNode {
  const RvSQLNodeKind kind;
  std::string label;  // the name of the column, when the node is a select item

  template <class Node>
  bool is() const {
    return kind == Node::kKind;
  }
  // Null when the node is of another kind.
  template <class Node>
  Node* as() {
    return is<Node>() ? static_cast<Node*>(this) : nullptr;
  }
  template <class Node>
  const Node* as() const {
    return is<Node>() ? static_cast<const Node*>(this) : nullptr;
  }

 protected:
  explicit RvSQLValueNode(RvSQLNodeKind node_kind) : kind(node_kind) {}
};

template <RvSQLNodeKind Kind>
struct RvSQLNodeOfKind : RvSQLValueNode {
  static constexpr RvSQLNodeKind kKind = Kind;

  RvSQLNodeOfKind() : RvSQLValueNode(Kind) {}
};

// A literal, NULL, or a marker. marker::kClassList holds its classes as value.ids().
struct RvSQLConstantNode : RvSQLNodeOfKind<RvSQLNodeKind::kConstant> {
  SqlValue value;

  TypeCode type() const { return value.type(); }
};

// A property of the object that `source` ranges over, or else that `expression` gives.
//
//   written   property          type
//   p         pseudo::kObject   kOid; `class_id` and `only` are those of the source
//   p.OID     pseudo::kObject   kSuccessors
//             pseudo::kOid      kString, where DML and SQL methods need the id as a text
//   p.*       pseudo::kObject   kInteger, with the label "*"
//   p.rel     the relationship  kSuccessors; `class_id` and `only` are its class filter, if any
//   p.attr    the attribute     the attribute's
//   p.ENTRY_POINT(d)   the attribute that has the dictionary, marker::kEntryPoint
//
// In p.dept.name the node of `name` reads the source that the step over `dept` has added to the
// query block, and its `link` is the node of p.dept, whose `class_id` is the class reached.
struct RvSQLPropertyNode : RvSQLNodeOfKind<RvSQLNodeKind::kProperty> {
  RvSQLFromSource* source = nullptr;
  RvSQLValueNode* expression = nullptr;
  RvSQLPropertyNode* link = nullptr;
  oid_t property = pseudo::kObject;
  TypeCode type = kNoType;
  SqlEncoding encoding = SqlEncoding::kNone;
  oid_t class_id = 0;
  bool only = false;

  TypeCode promoted_type() const { return RvSQLPromotedType(type); }
  bool is_relationship() const {
    return type == TypeCode::kSuccessors && property != pseudo::kObject;
  }
  bool is_star() const { return type == TypeCode::kInteger && property == pseudo::kObject; }
};

// A path that was read before its FROM sources were known; RvSQLResolveExpression replaces it.
struct RvSQLDeferredPath : RvSQLNodeOfKind<RvSQLNodeKind::kDeferredPath> {
  RvSQLNamePath path;
  RvSQLValueNode* expression = nullptr;  // when set, `path` is one member of its value
  oid_t dictionary = 0;                  // of ENTRY_POINT(); `path` then ends in OID
  std::string dictionary_name;
};

struct RvSQLOperatorNode : RvSQLNodeOfKind<RvSQLNodeKind::kOperator> {
  SqlOperator op = SqlOperator::kAdd;
  RvSQLValueNode* left = nullptr;  // null for kNegate and kBitNot
  RvSQLValueNode* right = nullptr;
  bool parenthesized = false;

  // Set by RvSQLResolveExpression. With a list operand, `type` is that of the elements.
  TypeCode type = kNoType;
  bool is_list = false;

  bool is_unary() const { return op == SqlOperator::kNegate || op == SqlOperator::kBitNot; }
};

struct RvSQLBuiltinCallNode : RvSQLNodeOfKind<RvSQLNodeKind::kBuiltinCall> {
  RvSQLBuiltin function = RvSQLBuiltin::kCountList;
  RvSQLNodeList arguments;  // as written; also the elements of a LIST
  RvSQLTypeDesc result;     // also the target of a CAST and the class of REF and LOOKUP
  SqlEncoding encoding = SqlEncoding::kNone;  // of the strings that the function works on
  ExtractField field = {};
  uint32_t group_value = 0;   // of a set function, once plan generation has grouped it
  std::string argument_name;  // of COUNT: the last name of its argument's path, for messages
};

// An item of INSERT or UPDATE.
struct RvSQLAssignmentNode : RvSQLNodeOfKind<RvSQLNodeKind::kAssignment> {
  RvSQLValueNode* target = nullptr;
  RvSQLValueNode* value = nullptr;
};

enum class RvSQLSelectionOp : uint8_t {
  kVariable,
  kConstructor,
  kUnion,
  kIntersect,
  kExcept,
  kPath,
  kNamed,
};

struct RvSQLSelectionNode : RvSQLNodeOfKind<RvSQLNodeKind::kSelection> {
  RvSQLSelectionOp op = RvSQLSelectionOp::kConstructor;
  std::string name;                      // kVariable, kNamed
  RvSQLPsmVariable* variable = nullptr;  // kVariable
  RvStatement* selection = nullptr;      // kNamed
  RvSQLValueNode* path = nullptr;        // kPath: a relationship
  RvSQLNodeList elements;  // kConstructor: LONG constants (ids), properties and selections
  RvSQLSelectionNode* left = nullptr;
  RvSQLSelectionNode* right = nullptr;
  RvSQLSelectionNode* parent = nullptr;  // the set operation of which this is an operand
};

struct RvSQLVariableNode : RvSQLNodeOfKind<RvSQLNodeKind::kVariable> {
  RvSQLPsmVariable* variable = nullptr;
};

enum class RvSQLReceiverKind : uint8_t {
  kSelf = 1,    // of the method being compiled
  kSource,      // a FROM source
  kValue,       // a variable, an object literal, or the result of the call before
  kClass,       // a static call
  kExpression,  // (expression).method()
};

// One call of a chain such as p.first(1).second().
struct RvSQLMethodCall {
  std::string name;
  RvSQLNodeList arguments;
  RvSQLReceiverKind receiver_kind = RvSQLReceiverKind::kValue;
  RvSQLValueNode* receiver = nullptr;  // null when that is the result of the call before
  RvSQLFromSource* receiver_source = nullptr;
  RvSQLPropertyNode* receiver_path = nullptr;

  oid_t method = 0;                  // 0 when the class of the receiver chooses from `dispatch`
  bool is_relationship = false;      // relationship(position), which reads one successor
  std::vector<MethodPair> dispatch;  // for isMetaSchema, the ids of classes instead
  RvSQLTypeDesc result;
};

struct RvSQLMethodCallNode : RvSQLNodeOfKind<RvSQLNodeKind::kMethodCall> {
  std::vector<RvSQLMethodCall> calls;  // the last one gives the value
  // Set, and `calls` empty, while the FROM sources are not known.
  std::optional<RvSQLNamePath> deferred;
  bool is_static = false;  // the path begins with the name of a class
};

// In HAVING: a select item, named by its label.
struct RvSQLItemReference : RvSQLNodeOfKind<RvSQLNodeKind::kItemReference> {
  uint32_t position = 0;  // from 1
  RvSQLValueNode* item = nullptr;
};

enum class RvSQLCompareOp : uint8_t {
  kEqual = 0,
  kNotEqual = 1,
  kLess = 3,
  kLessOrEqual = 4,
  kGreaterOrEqual = 5,
  kGreater = 6,
  kEntryPointEqual = 7,
  kEntryPointNotEqual = 8,
  kOidEqual = 9,  // a property of a FROM source against an id in a STRING constant or variable
  kEntryPointLike = 10,
  kEntryPointNotLike = 11,
  kLike = 14,
  kNotLike = 15,
  kNotAllIn = 16,
  kAllIn = 17,  // also: object IN relationship or selection
  kAnyIn = 18,
  kNotAnyIn = 19,
  kIn = 20,  // value IN list
  kNotIn = 21,
  kIsOf = 22,
  kIsNotOf = 23,
};

// The operator of the opposite test; kOidEqual, which has none, stays.
RvSQLCompareOp RvSQLNegateCompareOp(RvSQLCompareOp op);

struct RvSQLPredicateNode;
struct RvSQLConnectiveNode;

// A finished tree holds no NOT: negation has gone into the operators.
struct RvSQLConditionNode {
  const bool is_predicate;

  // Null when the node is the other kind.
  RvSQLPredicateNode* predicate();
  const RvSQLPredicateNode* predicate() const;
  RvSQLConnectiveNode* connective();
  const RvSQLConnectiveNode* connective() const;

 protected:
  explicit RvSQLConditionNode(bool predicate) : is_predicate(predicate) {}
};

struct RvSQLPredicateNode : RvSQLConditionNode {
  RvSQLPredicateNode(RvSQLValueNode* left_operand, RvSQLCompareOp compare,
                     RvSQLValueNode* right_operand)
      : RvSQLConditionNode(true), left(left_operand), op(compare), right(right_operand) {}

  RvSQLValueNode* left;
  RvSQLCompareOp op;
  RvSQLValueNode* right;  // a constant LIKE pattern is compiled already
  char escape = 0;        // of LIKE; 0 for none
  bool is_join = false;   // it says how a FROM source is reached, and tests nothing
};

enum class RvSQLConnective : uint8_t { kAnd, kOr };

constexpr RvSQLConnective opposite(RvSQLConnective op) {
  return op == RvSQLConnective::kAnd ? RvSQLConnective::kOr : RvSQLConnective::kAnd;
}

struct RvSQLConnectiveNode : RvSQLConditionNode {
  RvSQLConnectiveNode(RvSQLConditionNode* left_operand, RvSQLConnective connective,
                      RvSQLConditionNode* right_operand)
      : RvSQLConditionNode(false), left(left_operand), op(connective), right(right_operand) {}

  RvSQLConditionNode* left;
  RvSQLConnective op;
  RvSQLConditionNode* right;
  bool is_group = false;  // closed: a following AND does not reach into it
};

inline RvSQLPredicateNode* RvSQLConditionNode::predicate() {
  return is_predicate ? static_cast<RvSQLPredicateNode*>(this) : nullptr;
}
inline const RvSQLPredicateNode* RvSQLConditionNode::predicate() const {
  return is_predicate ? static_cast<const RvSQLPredicateNode*>(this) : nullptr;
}
inline RvSQLConnectiveNode* RvSQLConditionNode::connective() {
  return is_predicate ? nullptr : static_cast<RvSQLConnectiveNode*>(this);
}
inline const RvSQLConnectiveNode* RvSQLConditionNode::connective() const {
  return is_predicate ? nullptr : static_cast<const RvSQLConnectiveNode*>(this);
}

}  // namespace rv
