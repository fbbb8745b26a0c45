// Changes to lists and selections. Positions count from 0.

#pragma once

#include <cstddef>

#include "sql/common/opcode.h"
#include "sql/common/value.h"

namespace rv {

// Replaces `removed` elements from `position` on by `element`, so it sets, inserts or appends. A
// number is converted to the list's kind of number, and a string list takes NULL. Raises
// RVS-E-SQLOUTOFBOUNDS, and RVS-E-SQLRUNTIMEERR for an element that the list cannot hold.
void sql_list_put(SqlValue& list, size_t position, size_t removed, const SqlValue& element);

inline void sql_list_append(SqlValue& list, const SqlValue& element) {
  sql_list_put(list, list.count(), 0, element);
}

// Raises RVS-E-SQLOUTOFBOUNDS.
void sql_list_erase(SqlValue& list, size_t position, size_t count = 1);

// Sorts the ids, drops duplicates and zeros, and sets the sorted mark.
void sql_selection_normalise(SqlValue& selection);

// kSelUnion, kSelExcept or kSelIntersect, giving a normalised selection. An operand is a selection,
// one object, or else empty. `result` may be one of the operands.
void sql_selection_combine(RvSQLOpcode operation, const SqlValue& a, const SqlValue& b,
                           SqlValue& result);

}  // namespace rv
