#pragma once

#include "server/services/oos/schema.h"
#include "server/store/objects/indexes.h"

namespace rv {

// Creates an index tree in the task's transaction and fills it from the committed instances of
// `classes`. A failure that is returned leaves no tree; RVS-W-IDXKEYEXISTS names the second object.
sts_status oos_index_build(rur_task& task, const OOS_SCHEMA& schema, const IndexCriteria& criteria,
                           bool unique, Ids classes, oid_t& tree, Out<oid_t> failing_object);

// Creates the entry-point dictionary of `definition` in the task's transaction, sets its id there,
// and binds the committed instances of `classes`. A failure that is returned leaves no dictionary;
// RVS-W-KEYEXISTS names the object whose key a unique dictionary had already.
sts_status oos_ep_build(rur_task& task, const OOS_SCHEMA& schema, EpDefinition& definition,
                        Ids classes, Out<oid_t> failing_object);

}  // namespace rv
