// Calls in the manner of the exported ones that only the execution of SQL plans needs.

#pragma once

#include <cstdint>

#include "ravonel/ravonel.h"

namespace rv {

// The successor at a position that counts from 0; OUTOFRANGE beyond the last.
sts_status RvCtx_GetSuccessorAt(RvContext context, RvOid* successor, uint32_t position,
                                RvOid object, RvOid relationship);

// The relationships whose successor classes include the class or one of its superclasses.
sts_status RvCtx_MGetAllClassRelationships(RvContext context, uint32_t* count, RvOid** oids,
                                           RvOid class_oid);

// RvCtx_OpenIndexObjectsStream with a KeyOperator for each criterion of each bound: GE or GT for
// the start, LE or LT for the end, ANY for no limit.
sts_status RvCtx_OpenClassIndexObjectsStream(RvContext context, RvCtxHandle* stream, RvOid index,
                                             RvOid class_oid, RvDirection direction,
                                             uint32_t criteria_count, void* const* start,
                                             const uint8_t* start_operators, void* const* end,
                                             const uint8_t* end_operators, uint32_t fetch_size);

}  // namespace rv
