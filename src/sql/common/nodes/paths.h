// The nodes that go from an object to its successors or to one of its values.

#pragma once

#include <cstdint>

#include "runtime/ids.h"
#include "sql/common/nodes/operands.h"
#include "sql/common/plan_format.h"

namespace rv {

// In place of a relationship: a list that the client derives from a schema object.
enum class PseudoRelationship : oid_t {
  kAllAttributes = 18,
  kAllRelationships = 19,
  kAllInverseRelationships = 20,
  kAllSuperclasses = 21,
  kAllSubclasses = 22,
  kAllMethods = 23,
  kAllIndexes = 24,
  kAllEntryPointDictionaries = 25,
  kAllSubnamespaces = 26,
};

constexpr bool is_pseudo_relationship(oid_t relationship) {
  return relationship >= static_cast<oid_t>(PseudoRelationship::kAllAttributes) &&
         relationship <= static_cast<oid_t>(PseudoRelationship::kAllSubnamespaces);
}

// Where an instruction finds the object that it reads.
enum class ObjectSource : uint8_t { kNone = 0, kRegister = 1, kValue = 2 };

// kPs. Between two registers it follows a relationship. On one register it binds or tests an object
// id, or, with relationship 0, puts the register's id into `value_variable`.
//
// Followed by the offsets of the dependents' nodes (u32 each), the successor list and the group
// list.
struct PsNode {
  static constexpr uint32_t kNoEnclosing = 12345678;
  static constexpr uint8_t kMaxStepNumber = 16;
  enum Flags : uint8_t { kYes = 1, kAssoc = 16, kSingleValued = 32, kNoProjection = 128 };

  NodeHead head;
  uint32_t source = 0;
  uint32_t target = 0;
  uint32_t level = 0;  // the instruction flag that is set for the last successor
  uint32_t enclosing = kNoEnclosing;
  uint32_t successor_list = 0;  // 0 for none
  uint32_t group_list = 0;      // 0 for none
  uint32_t sort_selection = 0;
  uint32_t dependent_count = 0;
  uint32_t unused[2] = {};
  uint32_t keep_empty = 0;  // a source without successors gives one row, with object id 0
  oid_t relationship = 0;   // on one register: the object id, or the variable that holds it
  oid_t inverse = 0;
  uint16_t value_variable = 0;
  uint8_t oid_in_variable = 0;
  uint8_t flags = 0;
  uint8_t unused_2[3] = {};
  uint8_t step_number = 0;    // among the steps of a column, from 1; 0 for none
  uint32_t after_source = 0;  // the result object is already bound: one match is enough
};
static_assert(sizeof(PsNode) == 80);

// kPsAggr. Followed by the list that reaches the objects and accumulates into `result`; there is
// none when the next node follows at once.
struct PsAggrNode {
  NodeHead head;
  uint16_t predicate = 0;  // the register that the list starts from
  uint16_t result = 0;
  uint16_t aggregate = 0;    // an RvSQLOpcode
  uint16_t result_type = 0;  // a TypeCode
};
static_assert(sizeof(PsAggrNode) == 24);

// kGetSuccs and kGetGrpSuccs.
struct SuccsNode {
  NodeHead head;
  uint16_t source = 0;
  uint16_t result = 0;
  oid_t relationship = 0;
  uint16_t group_selection = 0;  // kGetGrpSuccs: the variable with the objects of the group
  uint8_t source_is_object = 0;  // 1: `source` is a register; otherwise a variable
  uint8_t unused[5] = {};
};
static_assert(sizeof(SuccsNode) == 32);

// kAttribute, kClassOid, kClassName, kFullClassName, kFullName, kRelationship, kRshpCardinality,
// kSuccessor and kOid.
//
// Followed, u32 each, by the offsets of the dependents' nodes, the classes that successors must be
// of (the named class last), and for the two full names by two namespace relationships.
struct AttributeNode {
  NodeHead head;
  uint32_t object = 0;
  uint32_t result = 0;
  uint32_t default_variable = kNoDefaultVariable;
  uint32_t class_count = 0;
  uint32_t position_or_size = 0;  // kSuccessor: the position's variable; else the maximum size
  uint32_t dependent_count = 0;
  oid_t attribute = 0;  // or relationship
  uint8_t precision = 0;
  uint8_t scale = 0;
  ObjectSource source = ObjectSource::kRegister;
  uint8_t unused = 0;
};
static_assert(sizeof(AttributeNode) == 48);

}  // namespace rv
