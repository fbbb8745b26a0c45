#pragma once

// What the base surface does for its own handlers, for the other surfaces and for the SQL
// interpreter. Everything works in the calling thread's task, in its transaction or version.
// Expected refusals are returned as client statuses; the object manager's failures are raised.

#include <cstdint>
#include <span>
#include <string_view>

#include "rpc/calls/base.h"
#include "server/runtime/surface.h"

namespace rv {

// The surface's internal classes, whose ids every database shares.
inline constexpr oid_t kBaseInternalClass = 111;
inline constexpr oid_t kBaseDictArityClass = 113;
inline constexpr oid_t kBaseDictClass = 115;
inline constexpr oid_t kBaseDictStreamClass = 117;
inline constexpr oid_t kBaseIndexClass = 119;
inline constexpr oid_t kBaseIndexStreamClass = 121;
inline constexpr oid_t kBaseStimeStreamClass = 123;
inline constexpr oid_t kBaseBagClass = 125;
inline constexpr oid_t kBaseBagStreamClass = 127;

// The id of "_RvsBaseRootDictionary_".
oid_t base_root_dictionary(const RPC_CALL_CONTEXT& call);

// The largest value that fits one page slot.
uint32_t base_bucket_useful_size(const SOMENV& env);

// Transactions and versions. What a call selects is given up when the call ends.

// Starts and lists a transaction, and leaves it attached. RVS-E-INVPRIORITY.
sts_status base_tran_start(RPC_CALL_CONTEXT& call, Out<tid_t> tid, uint32_t priority, int32_t wait);

// Makes the open transaction `tid` the task's, with that lock wait. Raises RVS-E-INVTRANID,
// RVS-E-OPDENIED (another user's) or RVS-E-NONESTTRAN (in use by another call).
void base_tran_attach(RPC_CALL_CONTEXT& call, tid_t tid, int32_t wait);

// Reads the version of `time` (0: the query transaction's, else the current one). Raises
// RVS-E-INVLTIME, RVS-E-INACCLTIME or RVS-E-NONESTTRAN.
void base_version_use(RPC_CALL_CONTEXT& call, ltime time);

// One or the other, for a call that takes both; both set raises RVS-E-INVOBJREAD.
void base_select(RPC_CALL_CONTEXT& call, tid_t tid, ltime time, int32_t wait);

// Commits the attached transaction and forgets its id.
sts_status base_tran_commit_current(RPC_CALL_CONTEXT& call, uint32_t master_information,
                                    Out<ltime> commit_time);
sts_status base_tran_abort_id(RPC_CALL_CONTEXT& call, tid_t tid);
sts_status base_tran_abort_current(RPC_CALL_CONTEXT& call);

// The handler behind every "end of enumeration" call: closes a stream of the task, of any type.
sts_status base_stream_end(RPC_CALL_CONTEXT& call, uint32_t stream);

// RVS-E-NULLOBJID or RVS-E-INVLOCKTYPE for a list that asks for the impossible.
sts_status base_check_locks(std::span<const rvs_obj_lock> locks);

// Dictionaries. A key longer than 256 bytes is RVS-E-INVKEYLEN, an absent one RVS-E-KEYNOTFOUND
// and a present one RVS-W-KEYEXISTS.

// Without a descriptor the keys are one string of `key_length` bytes (0: 256). `unique` marks a
// unique entry point, whose entries carry a second value.
sts_status base_dict_make(rur_task& task, oid_t& dictionary, const rvs_key_dsc* descriptor,
                          bool unique, uint32_t key_length);
sts_status base_dict_unmake(rur_task& task, oid_t dictionary);
sts_status base_dict_bind(rur_task& task, oid_t dictionary, oid_t value, Bytes key);
sts_status base_dict_unbind(rur_task& task, oid_t dictionary, Bytes key, oid_t& value);
sts_status base_dict_eval(rur_task& task, oid_t dictionary, Bytes key, oid_t& value);
// The same, taking no write locks even while the task reads for update.
sts_status base_dict_eval_nolock(rur_task& task, oid_t dictionary, Bytes key, oid_t& value);

// The same for dictionaries whose keys are ids.
inline sts_status rur_dict_bind_id(rur_task& task, oid_t dictionary, oid_t key, oid_t value) {
  return base_dict_bind(task, dictionary, value, bytes_of(key));
}
inline sts_status rur_dict_unbind_id(rur_task& task, oid_t dictionary, oid_t key, oid_t& value) {
  return base_dict_unbind(task, dictionary, bytes_of(key), value);
}
inline sts_status rur_dict_lookup_id(rur_task& task, oid_t dictionary, oid_t key, oid_t& value) {
  return base_dict_eval_nolock(task, dictionary, bytes_of(key), value);
}

// Marks the database with a name in the server's own root dictionary.
sts_status adm_system_tag_bind(rur_task& task, std::string_view tag);

// Indexes. One declared string segment makes a dictionary tree, anything else an index tree.

sts_status base_index_make(rur_task& task, oid_t& index, const rvs_key_dsc& descriptor,
                           bool duplicates, bool second_values = false);
sts_status base_index_unmake(rur_task& task, oid_t index);
// RVS-E-ENTRYEXISTS for a pair that is there, RVS-W-IDXKEYEXISTS for a taken key of a unique index.
sts_status base_index_insert(rur_task& task, oid_t index, const rvs_key_dsc& descriptor, Bytes key,
                             oid_t value);
// RVS-E-ENTRYNOTFOUND when absent. `value` 0 takes the key's first entry, and returns its value.
sts_status base_index_delete(rur_task& task, oid_t index, const rvs_key_dsc& descriptor, Bytes key,
                             oid_t& value);
// Of a dictionary or an index: the stored count, or one made by walking the tree.
sts_status base_tree_entries(rur_task& task, oid_t tree, uint32_t& count, bool stored);

// Bag objects, which hold the root of a bag tree. Any other object is RVS-E-INVBAG.

inline constexpr oid_t kBaseNewBagId = 0xFFFFFFFF;

// `bag` is kBaseNewBagId, or the id to use.
sts_status base_bag_make(rur_task& task, oid_t& bag, uint32_t word);
sts_status base_bag_unmake(rur_task& task, oid_t bag);
sts_status base_bag_root(rur_task& task, oid_t bag, oid_t& root);
sts_status base_bag_insert_many(rur_task& task, oid_t bag, std::span<const oid_t> ids);
sts_status base_bag_count(rur_task& task, oid_t bag, uint32_t& count, bool estimate);
sts_status base_bag_stats(rur_task& task, oid_t bag, oid_t locate, rvs_bag_statistics& statistics);

}  // namespace rv
