// Grouping in one pass. Where a sort on one integer key is followed by the row loop that groups by
// that key, the sort reads each object once, for its key and for the values of the loop's set
// functions, folds those into a state for each group, and orders the groups rather than the
// objects. The GROUP nodes then give the folded results, each after checking that its group holds
// the very objects that were folded, in the same order; any other group is computed as before.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "server/sqlplan/frame.h"
#include "server/sqlplan/query/keys.h"
#include "sql/common/memory_quota.h"

namespace rv {

class SqlpGroupAggregate;
class SqlpRows;

// The groups of a folded selection, shared by the GROUP nodes of the loop.
struct SqlpFoldedGroups {
  SqlValue sorted;               // the selection in its new order; shares the ids
  std::vector<uint32_t> starts;  // group i is sorted[starts[i], starts[i + 1])
  uint64_t changes = 0;          // of the run, when the objects were read
  MemoryCharge charge;           // for these and the results
};

// What one GROUP node has folded for one group.
struct SqlpFoldedResult {
  Accumulator accumulator;
  int64_t counter = 0;
  // A set function raised: the group is computed again, and raises where it did before.
  bool failed = false;
};

// What a GROUP node keeps in the frame.
struct SqlpGroupFold {
  std::shared_ptr<const SqlpFoldedGroups> groups;
  std::vector<SqlpFoldedResult> results;  // by group
  size_t next = 0;                        // the group that the loop is expected to reach next

  // The result for the group of `ids`, if it was folded and holds those objects.
  const SqlpFoldedResult* take(Ids ids, uint64_t changes_now);
};

// Sorts `selection` (the statement's result, already normalised) by `key` and folds the set
// functions of the grouping loop of the plan's projection. False, with nothing changed in the
// frame, where the plan, the keys or the memory quota do not allow it: the caller sorts.
bool sqlp_fold_groups(SQLP_FRAME& frame, const SqlpKey& key, bool descending, SqlValue& selection);

// The GROUP nodes that head the columns of `rows` and fold (SqlpGroupAggregate::folds).
std::vector<const SqlpGroupAggregate*> sqlp_folding_columns(const SqlpRows& rows);

// Whether a GROUP node that heads a column of `rows` holds groups folded for this run: the loop
// then finds its results made, and workers, whose frames have none, would only compute them again.
bool sqlp_rows_folded(const SqlpRows& rows, SQLP_FRAME& frame);

// The variable into which `node` reads an attribute of the object in register `object`, when it
// is such a read (reads.cc).
std::optional<Var> sqlp_attribute_read_of(const SqlpNode& node, Reg object);
// The attribute that such a read reads.
oid_t sqlp_attribute_read_attribute(const SqlpNode& node);
// For such a node: reads the attribute of `object` into that variable, as the node would.
void sqlp_attribute_read(const SqlpNode& node, SQLP_FRAME& frame, oid_t object);

}  // namespace rv
