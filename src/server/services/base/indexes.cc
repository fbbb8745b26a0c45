// Indexes: keys of one to four typed segments, each with one or many object ids.

#include "server/services/base/handlers.h"

namespace rv {
namespace {

// A key as a client sends it.
struct DescribedKey {
  explicit DescribedKey(Bytes wire) {
    if (!wire.data()) sts_raise(sts::rvs::NULLPTR);
    if (wire.size() < sizeof descriptor) sts_raise(sts::rvs::INVKEYDSC);
    descriptor = load<rvs_key_dsc>(wire);
    bytes = wire.subspan(sizeof descriptor);
    if (descriptor.key_length > std::min(bytes.size(), kMaxKeyLength))
      sts_raise(sts::rvs::INVKEYLEN);
    bytes = bytes.first(descriptor.key_length);
  }

  rvs_key_dsc descriptor;
  Bytes bytes;
};

// What to search the index for: a whole key, or its leading segments.
KeyBound search_bound(const TreeShape& index, Bytes wire, uint32_t comparison) {
  if (!is_search_operator(comparison)) sts_raise(sts::rvs::INVCOMPTYP);
  const Bytes key = stored_index_key(index.dsc, DescribedKey(wire).bytes);
  if (!index.is_dictionary() && key.size() > index.dsc.key_length) sts_raise(sts::rvs::INVKEYLEN);
  return {ByteVector(key.begin(), key.end()), static_cast<KeyOperator>(comparison)};
}

sts_status check_whole_key(const TreeShape& index, const rvs_key_dsc& descriptor, Bytes key) {
  if (descriptor.segments_used != descriptor.segments_declared) return sts::rvs::INVSEGNUM;
  const bool fits = index.is_dictionary() ? !key.empty() && key.size() <= kMaxKeyLength
                                          : key.size() == index.dsc.key_length;
  return fits ? sts::OK : sts::rvs::INVKEYLEN;
}

sts_status rvs_index_make(RPC_CALL_CONTEXT& call, tid_t tid, Out<oid_t> index,
                          const rvs_key_dsc* descriptor, uint32_t duplicates) {
  if (!index || !descriptor) return sts::rvs::NULLPTR;
  if (duplicates > 1) return sts::rvs::INVDUPLICATE;
  base_tran_attach(call, tid, kWaitForever);
  return base_index_make(call.task(), *index, *descriptor, duplicates != 0);
}

sts_status rvs_index_unmake(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, int32_t wait) {
  base_tran_attach(call, tid, wait);
  require_index(call, index, TreeUse::kChange);
  return base_index_unmake(call.task(), index);
}

sts_status rvs_index_insert(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, Bytes wire, oid_t oid,
                            int32_t wait) {
  base_tran_attach(call, tid, wait);
  require_index(call, index, TreeUse::kChange);
  const DescribedKey key(wire);
  return base_index_insert(call.task(), index, key.descriptor, key.bytes, oid);
}

sts_status rvs_index_delete(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, Bytes wire,
                            InOut<oid_t> oid, int32_t wait) {
  base_tran_attach(call, tid, wait);
  require_index(call, index, TreeUse::kChange);
  const DescribedKey key(wire);
  return base_index_delete(call.task(), index, key.descriptor, key.bytes, *oid);
}

TreeShape open_for_reading(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                           int32_t wait) {
  base_select(call, tid, time, wait);
  require_index(call, index, TreeUse::kRead);
  return mir_tree_get_info(call.task(), index);
}

sts_status rvs_index_lookup(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time, Bytes key,
                            uint32_t comparison, Out<oid_t> oid, int32_t wait) {
  const KeyBound bound =
      search_bound(open_for_reading(call, tid, index, time, wait), key, comparison);
  *oid = mir_tree_lookup(call.task(), index, *bound.key, bound.comparison);
  return *oid != 0 ? sts::OK : sts::rvs::IDXKEYNOTFOUND;
}

sts_status rvs_index_enum_start(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                                Bytes start_key, uint32_t start_comparison, Bytes end_key,
                                uint32_t end_comparison, bool forward, Out<uint32_t> stream,
                                int32_t wait) {
  uint32_t& id = *stream;
  const TreeShape shape = open_for_reading(call, tid, index, time, wait);
  const KeyBound start =
      start_key.empty() ? KeyBound() : search_bound(shape, start_key, start_comparison);
  const KeyBound end = end_key.empty() ? KeyBound() : search_bound(shape, end_key, end_comparison);
  TreeWalk walk(call.task(), index, forward ? start : end, forward ? end : start, forward);
  auto opened = std::make_unique<TreeStream>(kBaseIndexStreamClass, std::move(walk));
  return ReadingStream::add(call, std::move(opened), wait, id);
}

rvs_index_entry_key key_of(const MIR_CURSOR& entry) {
  rvs_index_entry_key key{entry.dsc()};
  store_bytes(key.bytes, 0, entry.key());
  return key;
}

sts_status rvs_index_enum(RPC_CALL_CONTEXT& call, uint32_t stream, Out<rvs_index_entry_key> key,
                          Out<oid_t> oid) {
  TreeWalk& walk = resume_stream<TreeStream>(call, stream, kBaseIndexStreamClass).walk;
  const MIR_CURSOR* entry = walk.next(call.task());
  if (!entry) return sts::rvs::ENDOFSTREAM;
  key.set(key_of(*entry));
  oid.set(entry->value);
  return sts::OK;
}

sts_status rvs_index_enum_many(RPC_CALL_CONTEXT& call, uint32_t stream,
                               OutBuffer<rvs_index_entry_key>& keys, OutBuffer<oid_t>& oids) {
  if (oids.is_null()) return sts::rvs::NULLPTR;
  const auto has_room = [&] { return !oids.full() && (keys.is_null() || !keys.full()); };
  if (!has_room()) return sts::rvs::INVKEYLEN;
  TreeWalk& walk = resume_stream<TreeStream>(call, stream, kBaseIndexStreamClass).walk;
  while (has_room()) {
    const MIR_CURSOR* entry = walk.next(call.task());
    if (!entry) break;
    oids.push_back(entry->value);
    if (!keys.is_null()) keys.push_back(key_of(*entry));
  }
  return oids.empty() ? sts::rvs::ENDOFSTREAM : sts::OK;
}

sts_status rvs_index_entries(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                             Out<uint32_t> count, int32_t wait) {
  open_for_reading(call, tid, index, time, wait);
  return base_tree_entries(call.task(), index, *count, false);
}

sts_status rvs_index_key_dsc(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                             Out<rvs_key_dsc> descriptor, Out<uint32_t> duplicates, int32_t wait) {
  const TreeShape shape = open_for_reading(call, tid, index, time, wait);
  descriptor.set(shape.dsc);
  duplicates.set(shape.duplicates);
  return sts::OK;
}

sts_status rvs_index_stats(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, oid_t locate, ltime time,
                           Out<rvs_index_statistics> statistics, int32_t wait) {
  base_select(call, tid, time, wait);
  const mir_stats tree = mir_tree_stats(call.task(), index, locate);
  const uint32_t kind = mir_tree_is_dict(call.task(), index);
  *statistics = {tree.depth, tree.entries, tree.inner_nodes, tree.leaves, kind, tree.found};
  return sts::OK;
}

sts_status rvs_bag_stats(RPC_CALL_CONTEXT& call, uint32_t, oid_t bag, oid_t locate, uint32_t,
                         Out<rvs_bag_statistics> statistics) {
  base_version_use(call, 0);
  return base_bag_stats(call.task(), bag, locate, *statistics);
}

}  // namespace

sts_status base_index_make(rur_task& task, oid_t& index, const rvs_key_dsc& descriptor,
                           bool duplicates, bool second_values) {
  rvs_key_dsc keys = descriptor;
  if (const sts_status status = rvs_index_key_dsc_classify(keys); failed(status)) return status;
  const TreeOptions options{.duplicates = duplicates, .second_values = second_values};
  index = keys.is_string_key() ? mir_btree_create(task, DictionaryKind::kStringIndex, keys, options)
                               : mir_idx_make(task, keys, options);
  return sts::OK;
}

sts_status base_index_unmake(rur_task& task, oid_t index) { return base_dict_unmake(task, index); }

sts_status base_index_insert(rur_task& task, oid_t index, const rvs_key_dsc& descriptor, Bytes key,
                             oid_t value) {
  if (value == 0) return sts::rvs::NULLOBJID;
  const TreeShape shape = mir_tree_get_info(task, index);
  if (const sts_status status = check_whole_key(shape, descriptor, key); failed(status))
    return status;
  key = stored_index_key(shape.dsc, key);
  const TreeInsert outcome = shape.is_dictionary() ? mir_dict_insert(task, index, key, value)
                                                   : mir_idx_insert(task, index, key, value);
  if (outcome == TreeInsert::kInserted) return sts::OK;
  return outcome == TreeInsert::kEntryExists ? sts::rvs::ENTRYEXISTS : sts::rvs::IDXKEYEXISTS;
}

sts_status base_index_delete(rur_task& task, oid_t index, const rvs_key_dsc& descriptor, Bytes key,
                             oid_t& value) {
  const TreeShape shape = mir_tree_get_info(task, index);
  if (const sts_status status = check_whole_key(shape, descriptor, key); failed(status))
    return status;
  key = stored_index_key(shape.dsc, key);
  if (value == 0) value = mir_tree_lookup(task, index, key, KeyOperator::EQ);
  if (value == 0) return sts::rvs::ENTRYNOTFOUND;
  value = shape.is_dictionary() ? mir_dict_delete(task, index, key, value)
                                : mir_idx_delete(task, index, key, value);
  return value != 0 ? sts::OK : sts::rvs::ENTRYNOTFOUND;
}

sts_status base_tree_entries(rur_task& task, oid_t tree, uint32_t& count, bool stored) {
  count = stored ? mir_tree_entries(task, tree) : mir_tree_count_entries(task, tree);
  return sts::OK;
}

void register_index_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_index_make_ctx, rvs_index_make);
  rpc_register_function(surface, rvs_index_unmake_ctx, rvs_index_unmake);
  rpc_register_function(surface, rvs_index_insert_ctx, rvs_index_insert);
  rpc_register_function(surface, rvs_index_delete_ctx, rvs_index_delete);
  rpc_register_function(surface, rvs_index_lookup_ctx, rvs_index_lookup);
  rpc_register_function(surface, rvs_index_enum_start_ctx, rvs_index_enum_start);
  rpc_register_function(surface, rvs_index_enum_end_ctx, base_stream_end);
  rpc_register_function(surface, rvs_index_enum_ctx, rvs_index_enum);
  rpc_register_function(surface, rvs_index_enum_many_ctx, rvs_index_enum_many);
  rpc_register_function(surface, rvs_index_entries_ctx, rvs_index_entries);
  rpc_register_function(surface, rvs_index_key_dsc_ctx, rvs_index_key_dsc);
  rpc_register_function(surface, rvs_index_stats_ctx, rvs_index_stats);
  rpc_register_function(surface, rvs_bag_stats_ctx, rvs_bag_stats);
}

}  // namespace rv
