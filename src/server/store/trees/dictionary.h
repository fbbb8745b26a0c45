#pragma once

// Dictionary trees: strings of up to 256 bytes mapped to non-zero values. A dictionary is named by
// the id of its header; an index header raises mir::OLDIDXVER and any other object mir::INVOBJID.
// See tree.h for cursors and for what indexes and dictionaries have in common.

#include <cstdint>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "server/store/trees/cursor.h"
#include "server/store/trees/index.h"

namespace rv {

// The class of the header object.
enum class DictionaryKind : uint32_t {
  kSystem = 17,
  kBase = 24,  // entry points too
  kStringIndex = 25,
};

// Little-endian; part of the datafile format.
struct MIR_DICT_HEADER {
  rvs_key_dsc dsc;
  mir_key_program program;
  uint32_t inner_bytes;
  uint32_t leaf_bytes;
  uint32_t inner_region;
  uint32_t leaf_region;
  uint32_t end_position;
  uint16_t duplicates;
  uint16_t unique_entry_point;
  uint16_t second_values;
  uint16_t reserved;
  oid_t root;
};
static_assert(sizeof(MIR_DICT_HEADER) == 88);

// The descriptor of a dictionary of ascending byte strings.
rvs_key_dsc mir_dict_key_dsc(uint16_t segment_size, uint16_t key_length);

// The figure logged at start; it limits nothing.
uint32_t mir_dict_max_keysize(uint32_t page_bytes);

// Raises mir::INVKEYTYP, INVKEYSEGSIZE, INVKEYSIZE or INVNODESIZE.
oid_t mir_btree_create(rur_task& task, DictionaryKind kind, const rvs_key_dsc& dsc,
                       const TreeOptions& options = {});
// Destroys a dictionary, or an index.
void mir_btree_destroy(rur_task& task, oid_t tree);

TreeShape mir_dict_get_info(rur_task& task, oid_t dictionary);
uint32_t mir_dict_get_arity(rur_task& task, oid_t dictionary);
uint32_t mir_dict_get_depth(rur_task& task, oid_t dictionary);
bool mir_dict_get_unique_flag(rur_task& task, oid_t dictionary);

// `allow_duplicates` lets this one call bind a key again. Raises mir::INVOBJID for a value of 0 and
// mir::INVKEYSIZE for a key of more than 256 bytes.
TreeInsert mir_dict_insert(rur_task& task, oid_t dictionary, Bytes key, uint32_t value,
                           uint32_t second_value = 0, bool allow_duplicates = false);

// Removes exactly this pair. Returns the value, or 0 when the pair is not there.
uint32_t mir_dict_delete(rur_task& task, oid_t dictionary, Bytes key, uint32_t value);

// Returns the value found, or 0, and leaves `cursor` there; the second value is in the cursor.
uint32_t mir_dict_lookup(rur_task& task, oid_t dictionary, Bytes key, KeyOperator op,
                         MIR_CURSOR* cursor = nullptr);

// Reads one node a level.
uint32_t mir_dict_entries_estimate(rur_task& task, oid_t dictionary);

}  // namespace rv
