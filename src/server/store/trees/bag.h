#pragma once

// Bags: sorted sets of object ids. A bag has no header; its id is that of its root node.
// Each function that returns a status gives mir::INVOBJID when `bag` is some other object.

#include <cstdint>
#include <span>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/store/trees/tree_shape.h"

namespace rv {

struct rur_task;

oid_t mir_bag_make(rur_task& task);
sts_status mir_bag_destroy(rur_task& task, oid_t bag);

// mir::INVDUPLICATE when the id is there already. An id of 0 raises mir::INVOBJID.
sts_status mir_bag_insert(rur_task& task, oid_t bag, oid_t id);
// mir::NOKEYINSL when the id is not there.
sts_status mir_bag_delete(rur_task& task, oid_t bag, oid_t id);

// Sorts `ids` and inserts those that are not there yet.
sts_status mir_bag_insert_many(rur_task& task, oid_t bag, std::span<oid_t> ids);
// Sorts `ids` and removes them. False at the first that is not there; those before it stay removed.
bool mir_bag_remove_many(rur_task& task, oid_t bag, std::span<oid_t> ids);

// Reads the ids above `last` (0: from the start) and leaves the last one read in it. sts::OK when
// `ids` was filled, or when the bag is one empty leaf; mir::ENDOFSL when the bag ended first;
// mir::INVPARAM without a buffer.
sts_status mir_bag_read(rur_task& task, oid_t bag, oid_t& last, std::span<oid_t> ids,
                        uint32_t& count);

// Exact: reads every leaf.
sts_status mir_bag_get_count(rur_task& task, oid_t bag, uint32_t& count);
sts_status mir_bag_get_estimate(rur_task& task, oid_t bag, uint32_t& estimate);
// Positions start at 0; mir::POSOUTOFRANGE past the last.
sts_status mir_bag_get_at(rur_task& task, oid_t bag, oid_t& id, uint32_t position);

// These raise mir::INVOBJID.
bool mir_bag_nonempty(rur_task& task, oid_t bag);
uint32_t mir_bag_count(rur_task& task, oid_t bag);
uint32_t mir_bag_estimate(rur_task& task, oid_t bag);
mir_stats mir_bag_get_stats(rur_task& task, oid_t bag, oid_t probe);
// See mir_tree_survey(); the values are the bag's ids.
TreeSurvey mir_bag_survey(rur_task& task, oid_t bag);

struct MIR_BAG_CURSOR {
  oid_t bag = 0;
  oid_t last = 0;
};

inline MIR_BAG_CURSOR mir_bag_cursor_init(oid_t bag) { return {.bag = bag}; }
// Returns how many ids were read; 0 at the end. Raises mir::INVOBJID.
uint32_t mir_bag_cursor_read(rur_task& task, MIR_BAG_CURSOR& cursor, std::span<oid_t> ids);

}  // namespace rv
