// A plan, checked and decoded. Nothing refers to its bytes afterwards.

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/bytes.h"
#include "server/sqlplan/node.h"
#include "sql/common/plan_format.h"
#include "sql/common/value.h"

namespace rv {

struct SqlpVariable {
  SqlValue value;
  // It holds the value for the current row. The plan's variable flag is the opposite.
  bool computed = false;
  // What SET_PATTERN has made of the value, for the rest of the row.
  const ByteVector* prepared_pattern = nullptr;

  Bytes like_pattern() const { return prepared_pattern ? *prepared_pattern : value.bytes(); }
};

struct SqlpRegister {
  oid_t object = 0;
  bool bound = false;
  // The row flag: the current object has reached the result.
  bool pushed = false;
  // Bound on a path that only filters the rows of a column.
  bool filters_only = false;
  // Bound by a step that gathers a selection and has more objects to come.
  bool more_to_come = false;
};

// The variables that collect one column of a table.
struct ColumnVariables {
  Var values;
  Var row_flags;
};

// Immutable, so threads may share it.
struct SqlpPlan {
  PlanHeader header;

  const SqlpNode* main_list = nullptr;
  // These are null when absent.
  const SqlpNode* distinct_list = nullptr;
  const SqlpNode* projection_list = nullptr;
  const SqlpNode* post_list = nullptr;

  std::vector<ColumnVariables> columns;  // of the projection list
  bool changes_objects = false;          // it has a node that would

  // What a frame starts with.
  std::vector<SqlpVariable> variables;
  std::vector<SqlpRegister> registers;
  ByteVector instruction_flags;
  uint32_t state_count = 0;

  std::vector<std::unique_ptr<SqlpNode>> nodes;
};

// Raises RVS-E-SQLRUNTIMEERR for bytes that are no sound plan, and RVS-E-SQLSTACKOVF for lists too
// long to be run. The plan's values are charged to the MemoryQuota in scope.
std::shared_ptr<const SqlpPlan> sqlp_plan_decode(Bytes bytes);

}  // namespace rv
