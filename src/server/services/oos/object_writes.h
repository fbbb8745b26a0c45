#pragma once

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

struct rur_task;

// Replaces the sections of a managed object that are not empty, and records that for a replica.
// The caller has checked the object and the sections.
sts_status oos_replace_sections(rur_task& task, oid_t oid, Bytes attributes, Bytes relationships);

// Whether the task has written only part of what it meant to in the transaction: a write stream of
// it is open (a chunk failed, or the last has not come), or its last try to open one failed. A
// client may send the last chunk and the commit without waiting between them, so the commit must
// then be refused, and the transaction kept for the client to end the stream and decide.
bool oos_has_unfinished_writes(rur_task& task, tid_t tid);

}  // namespace rv
