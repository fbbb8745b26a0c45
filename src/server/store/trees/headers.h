#pragma once

// What the headers of indexes and dictionaries have in common.

#include <cstdint>

#include "server/store/trees/cursor.h"

namespace rv {

inline constexpr oid_t kIndexHeaderClass = 8;

bool is_dictionary_class(oid_t class_id);

// The key length of a new tree. Raises mir::INVKEYTYP, INVKEYSEGSIZE or INVKEYSIZE.
uint32_t checked_key_length(const rvs_key_dsc& dsc);

// The node size of a new tree, 0 standing for the largest. Raises mir::INVNODESIZE.
uint32_t checked_node_bytes(rur_task& task, uint32_t requested);

// Searches a tree and, given a cursor, starts it there, going the way the operator looks.
uint32_t tree_lookup(rur_task& task, oid_t tree, const TreeShape& shape, Bytes key, KeyOperator op,
                     MIR_CURSOR* cursor);

void tree_destroy(rur_task& task, oid_t tree, const TreeShape& shape);

}  // namespace rv
