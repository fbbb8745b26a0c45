#pragma once

// Index trees: fixed-size keys mapped to object ids, each entry optionally with a second value.
// An index is named by the id of its header; any other object raises mir::INVOBJID.
// See tree.h for cursors and for what indexes and dictionaries have in common.

#include <cstdint>
#include <span>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "server/store/trees/cursor.h"
#include "server/store/trees/node_format.h"

namespace rv {

// Little-endian; part of the datafile format.
struct MIR_INDEX_HEADER {
  uint32_t duplicates;
  rvs_key_dsc dsc;
  mir_key_program program;
  uint32_t key_length;
  uint32_t entry_size;
  uint32_t inner_bytes;
  uint32_t leaf_bytes;
  uint32_t inner_arity;
  uint32_t leaf_arity;
  uint32_t link_offset;
  oid_t root;
};
static_assert(sizeof(MIR_INDEX_HEADER) == 92);

struct TreeOptions {
  bool duplicates = false;
  bool second_values = false;
  bool unique_entry_point = false;  // dictionaries only
  uint32_t inner_bytes = 0;         // 0: all that a page holds
  uint32_t leaf_bytes = 0;
};

// The outcome of an insertion. A refusal says what was in the way.
enum class TreeInsert : uint8_t {
  kInserted,
  kKeyExists,    // in a tree without duplicates
  kEntryExists,  // in a tree with duplicates: this very pair
};

// The longest key of which a node still holds six.
uint32_t mir_idx_max_keysize(uint32_t page_bytes);

// `dsc` has its comparison classes filled in. Raises mir::INVKEYTYP, INVKEYSEGSIZE, INVKEYSIZE.
oid_t mir_idx_make(rur_task& task, const rvs_key_dsc& dsc, const TreeOptions& options);
void mir_idx_destroy(rur_task& task, oid_t index);
TreeShape mir_idx_get_info(rur_task& task, oid_t index);

// `allow_duplicates` lets this one call treat a unique index as one with duplicates. A value of 0
// raises mir::INVOBJID; a key of the wrong length is refused like one that exists.
TreeInsert mir_idx_insert(rur_task& task, oid_t index, Bytes key, uint32_t value,
                          uint32_t second_value = 0, bool allow_duplicates = false);
// Many entries, with the shape that mir_idx_get_info gave for the index, as mir_idx_insert() would
// insert them one after the other up to the first refusal, which it returns. `done` counts those
// that went in, also when a failure is raised. A run of entries in ascending order goes in a leaf
// at a time.
TreeInsert mir_idx_insert_many(rur_task& task, const TreeShape& shape,
                               std::span<const NodeEntry> entries, bool allow_duplicates,
                               size_t& done);

// Puts entries in the order of the tree, in which mir_idx_insert_many takes them a leaf at a time.
void mir_idx_sort(const TreeShape& shape, std::span<NodeEntry> entries);

// Returns the value removed, or 0. Without duplicates the key alone names the entry.
uint32_t mir_idx_delete(rur_task& task, oid_t index, Bytes key, uint32_t value,
                        bool allow_duplicates = false);

// Returns the value found, or 0, and leaves `cursor` there. `key` may be leading segments only;
// an empty one finds the first entry.
uint32_t mir_idx_lookup(rur_task& task, oid_t index, Bytes key, KeyOperator op,
                        MIR_CURSOR* cursor = nullptr);

// Reads one node a level.
uint32_t mir_idx_estimate(rur_task& task, oid_t index);

}  // namespace rv
