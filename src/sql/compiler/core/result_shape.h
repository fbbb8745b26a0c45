// How the rows of a query are ordered, cut and stored, and how its sources are joined.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sql/compiler/core/nodes.h"

namespace rv {

// A sort key. Sorting is also how groups and duplicates are found, so under GROUP BY and DISTINCT
// the criteria are the keys of the groups as well.
//
// A row criterion sorts the objects of the first source. One whose path crosses a to-many
// relationship sorts the successors of each object, where a column takes that step.
struct RvSQLOrderCriterion {
  static constexpr size_t kMaxPerQuery = 16;
  static constexpr size_t kMaxPathLength = 16;

  const RvSQLFromSource* sorted = nullptr;
  oid_t relationship = 0;  // single-valued, from the sorted object to the one with the property
  oid_t property = 0;      // an attribute or a pseudo column
  bool descending = false;

  bool same_key(const RvSQLOrderCriterion& other) const {
    return sorted == other.sorted && relationship == other.relationship &&
           property == other.property;
  }
};

// LIMIT or OFFSET. Under GROUP BY it counts groups.
struct RvSQLRowBound {
  uint32_t count = 0;               // 0 for none, and for a variable
  RvSQLValueNode* value = nullptr;  // in an SQL method: a LONG constant or a variable
};

struct RvSQLResultShape {
  std::vector<RvSQLOrderCriterion> criteria;  // the most significant first
  bool descending = false;                    // of the ORDER BY item being read
  RvSQLRowBound limit;
  RvSQLRowBound offset;
  bool no_rows = false;        // LIMIT 0, outside an SQL method: the bounds give none
  std::string selection_name;  // of the closing INTO, or of RETURNING; empty for none
};

// The condition owner.relationship = target.OID.
struct RvSQLJoinEntry {
  const RvSQLFromSource* owner = nullptr;
  const RvSQLFromSource* target = nullptr;
  oid_t relationship = 0;
  std::optional<RvSQLPathStep> class_filter;
  bool used = false;
};

// The steps that lead to a further source of FROM.
struct RvSQLJoinNavigation {
  const RvSQLFromSource* source = nullptr;
  const RvSQLFromSource* start = nullptr;
  oid_t relationship = 0;
  std::vector<RvSQLPathStep> steps;  // the relationship and, where one is needed, a class filter
};

struct RvSQLJoinState {
  std::vector<RvSQLJoinEntry> entries;
  std::vector<RvSQLJoinNavigation> navigations;  // each after that of its start
  // A navigation can lead to several objects, so an object of the first source stands for several
  // rows of the join.
  bool reaches_many = false;
  // The source whose path passes through all the others; null when they lie on several paths.
  const RvSQLFromSource* last_source = nullptr;
  // The sources whose values come back from the last one over a relationship to many, and which
  // WHERE therefore ties to the object that they came from.
  std::vector<const RvSQLFromSource*> tied;
  // The sources in the order of FROM, once the last of them has become the first.
  std::vector<RvSQLFromSource*> written;
};

}  // namespace rv
