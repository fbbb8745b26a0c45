// Dictionaries: keys of up to 256 bytes, each bound to one object id.

#include <algorithm>

#include "server/objman/classes.h"
#include "server/objman/object_access.h"
#include "server/services/base/handlers.h"
#include "server/store/trees/system_dictionary.h"

namespace rv {
namespace {

constexpr char kDefaultArityName[] = "__RvsBaseDefaultArity__";
constexpr uint32_t kMinArity = 7;

// The dictionary that a call names, checked; 0 is the root.
oid_t named_dictionary(const RPC_CALL_CONTEXT& call, oid_t dictionary, TreeUse use) {
  if (dictionary == 0) dictionary = base_root_dictionary(call);
  require_dictionary(call, dictionary, use);
  return dictionary;
}

bool is_key(Bytes key) { return !key.empty() && key.size() <= kMaxKeyLength; }

sts_status rvs_dict_make(RPC_CALL_CONTEXT& call, tid_t tid, Out<oid_t> dictionary,
                         uint32_t key_length) {
  oid_t& made = *dictionary;
  base_tran_attach(call, tid, kWaitForever);
  return base_dict_make(call.task(), made, nullptr, false, key_length);
}

// Nodes always fill a page.
sts_status rvs_dict_make_with_node_size(RPC_CALL_CONTEXT& call, tid_t tid, Out<oid_t> dictionary,
                                        uint32_t node_size) {
  return node_size > kMaxKeyLength ? sts::rvs::INVKEYLEN : rvs_dict_make(call, tid, dictionary, 0);
}

sts_status rvs_dict_unmake(RPC_CALL_CONTEXT& call, tid_t tid, oid_t dictionary, int32_t wait) {
  // Without its root dictionary a database could not be opened again.
  if (dictionary == 0 || dictionary == base_root_dictionary(call)) return sts::rvs::INVDICT;
  base_tran_attach(call, tid, wait);
  require_dictionary(call, dictionary, TreeUse::kChange);
  return base_dict_unmake(call.task(), dictionary);
}

sts_status rvs_dict_bind(RPC_CALL_CONTEXT& call, tid_t tid, oid_t dictionary, oid_t oid, Bytes key,
                         int32_t wait) {
  base_tran_attach(call, tid, wait);
  dictionary = named_dictionary(call, dictionary, TreeUse::kChange);
  return is_key(key) ? base_dict_bind(call.task(), dictionary, oid, key) : sts::rvs::INVKEYLEN;
}

sts_status rvs_dict_unbind(RPC_CALL_CONTEXT& call, tid_t tid, oid_t dictionary, Bytes key,
                           Out<oid_t> oid, int32_t wait) {
  base_tran_attach(call, tid, wait);
  oid_t value = 0;
  const sts_status status = base_dict_unbind(
      call.task(), named_dictionary(call, dictionary, TreeUse::kChange), key, value);
  oid.set(value);
  return status;
}

sts_status rvs_dict_eval(RPC_CALL_CONTEXT& call, tid_t tid, oid_t dictionary, ltime time, Bytes key,
                         Out<oid_t> oid, int32_t wait) {
  if (dictionary == 0 && base_root_dictionary(call) == 0) return sts::rvs::KEYNOTFOUND;
  base_select(call, tid, time, wait);
  return base_dict_eval(call.task(), named_dictionary(call, dictionary, TreeUse::kRead), key, *oid);
}

uint32_t longest_key(rur_task& task, oid_t dictionary) {
  const uint32_t length = mir_dict_get_info(task, dictionary).dsc.key_length;
  return length == 0 ? kMaxKeyLength : length;
}

// The handler of a call that asks for one figure of a dictionary.
template <uint32_t (*kFigure)(rur_task&, oid_t)>
sts_status report(RPC_CALL_CONTEXT& call, tid_t tid, oid_t dictionary, ltime time,
                  Out<uint32_t> figure, int32_t wait) {
  base_select(call, tid, time, wait);
  *figure = kFigure(call.task(), named_dictionary(call, dictionary, TreeUse::kRead));
  return sts::OK;
}

uint32_t base_default_arity_read(rur_task& task) {
  const rur_stable_view view(task);
  const oid_t object = sm_system_dict_lookup(task, kRootDictionary, kDefaultArityName);
  if (object == 0) return 0;
  return load<uint32_t>(
      ReadPin(task, rur_obj_pin_read(task, ObjectSpace::kGeneral, object)).data());
}

sts_status rvs_dict_set_default_arity(RPC_CALL_CONTEXT& call, uint32_t arity,
                                      Out<uint32_t> previous) {
  rur_task& task = call.task();
  previous.set(base_default_arity_read(task));
  if (arity < kMinArity) return sts::OK;
  InternalTransaction transaction(task, 0);
  if (const oid_t object = sm_system_dict_lookup(task, kRootDictionary, kDefaultArityName)) {
    rur_obj_write(task, ObjectSpace::kGeneral, kBaseDictArityClass, object, bytes_of(arity));
  } else {
    sm_system_dict_bind(
        task, kRootDictionary, kDefaultArityName,
        rur_obj_create(task, ObjectSpace::kGeneral, kBaseDictArityClass, bytes_of(arity)));
  }
  transaction.commit();
  return sts::OK;
}

sts_status rvs_dict_enum_start(RPC_CALL_CONTEXT& call, tid_t tid, oid_t dictionary, ltime time,
                               Out<uint32_t> stream, int32_t wait) {
  uint32_t& id = *stream;
  base_select(call, tid, time, wait);
  TreeWalk walk(call.task(), named_dictionary(call, dictionary, TreeUse::kRead), {}, {}, true);
  if (walk.ended()) return sts::rvs::KEYNOTFOUND;
  auto opened = std::make_unique<TreeStream>(kBaseDictStreamClass, std::move(walk));
  return ReadingStream::add(call, std::move(opened), wait, id);
}

sts_status rvs_dict_enum_many(RPC_CALL_CONTEXT& call, uint32_t stream, OutBuffer<uint8_t>& keys,
                              Out<uint32_t> key_size, OutBuffer<oid_t>& values) {
  TreeWalk& walk = resume_stream<TreeStream>(call, stream, kBaseDictStreamClass).walk;
  if (walk.ended()) return sts::rvs::ENDOFSTREAM;
  size_t wanted = values.is_null() ? 1 : values.capacity();
  if (!keys.is_null()) {
    const size_t fitting = keys.capacity() / kMaxKeyLength;
    if (fitting == 0) return sts::rvs::KEYTOOBIG;
    wanted = values.is_null() ? fitting : std::min(wanted, fitting);
  }
  for (size_t count = 0; count < wanted; ++count) {
    const MIR_CURSOR* entry = walk.next(call.task());
    if (!entry) return count == 0 ? sts::rvs::ENDOFSTREAM : sts::OK;
    key_size.set(kMaxKeyLength);
    if (!values.is_null()) values.push_back(entry->value);
    if (keys.is_null()) continue;
    store_bytes(keys.unfilled(), 0, entry->key());
    keys.resize(keys.size() + kMaxKeyLength);
  }
  return sts::OK;
}

sts_status rvs_dict_enum(RPC_CALL_CONTEXT& call, uint32_t stream, OutBuffer<uint8_t>& key,
                         Out<uint32_t> key_size, Out<oid_t> value) {
  oid_t found = 0;
  OutBuffer<oid_t> one(&found, 1);
  const sts_status status = rvs_dict_enum_many(call, stream, key, key_size, one);
  value.set(found);
  return status;
}

}  // namespace

sts_status base_dict_make(rur_task& task, oid_t& dictionary, const rvs_key_dsc* descriptor,
                          bool unique, uint32_t key_length) {
  if (key_length > kMaxKeyLength) return sts::rvs::INVKEYLEN;
  const auto length = static_cast<uint16_t>(key_length == 0 ? kMaxKeyLength : key_length);
  rvs_key_dsc keys = descriptor ? *descriptor : mir_dict_key_dsc(length, length);
  if (const sts_status status = rvs_index_key_dsc_classify(keys); failed(status)) return status;
  dictionary = mir_btree_create(task, DictionaryKind::kBase, keys,
                                {.second_values = unique, .unique_entry_point = unique});
  return sts::OK;
}

sts_status base_dict_unmake(rur_task& task, oid_t dictionary) {
  if (has_stream_on_tree(task, dictionary)) return sts::rvs::STREAMOPENED;
  mir_btree_destroy(task, dictionary);
  return sts::OK;
}

sts_status base_dict_bind(rur_task& task, oid_t dictionary, oid_t value, Bytes key) {
  if (value == 0) return sts::rvs::NULLOBJID;
  if (key.size() > kMaxKeyLength) return sts::rvs::INVKEYLEN;
  const bool inserted = mir_dict_insert(task, dictionary, key, value) == TreeInsert::kInserted;
  return inserted ? sts::OK : sts::rvs::KEYEXISTS;
}

sts_status base_dict_unbind(rur_task& task, oid_t dictionary, Bytes key, oid_t& value) {
  if (const sts_status status = base_dict_eval(task, dictionary, key, value); failed(status))
    return status;
  value = mir_dict_delete(task, dictionary, key, value);
  return value != 0 ? sts::OK : sts::rvs::KEYNOTFOUND;
}

sts_status base_dict_eval(rur_task& task, oid_t dictionary, Bytes key, oid_t& value) {
  if (key.size() > kMaxKeyLength) return sts::rvs::INVKEYLEN;
  value = mir_dict_lookup(task, dictionary, key, KeyOperator::EQ);
  return value != 0 ? sts::OK : sts::rvs::KEYNOTFOUND;
}

sts_status base_dict_eval_nolock(rur_task& task, oid_t dictionary, Bytes key, oid_t& value) {
  // The end of the call clears the mode, should the look-up raise.
  const bool for_update = std::exchange(task.update_lock_mode, false);
  const sts_status status = base_dict_eval(task, dictionary, key, value);
  task.update_lock_mode = for_update;
  return status;
}

sts_status adm_system_tag_bind(rur_task& task, std::string_view tag) {
  sm_system_dict_bind(task, kRootDictionary, tag, 1);
  return sts::OK;
}

void register_dictionary_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_dict_make_ctx, rvs_dict_make);
  rpc_register_function(surface, rvs_dict_unmake_ctx, rvs_dict_unmake);
  rpc_register_function(surface, rvs_dict_bind_ctx, rvs_dict_bind);
  rpc_register_function(surface, rvs_dict_unbind_ctx, rvs_dict_unbind);
  rpc_register_function(surface, rvs_dict_eval_ctx, rvs_dict_eval);
  rpc_register_function(surface, rvs_dict_entries_ctx, report<mir_tree_count_entries>);
  rpc_register_function(surface, rvs_dict_max_keylen_ctx, report<longest_key>);
  rpc_register_function(surface, rvs_dict_arity_ctx, report<mir_dict_get_arity>);
  rpc_register_function(surface, rvs_dict_depth_ctx, report<mir_dict_get_depth>);
  rpc_register_function(surface, rvs_dict_make_with_node_size_ctx, rvs_dict_make_with_node_size);
  rpc_register_function(surface, rvs_dict_set_default_arity_ctx, rvs_dict_set_default_arity);
  rpc_register_function(surface, rvs_dict_enum_start_ctx, rvs_dict_enum_start);
  rpc_register_function(surface, rvs_dict_enum_end_ctx, base_stream_end);
  rpc_register_function(surface, rvs_dict_enum_ctx, rvs_dict_enum);
  rpc_register_function(surface, rvs_dict_enum_many_ctx, rvs_dict_enum_many);
}

}  // namespace rv
