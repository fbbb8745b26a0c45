#pragma once

// The calls of the base surface, which the object-storage and operator surfaces serve too.
//
// A call with a `tid` works in that transaction and waits `wait` milliseconds for a lock (-1:
// without limit). One that also has a `time` reads that version instead (0: the current one) when
// `tid` is 0. Dictionary 0 is the root dictionary.

#include <cstdint>
#include <span>
#include <string_view>

#include "rpc/call.h"
#include "rpc/keys/key_descriptor.h"
#include "rpc/name_field.h"
#include "runtime/bytes.h"
#include "runtime/ids.h"

namespace rv {

// Connections and transactions

// The start priority of the server's own transactions and of those that a replica replays.
inline constexpr uint32_t kRpcSystemPriority = 999;

using TranInfoName = TextField<64>;

RV_RPC_CALL(rvs_rpc_disable_connects, kAdminister);
RV_RPC_CALL(rvs_rpc_enable_connects, kAdminister);
RV_RPC_CALL(rvs_install_process_handler, kRead);
RV_RPC_CALL(rvs_time, kRead, Out<ltime> time);
RV_RPC_CALL(rvs_qtran_start, kRead, InOut<ltime> time);
RV_RPC_RELEASE_CALL(rvs_qtran_end);
RV_RPC_CALL(rvs_tran_start, kUpdate, tid_t parent, Out<tid_t> tid, uint32_t priority);
// Open to readers: an account that has lost the right to write must still be able to end its
// transaction. The registry lets only the owner or an administrator abort one.
RV_RPC_RELEASE_CALL(rvs_tran_abort, tid_t tid);
RV_RPC_CALL(rvs_tran_commit, kUpdate, tid_t tid, Out<ltime> commit_time);
RV_RPC_CALL(rvs_repl_commit, kUpdate, tid_t tid, uint32_t master_information,
            Out<ltime> commit_time);
RV_RPC_CALL(rvs_tran_info, kRead, tid_t tid, Out<TranInfoName> host, Out<TranInfoName> user,
            Out<uint32_t> pid, Out<uint32_t> connection, Out<uint32_t> priority,
            Out<ltime> start_time, Out<ltime> commit_time, Out<uint32_t> reads,
            Out<uint32_t> writes, Out<uint32_t> creates, Out<uint32_t> deletes);
RV_RPC_CALL(rvs_tran_enum_active, kRead, InOut<tid_t> tid);
RV_RPC_CALL(rvs_tran_enabled, kRead, Out<uint32_t> enabled);

// Objects

struct rvs_obj_lock {
  static constexpr uint32_t kRead = 1;
  static constexpr uint32_t kWrite = 2;

  oid_t oid;
  uint32_t mode;
};

struct rvs_obj_header_info {
  oid_t class_id;
  uint32_t version;  // the writer's transaction id, or its commit time
  uint32_t sub_version;
  uint32_t length;
};

RV_RPC_CALL(rvs_obj_make, kUpdate, tid_t tid, oid_t class_id, Bytes value, Out<oid_t> oid,
            int32_t wait);
RV_RPC_CALL(rvs_obj_unmake, kUpdate, tid_t tid, oid_t oid, int32_t wait);
RV_RPC_CALL(rvs_obj_read, kRead, tid_t tid, oid_t oid, ltime time, Out<oid_t> class_id,
            OutBuffer<uint8_t>& fragment, Out<uint32_t> value_length, Out<uint32_t> version,
            uint32_t offset, uint32_t length, int32_t wait, bool write_lock);
RV_RPC_CALL(rvs_obj_write, kUpdate, tid_t tid, oid_t oid, const oid_t* new_class, Bytes fragment,
            uint32_t offset, bool keep_length, int32_t wait);
RV_RPC_CALL(rvs_obj_locks, kRead, tid_t tid, std::span<const rvs_obj_lock> locks, int32_t wait);
// The capacity of `versions` is the number of leading objects whose version is wanted.
RV_RPC_CALL(rvs_obj_locks_versions, kRead, tid_t tid, std::span<const rvs_obj_lock> locks,
            OutBuffer<uint32_t>& versions, int32_t wait);
RV_RPC_CALL(rvs_obj_unlocks, kRead, tid_t tid, std::span<const rvs_obj_lock> locks);
RV_RPC_CALL(rvs_obj_fetch, kRead, oid_t oid, ltime time);
RV_RPC_CALL(rvs_obj_lock_info, kRead, oid_t oid, Out<tid_t> holder, Out<uint32_t> mode);
RV_RPC_CALL(rvs_obj_info, kRead, tid_t tid, oid_t oid, ltime time, Out<rvs_obj_header_info> info,
            int32_t wait);

// Dictionaries

RV_RPC_CALL(rvs_dict_make, kUpdate, tid_t tid, Out<oid_t> dictionary, uint32_t key_length);
RV_RPC_CALL(rvs_dict_make_with_node_size, kUpdate, tid_t tid, Out<oid_t> dictionary,
            uint32_t node_size);
RV_RPC_CALL(rvs_dict_unmake, kUpdate, tid_t tid, oid_t dictionary, int32_t wait);
RV_RPC_CALL(rvs_dict_bind, kUpdate, tid_t tid, oid_t dictionary, oid_t oid, Bytes key,
            int32_t wait);
RV_RPC_CALL(rvs_dict_unbind, kUpdate, tid_t tid, oid_t dictionary, Bytes key, Out<oid_t> oid,
            int32_t wait);
RV_RPC_CALL(rvs_dict_eval, kRead, tid_t tid, oid_t dictionary, ltime time, Bytes key,
            Out<oid_t> oid, int32_t wait);
RV_RPC_CALL(rvs_dict_entries, kRead, tid_t tid, oid_t dictionary, ltime time, Out<uint32_t> count,
            int32_t wait);
RV_RPC_CALL(rvs_dict_max_keylen, kRead, tid_t tid, oid_t dictionary, ltime time,
            Out<uint32_t> length, int32_t wait);
RV_RPC_CALL(rvs_dict_arity, kRead, tid_t tid, oid_t dictionary, ltime time, Out<uint32_t> arity,
            int32_t wait);
RV_RPC_CALL(rvs_dict_depth, kRead, tid_t tid, oid_t dictionary, ltime time, Out<uint32_t> depth,
            int32_t wait);
RV_RPC_CALL(rvs_dict_set_default_arity, kUpdate, uint32_t arity, Out<uint32_t> previous);
RV_RPC_CALL(rvs_dict_enum_start, kRead, tid_t tid, oid_t dictionary, ltime time,
            Out<uint32_t> stream, int32_t wait);
// Each key fills `key_size` bytes of `keys`, padded with zeros.
RV_RPC_CALL(rvs_dict_enum, kRead, uint32_t stream, OutBuffer<uint8_t>& key, Out<uint32_t> key_size,
            Out<oid_t> value);
RV_RPC_CALL(rvs_dict_enum_many, kRead, uint32_t stream, OutBuffer<uint8_t>& keys,
            Out<uint32_t> key_size, OutBuffer<oid_t>& values);
RV_RPC_RELEASE_CALL(rvs_dict_enum_end, uint32_t stream);

// Named snapshot times
//
// `replication` is null but for a master's replicator, which passes the commit's replication
// information in it and receives the id of the transaction that made the change.

RV_RPC_CALL(rvs_stime_declare, kUpdate, std::string_view name, Out<ltime> time, int32_t ignored,
            InOut<uint32_t> replication);
RV_RPC_CALL(rvs_stime_undeclare, kUpdate, std::string_view name, int32_t ignored,
            InOut<uint32_t> replication);
RV_RPC_CALL(rvs_stime_lookup, kRead, std::string_view name, Out<ltime> time);
RV_RPC_CALL(rvs_stime_enum_start, kRead, ltime time, Out<uint32_t> stream);
// The name comes without a terminator.
RV_RPC_CALL(rvs_stime_enum, kRead, uint32_t stream, OutBuffer<char>& name, Out<ltime> time);
RV_RPC_RELEASE_CALL(rvs_stime_enum_end, uint32_t stream);

// Indexes and bags
//
// An index key that goes in is its descriptor followed by the key's bytes. A comparison is 1 EQ,
// 2 GE, 3 GT, 4 LE or 5 LT.

struct rvs_index_entry_key {
  rvs_key_dsc descriptor;
  uint8_t bytes[kMaxKeyLength];
};
static_assert(sizeof(rvs_index_entry_key) == 294);

// `entries` also counts the links of inner nodes. `found` tells whether `locate` is in the tree.
struct rvs_index_statistics {
  uint32_t depth, entries, nodes, leaves, kind, found;
};
struct rvs_bag_statistics {
  uint32_t depth, entries, nodes, leaves, found;
};

RV_RPC_CALL(rvs_index_make, kUpdate, tid_t tid, Out<oid_t> index, const rvs_key_dsc* descriptor,
            uint32_t duplicates);
RV_RPC_CALL(rvs_index_unmake, kUpdate, tid_t tid, oid_t index, int32_t wait);
RV_RPC_CALL(rvs_index_insert, kUpdate, tid_t tid, oid_t index, Bytes key, oid_t oid, int32_t wait);
RV_RPC_CALL(rvs_index_delete, kUpdate, tid_t tid, oid_t index, Bytes key, InOut<oid_t> oid,
            int32_t wait);
RV_RPC_CALL(rvs_index_lookup, kRead, tid_t tid, oid_t index, ltime time, Bytes key,
            uint32_t comparison, Out<oid_t> oid, int32_t wait);
RV_RPC_CALL(rvs_index_enum_start, kRead, tid_t tid, oid_t index, ltime time, Bytes start_key,
            uint32_t start_comparison, Bytes end_key, uint32_t end_comparison, bool forward,
            Out<uint32_t> stream, int32_t wait);
RV_RPC_CALL(rvs_index_enum, kRead, uint32_t stream, Out<rvs_index_entry_key> key, Out<oid_t> oid);
RV_RPC_CALL(rvs_index_enum_many, kRead, uint32_t stream, OutBuffer<rvs_index_entry_key>& keys,
            OutBuffer<oid_t>& oids);
RV_RPC_RELEASE_CALL(rvs_index_enum_end, uint32_t stream);
RV_RPC_CALL(rvs_index_entries, kRead, tid_t tid, oid_t index, ltime time, Out<uint32_t> count,
            int32_t wait);
RV_RPC_CALL(rvs_index_key_dsc, kRead, tid_t tid, oid_t index, ltime time,
            Out<rvs_key_dsc> descriptor, Out<uint32_t> duplicates, int32_t wait);
RV_RPC_CALL(rvs_index_stats, kRead, tid_t tid, oid_t index, oid_t locate, ltime time,
            Out<rvs_index_statistics> statistics, int32_t wait);
RV_RPC_CALL(rvs_bag_stats, kRead, uint32_t ignored_tid, oid_t bag, oid_t locate,
            uint32_t ignored_time, Out<rvs_bag_statistics> statistics);

// Users
//
// A password is here the hash that logs in. Clients use the stubs of rpc/calls/users.h, which make
// it; a replicator passes on what the master received.

RV_RPC_CALL(rvs_rpc_add_user, kAdminister, const NameField* name, uint32_t privileges,
            const NameField* password, InOut<uint32_t> replication);
RV_RPC_CALL(rvs_rpc_drop_user, kAdminister, const NameField* name, InOut<uint32_t> replication);
RV_RPC_CALL(rvs_rpc_set_user_passwd, kAdminister, const NameField* name, const NameField* password,
            InOut<uint32_t> replication);
RV_RPC_CALL(rvs_rpc_grant_user_priv, kAdminister, const NameField* name, uint32_t privileges,
            InOut<uint32_t> replication);
RV_RPC_CALL(rvs_rpc_set_passwd, kRead, const NameField* name, const NameField* old_password,
            const NameField* new_password, InOut<uint32_t> replication);
// Start with stream 0. Each user comes with success; RVS-W-ENDOFSTREAM carries none.
RV_RPC_CALL(rvs_user_enum, kAdminister, InOut<uint32_t> stream, Out<NameField> name,
            Out<uint32_t> privileges, Out<uint32_t> is_system_user);
RV_RPC_CALL(rvs_rpc_get_user_info, kRead, const NameField* name, const NameField* password,
            Out<uint32_t> privileges);

}  // namespace rv
