#pragma once

// Operations on a tree that may be an index or a dictionary; its header says which.
//
// Every tree and bag operation works in the task's transaction or version, raises what the object
// manager raises, and returns with no pin held and the task's lock cache flushed.

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/store/trees/cursor.h"
#include "server/store/trees/dictionary.h"
#include "server/store/trees/index.h"

namespace rv {

bool mir_tree_is_dict(rur_task& task, oid_t tree);

// The descriptor, the duplicates flag and the key program.
TreeShape mir_tree_get_info(rur_task& task, oid_t tree);

// Returns the value found, or 0. An operator outside EQ to LT raises mir::INVCOMPTYP.
uint32_t mir_tree_lookup(rur_task& task, oid_t tree, Bytes key, KeyOperator op,
                         MIR_CURSOR* cursor = nullptr);

// A cursor whose first step gives the first entry, or the last one when it is not `forward`.
MIR_CURSOR mir_tree_cursor_init(rur_task& task, oid_t tree, bool forward = true);

// Puts the cursor on the entry that `key` and `op` name, or without a key (for an index, also with
// an empty one) on the first entry in its direction. False when there is no such entry.
bool mir_tree_cursor_start(rur_task& task, oid_t tree, MIR_CURSOR& cursor, std::optional<Bytes> key,
                           KeyOperator op, bool forward);

// Exact: reads every leaf.
uint32_t mir_tree_count_entries(rur_task& task, oid_t tree);

// Takes the locks of these whole keys of an index, until the transaction ends, as a look-up of each
// would: for itself under a read for update. False, and nothing locked, when the tree has no key
// locks. Raises a failure of a wait.
bool mir_tree_lock_keys(rur_task& task, oid_t tree, std::span<const Bytes> keys);
// An estimate.
uint32_t mir_tree_entries(rur_task& task, oid_t tree);
mir_stats mir_tree_stats(rur_task& task, oid_t tree, oid_t probe);
// Every node that the header and the nodes that are there link to, for a repair after pages were
// lost. It reads only what is there; the header must be.
TreeSurvey mir_tree_survey(rur_task& task, oid_t tree);

// Many entries at once, answered with a client's statuses. `keys` holds one key for each of `oids`,
// each a u16 length and that many bytes; rvs::INVKEYLEN, and no change, when it does not or a key
// does not fit the tree. The first failure ends the work. `done`, unless null, counts the entries
// that were applied, also when a failure is raised.

// `second_values` has one for each entry, or is empty. rvs::ENTRYEXISTS or IDXKEYEXISTS, with the
// refused entry's id in `failed_oid`.
sts_status rur_keys_insert(rur_task& task, oid_t tree, Bytes keys, std::span<const oid_t> oids,
                           std::span<const uint32_t> second_values, bool allow_duplicates,
                           oid_t& failed_oid, uint32_t* done = nullptr);
// rvs::ENTRYNOTFOUND.
sts_status rur_keys_delete(rur_task& task, oid_t tree, Bytes keys, std::span<const oid_t> oids,
                           bool allow_duplicates, uint32_t* done = nullptr);

}  // namespace rv
