#pragma once

#include "server/services/oos/schema.h"
#include "server/store/objects/indexes.h"

namespace rv {

// Creates an index tree in the task's transaction and fills it from the committed instances of
// `classes`. A failure that is returned leaves no tree; RVS-W-IDXKEYEXISTS names the second object.
sts_status oos_index_build(rur_task& task, const OOS_SCHEMA& schema, const IndexCriteria& criteria,
                           bool unique, Ids classes, oid_t& tree, Out<oid_t> failing_object);

}  // namespace rv
