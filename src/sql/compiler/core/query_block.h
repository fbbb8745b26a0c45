// What the actions record of one SELECT, INSERT, UPDATE or DELETE.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/compiler/core/nodes.h"
#include "sql/compiler/core/result_shape.h"

namespace rv {

enum class RvSQLSourceKind : uint8_t {
  kClass,
  kNamedSelection,
  kVariable,  // a selection variable of an SQL method
  kSelf,
  kSelectionExpression,
};

// The numbers are the opcodes of the scans.
enum class RvSQLVersionTravel : uint8_t {
  kNone = 0,
  kDeleted = 36,
  kInserted = 37,
  kUpdatedAfter = 38,
  kUpdatedBefore = 39,
};

inline constexpr ltime kCurrentVersion = 1;

// What a source ranges over.
struct RvSQLSourceDescription {
  RvSQLSourceKind kind = RvSQLSourceKind::kClass;
  oid_t class_id = 0;  // 0 behind a relationship that has no single successor class
  bool only = false;
  RvStatement* selection = nullptr;      // kNamedSelection
  RvSQLPsmVariable* variable = nullptr;  // kVariable
  RvSQLValueNode* expression = nullptr;  // kSelectionExpression

  // Of the source that a step of a path adds: where the step starts, and what it follows.
  RvSQLFromSource* reached_from = nullptr;
  oid_t relationship = 0;

  RvSQLVersionTravel travel = RvSQLVersionTravel::kNone;
  ltime version = 0;

  bool is_navigation() const { return reached_from != nullptr; }
};

// A name that can follow a source in a path.
struct RvSQLPropertyEntry {
  std::string name;
  oid_t property = 0;  // or a pseudo code; pseudo::kObject for OID and RvOid
  TypeCode type = TypeCode::kSuccessors;
  SqlEncoding encoding = SqlEncoding::kNone;
  bool has_entry_point = false;
  bool inverse_only = false;  // the class has it only as the inverse of another's relationship

  bool is_pseudo() const { return property <= pseudo::kAllSubnamespaces; }
  bool is_attribute() const { return !is_pseudo() && type != TypeCode::kSuccessors; }
  bool is_relationship() const {
    return type == TypeCode::kSuccessors && property != pseudo::kObject;
  }
};

// Pseudo columns, pseudo relationships, attributes, relationships, inverse relationships.
using RvSQLPropertyList = std::vector<RvSQLPropertyEntry>;

struct RvSQLFromSource {
  uint32_t number = 0;  // from 1, over the whole compilation
  std::string name;     // as written, usually a class; empty for the source of a path step
  std::string alias;
  RvSQLSourceDescription description;
  RvSQLPropertyList properties;

  oid_t class_id() const { return description.class_id; }
  uint32_t object_variable() const { return number - 1; }
  // What a path calls it.
  const std::string& correlation_name() const { return alias.empty() ? name : alias; }
};

using RvSQLSourceList = std::vector<RvSQLFromSource*>;

// The source written in FROM that has this alias or, failing that, this name; else null.
RvSQLFromSource* RvSQLFindSourceByName(const RvSQLSourceList& sources, std::string_view name);
// Null when there is no such property.
const RvSQLPropertyEntry* RvSQLFindProperty(const RvSQLPropertyList& properties,
                                            std::string_view name);
inline const RvSQLPropertyEntry* RvSQLFindProperty(const RvSQLFromSource& source,
                                                   std::string_view name) {
  return RvSQLFindProperty(source.properties, name);
}

struct RvSQLSelectSpec {
  static constexpr size_t kMaxGroupByItems = 16;

  RvSQLNodeList items;           // the select list, or the assignments of INSERT and UPDATE
  bool full_projection = false;  // a star was expanded into `items`
  RvSQLConditionNode* where = nullptr;
  std::vector<RvSQLPropertyNode*> group_by;
  RvSQLConditionNode* having = nullptr;
};

enum class RvSQLFilterMode : uint8_t { kNone, kFiltered, kUnfiltered };

// The set functions in the select list.
enum class RvSQLAggregates : uint8_t {
  kNone = 0,
  kAll,        // its items are calls of them
  kComposite,  // an item computes with them, as in max(a) + 1
};

// A search condition, or a parenthesised part of one, while it is read.
struct RvSQLConditionScope {
  bool negated = false;  // an odd number of NOTs apply, so AND and OR change places
  RvSQLConditionNode* root = nullptr;
  RvSQLConnectiveNode* open = nullptr;  // waits for its right operand
  RvSQLConditionNode* last = nullptr;   // the operand that was linked last
};

struct RvSQLConditionState {
  std::vector<RvSQLConditionScope> scopes;
  bool negation_pending = false;
  bool in_join_condition = false;

  // The predicate being read. BETWEEN and IN (...) make it a small tree of comparisons, all of
  // which start from `head`: the left operand and the operator before any check has rewritten them.
  RvSQLConditionNode* current = nullptr;
  RvSQLPredicateNode* head = nullptr;
};

struct RvSQLQueryBlock {
  RvSQLSelectSpec spec;

  RvSQLSourceList sources;       // the first FROM item, then those that path steps have added
  RvSQLSourceList join_sources;  // the further FROM items, in written order
  RvSQLJoinState joins;
  bool joins_attached = false;  // each of those has been given a path from the first

  bool is_insert = false;
  bool is_update = false;
  bool is_delete = false;
  bool distinct = false;
  bool groups_from_distinct = false;  // `distinct` became the keys of the groups
  bool grouped = false;               // GROUP BY follows the WHERE clause
  RvSQLFilterMode filter_mode = RvSQLFilterMode::kNone;
  bool filter_mode_written = false;  // FILTERED or UNFILTERED stands in the statement
  RvSQLAggregates aggregates = RvSQLAggregates::kNone;

  uint32_t parallel_degree = 0;
  RvSQLValueNode* parallel_value = nullptr;  // the same, in an SQL method

  std::vector<RvSQLPsmVariable*> into_variables;  // SELECT ... INTO a, b FROM

  RvSQLResultShape result;

  // Where the parser is.
  bool select_list_open = true;  // until the FROM list has been read
  bool where_started = false;
  bool in_having = false;
  RvSQLConditionState condition;

  RvSQLFromSource& first_source() const { return *sources.front(); }
  bool is_query() const { return !is_insert && !is_update && !is_delete; }
  bool has_join_sources() const { return !join_sources.empty(); }
  // Whether paths cannot be resolved yet. The set functions of a HAVING over a join along a
  // relationship to many are rewritten once the condition has been read, as the select list's are.
  bool defers_paths() const {
    return select_list_open ||
           (has_join_sources() && (!joins_attached || (in_having && joins.reaches_many)));
  }
};

}  // namespace rv
