#include "server/services/base/handlers.h"

#include <algorithm>

#include "runtime/text.h"
#include "server/objman/object_access.h"
#include "server/services/base/access_control.h"

namespace rv {
namespace {

constexpr oid_t kIndexTreeClass = 8;

bool is_kind(oid_t class_id, DictionaryKind kind) { return class_id == static_cast<oid_t>(kind); }

void guard_system_tree(const RPC_CALL_CONTEXT& call, TreeUse use) {
  if (use == TreeUse::kChange && call.connection.privileges != RpcAccess::kAdminister) {
    sts_raise(base_user_deny_log(call.env(), call.connection, call.connection.function));
  }
}

int32_t priority_of_change(const RPC_CALL_CONTEXT& call, InOut<uint32_t> replication) {
  if (!replication || *replication == 0) return 0;
  require_master_on_replica(call);
  return kInternalPriority;
}

}  // namespace

void require_master_on_replica(const RPC_CALL_CONTEXT& call) {
  if (call.env().replication.replica && !call.connection.is_replication_master) {
    sts_raise(sts::rvs::TRANDISABLED);
  }
}

ReplicatedChange::ReplicatedChange(RPC_CALL_CONTEXT& call, InOut<uint32_t> replication)
    : task_(call.task()),
      replication_(replication),
      transaction_(task_, priority_of_change(call, replication)) {}

ltime ReplicatedChange::commit(ReplOperation operation, Bytes arguments, bool lock_version) {
  const uint32_t outcome = replication_ ? std::exchange(*replication_, transaction_.tid()) : 0;
  repl_record_base_op(task_, operation, arguments);
  return transaction_.commit(outcome, lock_version);
}

oid_t class_of_object(rur_task& task, oid_t oid) {
  return ReadPin(task, rur_obj_pin_read(task, ObjectSpace::kGeneral, oid)).header().class_id;
}

void require_dictionary(const RPC_CALL_CONTEXT& call, oid_t dictionary, TreeUse use) {
  const oid_t class_id = class_of_object(call.task(), dictionary);
  if (is_kind(class_id, DictionaryKind::kSystem)) return guard_system_tree(call, use);
  if (!is_kind(class_id, DictionaryKind::kBase)) sts_raise(sts::rvs::INVDICT);
}

void require_index(const RPC_CALL_CONTEXT& call, oid_t index, TreeUse use) {
  const oid_t class_id = class_of_object(call.task(), index);
  if (is_kind(class_id, DictionaryKind::kSystem)) return guard_system_tree(call, use);
  if (class_id != kIndexTreeClass && !is_kind(class_id, DictionaryKind::kStringIndex)) {
    sts_raise(sts::rvs::INVINDEX);
  }
}

TreeWalk::TreeWalk(rur_task& task, oid_t tree, const KeyBound& from, KeyBound to, bool forward)
    : tree_(tree), to_(std::move(to)) {
  const std::optional<Bytes> key = from.key ? std::optional<Bytes>(*from.key) : std::nullopt;
  ended_ = !mir_tree_cursor_start(task, tree, cursor_, key, from.comparison, forward) ||
           is_beyond_bound();
}

// The step is taken when an entry is asked for, not after the one before: the transaction may
// change the tree in between.
const MIR_CURSOR* TreeWalk::next(rur_task& task) {
  if (!ended_ && !entry_is_unread_)
    ended_ = mir_cursor_step(task, cursor_) == 0 || is_beyond_bound();
  entry_is_unread_ = false;
  return ended_ ? nullptr : &cursor_;
}

bool TreeWalk::is_beyond_bound() const {
  if (!to_.key) return false;
  const int order = mir_cursor_compare(cursor_, *to_.key);
  if (order == 0) return to_.comparison == KeyOperator::GT || to_.comparison == KeyOperator::LT;
  return (order > 0) == cursor_.forward;
}

bool has_stream_on_tree(const rur_task& task, oid_t tree) {
  return std::ranges::any_of(task.streams, [tree](const std::unique_ptr<rur_stream>& stream) {
    const auto* on_tree = dynamic_cast<const TreeStream*>(stream.get());
    return on_tree && on_tree->walk.tree() == tree;
  });
}

Bytes stored_index_key(const rvs_key_dsc& descriptor, Bytes key) {
  if (!descriptor.is_string_key() || key.empty() || key.back() != 0) return key;
  return key.first(descriptor.segments[0].is_utf16() ? utf16strlen(key.data(), key.size())
                                                     : terminated_text(key).size());
}

}  // namespace rv
