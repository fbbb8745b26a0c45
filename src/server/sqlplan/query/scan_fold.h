// Set functions that fold during the scan. Where the projection is one row of set functions over
// the whole result, the main list lets each object into the result while the stored attribute part
// that its filter read is still held (SqlpRun::attributes). The attributes of the GROUP nodes that
// fold (SqlpGroupAggregate::folds) are read from that part then, without a pin of their own, and
// folded into one state for each node. The GROUP nodes take those results as they take those of
// grouping in one pass (group_fold.h): only while their group holds the very objects folded, in the
// same order, and the run has changed nothing since. Otherwise they compute as before.

#pragma once

#include <optional>

#include "server/sqlplan/frame.h"

namespace rv {

// Before the main list: starts to fold where the plan and the run allow it.
void sqlp_scan_fold_begin(SQLP_FRAME& frame);

// For each object that the main list appends to the result. An object that cannot be folded, as
// one whose part is not held, ends the fold. `part`, when given, is the object's attribute part as
// it lies in its page, which a read in the run's version would find: the fold reads from it.
void sqlp_scan_fold_add(SQLP_FRAME& frame, oid_t object, std::optional<Bytes> part);

// Once the result has its final order and window, before the projection: ends the fold and hands
// the results to the GROUP nodes, if the result is exactly the objects folded.
void sqlp_scan_fold_end(SQLP_FRAME& frame);

}  // namespace rv
