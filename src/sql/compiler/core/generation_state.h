// What plan generation keeps while it compiles one statement.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sql/plan/instruction_list.h"

namespace rv {

class RvSQLValueChain;
struct RvSQLFromSource;

using RvSQLSourceSet = std::set<const RvSQLFromSource*>;

// Which objects the paths of an expression mean. Equal paths of a query reach the same object, in
// the register of their source, except within a private scope.
struct RvSQLPathScope {
  RvSQLSourceSet bound;     // reached by the instructions around, so no step is needed
  bool is_private = false;  // the other sources are reached anew, in registers of their own
  std::map<const RvSQLFromSource*, uint32_t> registers = {};
};

// The instructions that a set function runs for each object; FILTERED adds its conditions there.
struct RvSQLAggregateSite {
  std::shared_ptr<RvSQLInstruction> owner;
  RvSQLList* instructions;
  RvSQLPathScope scope;  // once its steps have been taken
};

// The values through which the columns that take one path step share its sorted or grouped
// successors.
struct RvSQLStepValues {
  uint32_t sorted = 0;
  uint32_t group = 0;
  uint32_t first_object = 0;
  uint32_t last_position = 0;
};

struct RvSQLGenerationState {
  // In an SQL method: the value that receives the objects that the query finds.
  uint32_t result_selection = 0;

  // Where the expression at hand stands.
  bool in_predicate = false;
  bool projection_pass = false;  // in a column that the server computes, whose steps sort and group
  bool named_binding = false;    // variables get a binding of their own
  bool alias_having = false;     // a reference to a select item reads the row's column
  RvSQLPathScope scope;

  bool has_aggregate = false;
  std::vector<RvSQLAggregateSite> aggregate_sites;  // compiled since the last filter pass
  std::map<const RvSQLFromSource*, RvSQLStepValues> step_values;
};

}  // namespace rv
