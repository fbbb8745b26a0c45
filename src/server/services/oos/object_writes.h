#pragma once

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

struct rur_task;

// Replaces the sections of a managed object that are not empty, and records that for a replica.
// The caller has checked the object and the sections.
sts_status oos_replace_sections(rur_task& task, oid_t oid, Bytes attributes, Bytes relationships);

}  // namespace rv
