// Selections, and the one that is a statement's result.

#pragma once

#include <optional>

#include "server/sqlplan/frame.h"

namespace rv {

// The ids of a selection, or the one of an OID; none for any other value. They last until the value
// changes, so a loop that runs other nodes takes them from a copy of it.
inline Ids sqlp_ids_of(const SqlValue& value) {
  return value.is(TypeCode::kSelection) || value.is(TypeCode::kOid) ? value.ids() : Ids();
}

// The count that a variable gives for LIMIT or OFFSET, 0 when it holds nothing. A negative one
// fails with RVS-E-SQLOUTOFBOUNDS, recorded as that of the instruction `opcode`.
uint32_t sqlp_window_count(SQLP_FRAME& frame, const SqlValue& number, RvSQLOpcode opcode);

// Cuts a selection to the window. It keeps its sorted mark.
void sqlp_apply_window(SqlValue& selection, Window window);

// Appends an object to the frame's result. RVS-E-SQLSTACKOVF when the quota has no room for it.
// `part`, when given, is the object's attribute part as it lies in its page, for the fold of the
// scan (query/scan_fold.h).
void sqlp_result_push(SQLP_FRAME& frame, oid_t object, std::optional<Bytes> part = std::nullopt);

// As sqlp_result_push for each of `objects` in turn, while the scan folds nothing.
void sqlp_result_push_all(SQLP_FRAME& frame, Ids objects);

// Leaves each object once: in the order that they have if that is to be kept, else ascending.
void sqlp_result_normalise(SQLP_FRAME& frame);

// Makes a selection the statement's result.
void sqlp_selection_as_result(SQLP_FRAME& frame, const SqlValue& selection);

}  // namespace rv
