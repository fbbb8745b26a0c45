// What the handlers of the base surface have in common.

#pragma once

#include <cstdint>

#include "server/objman/task.h"
#include "server/services/base/base_services.h"
#include "server/services/base/reading_stream.h"
#include "server/services/environment/internal_transaction.h"
#include "server/services/environment/server.h"
#include "server/services/replication/operation_records.h"
#include "server/store/trees/tree.h"

namespace rv {

// The groups of functions, in the order of their registration.
void register_transaction_functions(RPC_SURFACE& surface);
void register_object_functions(RPC_SURFACE& surface);
void register_dictionary_functions(RPC_SURFACE& surface);
void register_snapshot_functions(RPC_SURFACE& surface);
void register_index_functions(RPC_SURFACE& surface);
void register_user_functions(RPC_SURFACE& surface);

// Raises RVS-E-TRANDISABLED when this is a replica and the caller is not its master.
void require_master_on_replica(const RPC_CALL_CONTEXT& call);

// The transaction in which the server changes a user or a snapshot time for a client. A master's
// replicator passes its commit's information in `replication`, and gets this transaction's id.
class ReplicatedChange {
 public:
  ReplicatedChange(RPC_CALL_CONTEXT& call, InOut<uint32_t> replication);

  // Records the operation for a replica, if there is one, and commits.
  ltime commit(ReplOperation operation, Bytes arguments, bool lock_version = false);

 private:
  rur_task& task_;
  InOut<uint32_t> replication_;
  InternalTransaction transaction_;
};

enum class TreeUse { kRead, kChange };

// Raise RVS-E-INVDICT or RVS-E-INVINDEX for any other object, and RVS-E-OPDENIED when somebody who
// is not an administrator would change one of the server's own dictionaries.
void require_dictionary(const RPC_CALL_CONTEXT& call, oid_t dictionary, TreeUse use);
void require_index(const RPC_CALL_CONTEXT& call, oid_t index, TreeUse use);

oid_t class_of_object(rur_task& task, oid_t oid);

// As ReadingStream::resume, but it raises RVS-E-NULLOBJID or RVS-E-INVSTREAM.
template <class Stream>
Stream& resume_stream(RPC_CALL_CONTEXT& call, uint32_t id, oid_t type) {
  Stream* stream = nullptr;
  if (const sts_status status = ReadingStream::resume(call, id, stream, type); failed(status)) {
    sts_raise(status);
  }
  return *stream;
}

// One end of a range of keys; without a key that end is open.
struct KeyBound {
  std::optional<ByteVector> key;
  KeyOperator comparison = KeyOperator::GE;
};

// The entries of a dictionary or an index, from one bound to the other.
class TreeWalk {
 public:
  TreeWalk(rur_task& task, oid_t tree, const KeyBound& from, KeyBound to, bool forward);

  oid_t tree() const { return tree_; }
  bool ended() const { return ended_; }

  // The cursor on the next entry; null at the end.
  const MIR_CURSOR* next(rur_task& task);

 private:
  bool is_beyond_bound() const;

  oid_t tree_;
  KeyBound to_;
  MIR_CURSOR cursor_;
  bool ended_;
  bool entry_is_unread_ = true;
};

struct TreeStream : ReadingStream {
  TreeStream(oid_t type, TreeWalk walk) : ReadingStream(type), walk(std::move(walk)) {}

  TreeWalk walk;
};

bool has_stream_on_tree(const rur_task& task, oid_t tree);

// A key as its index stores it: a string loses the zeros that fill it up.
Bytes stored_index_key(const rvs_key_dsc& descriptor, Bytes key);

}  // namespace rv
