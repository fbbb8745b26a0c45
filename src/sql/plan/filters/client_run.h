// What the instructions of this folder share when they run on the client.

#pragma once

#include <cstdint>
#include <span>

#include "sql/plan/exec_context.h"
#include "sql/plan/filters/schema_access.h"

namespace rv {

// Runs the rest with an object in a register, which is free before and after.
void RvSQLContinueWithObject(RvSQLExecContext& context, uint32_t variable, oid_t object,
                             const RvSQLRest& rest);

// The same for each object in turn, which is then dropped from the cache.
void RvSQLForEachObject(RvSQLExecContext& context, uint32_t variable,
                        std::span<const oid_t> objects, const RvSQLRest& rest);

// Reads a stream to its end and closes it. The rest of a list may change objects, so no stream
// stays open while it runs.
sts_status RvSQLDrainStream(RvContext api, RvCtxHandle stream, OidList& objects);

// The object that a value names: as an id, as the text of one, or as the first of a selection. 0
// when it names none.
oid_t RvSQLObjectOf(const SqlValue& value);

}  // namespace rv
