/*
 * Serves the index calls: making and dropping an index, changing entries in batches, and searching
 * by key or by range. Each call checks its arguments, enters a transaction or a read version, and
 * turns the client's index id into the id of a tree, on which the work is done. Changes are
 * recorded for replication as the last step, once they have succeeded. A range search lives on
 * between calls as a stream that owns its scan, while a search for one key builds a scan that ends
 * with the call.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include "server/objman/locks.h"
#include "server/services/base/base_services.h"
#include "server/services/base/reading_stream.h"
#include "server/services/oos/extents.h"
#include "server/services/oos/handlers.h"
#include "server/services/oos/index_build.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/support.h"
#include "server/store/trees/tree.h"

namespace rv {
namespace {

// What a scan needs to know of an index: the tree behind the client's id, and how that tree's keys
// are described.
struct IndexTree {
  oid_t id = 0;
  rvs_key_dsc dsc;  // the tree's own, which holds where a client's differs
};

// Fills in `dsc` only when the id was found, so on failure `tree` must not be used for a scan.
sts_status find_index(RPC_CALL_CONTEXT& call, oid_t index, IndexTree& tree) {
  const sts_status status = oos_index_lookup_tree(call.task(), oos_schema(call), index, tree.id);
  if (succeeded(status)) tree.dsc = mir_tree_get_info(call.task(), tree.id).dsc;
  return status;
}

// Adds the instances class by class and stops at the first failure, leaving a partly filled tree
// for the caller to drop.
sts_status fill_index(rur_task& task, const OOS_SCHEMA& schema, oid_t tree,
                      const IndexCriteria& criteria, Ids classes, Out<oid_t> failing_object) {
  const CurrentVersionRead version(task);
  IndexFill fill(task, tree, criteria);
  // A class listed twice would have its instances added twice: {7, 9, 7} has to be read as 7 and
  // 9.
  for (const oid_t class_id : distinct_classes(classes)) {
    const sts_status status = for_each_instance(task, schema, class_id, [&](oid_t oid) {
      const sts_status inserted = fill.add(oid, class_id);
      // The object noted is the one being added, which is the second to have the key; the first is
      // in the index already.
      if (inserted == sts::rvs::IDXKEYEXISTS) failing_object.set(oid);
      return inserted;
    });
    if (failed(status)) return status;
  }
  // Reached only when every instance was accepted; a failure above returns without it.
  fill.finish();
  return sts::OK;
}

// What the two batch calls check, after which the call is in its transaction.
sts_status begin_batch(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, const rvs_key_dsc* key_dsc,
                       Bytes keys, Ids objects, int32_t wait, oid_t& tree) {
  // The arguments are checked before the transaction is attached, so a refused batch never gets
  // that far. The null checks cover `key_dsc` for the callers too, which dereference it after the
  // batch is done.
  if (index == 0) return sts::rvs::NULLOBJID;
  if (!key_dsc || keys.data() == nullptr || objects.data() == nullptr) return sts::rvs::NULLPTR;
  if (objects.empty()) return sts::rvs::INVNUMIDS;
  // One null id anywhere in the list refuses the whole batch, before an entry is touched.
  if (std::ranges::find(objects, oid_t{0}) != objects.end()) return sts::rvs::NULLOBJID;
  base_tran_attach(call, tid, wait);
  return oos_index_lookup_tree(call.task(), oos_schema(call), index, tree);
}

// A range search that outlives the call that opened it. It is found again by its stream id, and
// its scan keeps the position between calls.
struct OOS_INDEX_STREAM : ReadingStream {
  static constexpr oid_t kType = kOosIndexStreamClass;

  OOS_INDEX_STREAM(const IndexTree& tree, const IndexBound& lower, const IndexBound& upper,
                   bool forward, Ids class_filter, bool update)
      : ReadingStream(kType),
        classes(class_filter.begin(), class_filter.end()),
        scan(tree.id, tree.dsc, lower, upper, forward, classes),
        for_update(update) {}

  // The stream's own copy, since the filter it is built from is a view of the opening call's
  // arguments. It has to be declared before `scan`: members are initialised in the order of
  // declaration, and `scan` is constructed from it.
  const std::vector<oid_t> classes;
  IndexScan scan;
  const bool for_update;
};

// Looks through the task's streams of all kinds; the cast gives null for those that are not index
// streams, which are passed over.
bool has_stream_on(rur_task& task, oid_t tree) {
  return std::ranges::any_of(task.streams, [&](const auto& stream) {
    const auto* index_stream = dynamic_cast<const OOS_INDEX_STREAM*>(stream.get());
    return index_stream && index_stream->scan.tree() == tree;
  });
}

// What every search checks, after which the call reads in its transaction or version.
sts_status begin_search(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                        const rvs_key_dsc* key_dsc, size_t key_length, Ids classes, int32_t wait,
                        IndexTree& tree) {
  // These checks come before the call enters its transaction or version, so a bad argument costs
  // no more than the check.
  if (index == 0) return sts::rvs::NULLOBJID;
  if (!key_dsc) return sts::rvs::NULLPTR;
  if (const sts_status status = check_class_filter(classes); failed(status)) return status;
  // The limit is the smaller of the client's own key length and the general maximum. With a
  // descriptor of 8 bytes, a key of 8 or fewer passes and one of 9 is refused. A range search
  // passes the longer of its two bounds, which covers both.
  if (key_length > std::min<size_t>(key_dsc->key_length, kMaxKeyLength)) return sts::rvs::INVKEYLEN;
  base_select(call, tid, time, wait);
  return find_index(call, index, tree);
}

// For the first step of a scan only: an end met there means that nothing matched, which is
// reported as a key not found. Later steps call the scan directly, so that their end stays an end
// of stream.
sts_status first_match(rur_task& task, IndexScan& scan) {
  const sts_status status = scan.next(task);
  return status == sts::rvs::ENDOFSTREAM ? sts::rvs::IDXKEYNOTFOUND : status;
}

// A read for update locks each object it finds for writing, as a writing statement's scan does: the
// index itself holds only the key that it was asked for.
sts_status lock_found(rur_task& task, const IndexScan& scan, bool for_update) {
  if (!for_update || !task.takes_locks()) return sts::OK;
  return rur_status_map(rur_obj_lock_write(task, ObjectSpace::kAttributes, scan.oid()), true);
}

// The next entry in range, locked as the read asks.
sts_status next_match(rur_task& task, IndexScan& scan, bool for_update) {
  const sts_status status = scan.next(task);
  return failed(status) ? status : lock_found(task, scan, for_update);
}

// A search for one key is a range whose two ends are that key, both included. In an index with
// duplicates it therefore runs over all entries of the key.
IndexScan equal_to(const IndexTree& tree, Bytes key, Ids classes) {
  const IndexBound bound = IndexBound::including(key);
  return {tree.id, tree.dsc, bound, bound, true, classes};
}

}  // namespace

// The caller's `tree` is set only on success. Until then the new tree is known here alone, so a
// failed fill has to drop it here, and the fill's status is what is returned.
sts_status oos_index_build(rur_task& task, const OOS_SCHEMA& schema, const IndexCriteria& criteria,
                           bool unique, Ids classes, oid_t& tree, Out<oid_t> failing_object) {
  oid_t made = 0;
  // The tree is told whether duplicates are allowed, the opposite of `unique`.
  sts_status status = base_index_make(task, made, criteria.dsc, !unique, true);
  if (failed(status)) return status;
  status = fill_index(task, schema, made, criteria, classes, failing_object);
  if (succeeded(status)) {
    tree = made;
  } else {
    base_index_unmake(task, made);
  }
  return status;
}

// Builds the tree first and binds the client's id to it afterwards, so the id never leads to a
// half-filled index.
sts_status rvs_mob_index_struct_make(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index,
                                     const rvs_key_dsc* key_dsc, bool unique, Ids classes,
                                     IndexAttributes attributes, int32_t wait,
                                     Out<oid_t> failing_object) {
  if (!key_dsc) return sts::rvs::NULLPTR;
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  const OOS_SCHEMA schema = oos_schema(call);
  IndexCriteria criteria;
  oid_t tree = 0;
  sts_status status = criteria.init(*key_dsc, attributes, schema.default_value);
  if (succeeded(status)) {
    status = oos_index_build(task, schema, criteria, unique, classes, tree, failing_object);
  }
  // No tree is left at this point: either the criteria were refused before one was made, or the
  // build dropped its own.
  if (failed(status)) return status;
  status = rur_dict_bind_id(task, schema.indexes, index, tree);
  if (failed(status)) {
    // The tree is complete but no id leads to it, so it would be out of reach if it stayed.
    base_index_unmake(task, tree);
    return status;
  }
  repl_record_operation(task, ReplOperation::kIndexMake, index, *key_dsc, unique, classes,
                        attributes);
  return sts::OK;
}

sts_status rvs_mob_index_struct_unmake(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index,
                                       int32_t wait) {
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  const OOS_SCHEMA schema = oos_schema(call);
  oid_t tree = 0;
  sts_status status = oos_index_lookup_tree(task, schema, index, tree);
  if (failed(status)) return status;
  // An open stream has a scan on this very tree, which would go on reading it after it was gone.
  if (has_stream_on(task, tree)) return sts::rvs::STREAMOPENED;
  status = base_index_unmake(task, tree);
  // Each step runs only if the one before succeeded, so the operation is recorded only when both
  // the tree and its id are gone.
  if (succeeded(status)) status = rur_dict_unbind_id(task, schema.indexes, index, tree);
  if (succeeded(status)) repl_record_operation(task, ReplOperation::kIndexUnmake, index);
  return status;
}

sts_status rvs_mob_index_entries(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                                 Out<uint32_t> count, bool stored, int32_t wait) {
  base_select(call, tid, time, wait);
  if (index == 0) return sts::rvs::NULLOBJID;
  if (!count) return sts::rvs::NULLPTR;
  // A stored count is an estimate: it neither waits for writers nor holds them up.
  std::optional<rur_unlocked_reads> unlocked;
  // Stays in force until the call returns, and is set up before the lookup so that the lookup is
  // covered as well as the count. Without `stored` the optional stays empty and reads are made as
  // usual.
  if (stored) unlocked.emplace(call.task());
  oid_t tree = 0;
  const sts_status status = oos_index_lookup_tree(call.task(), oos_schema(call), index, tree);
  return succeeded(status) ? base_tree_entries(call.task(), tree, *count, stored) : status;
}

sts_status rvs_mob_index_insert_many(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index,
                                     const rvs_key_dsc* key_dsc, Bytes keys, Ids objects,
                                     Ids classes, int32_t wait, uint32_t duplicates_override,
                                     Out<oid_t> failing_object, Out<uint32_t> done) {
  // `classes` runs parallel to `objects`, one class for each, hence the equal sizes.
  if (classes.data() == nullptr) return sts::rvs::NULLPTR;
  if (classes.size() != objects.size()) return sts::rvs::INVNUMIDS;
  oid_t tree = 0;
  sts_status status = begin_batch(call, tid, index, key_dsc, keys, objects, wait, tree);
  if (failed(status)) return status;

  rur_task& task = call.task();
  oid_t refused = 0;
  status = rur_keys_insert(task, tree, keys, objects, classes, duplicates_override != 0, refused,
                           done.get());
  // Passed on before the status is looked at, because the refused object matters precisely when
  // the insert fails. It is 0 if none was named.
  failing_object.set(refused);
  if (failed(status)) return status;
  repl_record_operation(task, ReplOperation::kIndexInsert, index, duplicates_override, *key_dsc,
                        ReplKeyBlock{keys}, objects, classes);
  return sts::OK;
}

sts_status rvs_mob_index_delete_many(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index,
                                     const rvs_key_dsc* key_dsc, Bytes keys, Ids objects,
                                     int32_t wait, uint32_t duplicates_override,
                                     Out<uint32_t> done) {
  oid_t tree = 0;
  sts_status status = begin_batch(call, tid, index, key_dsc, keys, objects, wait, tree);
  if (failed(status)) return status;

  rur_task& task = call.task();
  status = rur_keys_delete(task, tree, keys, objects, duplicates_override != 0, done.get());
  // A batch that fails is not recorded for replication, though `done` has been handed to the
  // delete by then.
  if (failed(status)) return status;
  repl_record_operation(task, ReplOperation::kIndexDelete, index, duplicates_override, *key_dsc,
                        ReplKeyBlock{keys}, objects);
  return sts::OK;
}

// Opens a stream only if the range has an entry. An empty range is reported here as a key not
// found, and the stream is dropped with the call.
sts_status rvs_mob_index_enum_start(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index,
                                    Out<uint32_t> stream_id, ltime time, const rvs_key_dsc* key_dsc,
                                    Bytes lower_key, const KeyOperators* lower_operators,
                                    Bytes upper_key, const KeyOperators* upper_operators,
                                    bool forward, bool for_update, Ids classes, int32_t wait) {
  if (!stream_id) return sts::rvs::NULLPTR;
  *stream_id = 0;
  IndexTree tree;
  sts_status status =
      begin_search(call, tid, index, time, key_dsc, std::max(lower_key.size(), upper_key.size()),
                   classes, wait, tree);
  if (failed(status)) return status;

  // A bound given without operators gets `kNone`.
  const IndexBound lower{lower_key, lower_operators ? *lower_operators : IndexBound::kNone};
  const IndexBound upper{upper_key, upper_operators ? *upper_operators : IndexBound::kNone};
  auto stream =
      std::make_unique<OOS_INDEX_STREAM>(tree, lower, upper, forward, classes, for_update);
  const auto locks = read_for_update(call.task(), for_update);
  // Only a test for a match: the object found is not locked here. Locking is left to the calls
  // that hand entries out.
  status = first_match(call.task(), stream->scan);
  if (failed(status)) return status;
  // The transaction may change the index before it reads the first entry.
  stream->scan.rewind();
  // The stream changes hands here; `stream` is empty afterwards.
  return ReadingStream::add(call, std::move(stream), wait, *stream_id);
}

// Fills the buffers from where the last call stopped. With five entries and room for three, the
// first call returns three and OK, the second returns the end of the stream with a count of two.
// If the buffers fill exactly at the last entry, the end is reported by the next call, with a
// count of 0.
sts_status rvs_mob_index_enum_many(RPC_CALL_CONTEXT& call, uint32_t stream_id,
                                   OutBuffer<uint8_t>& keys, OutBuffer<oid_t>& ids,
                                   Out<uint32_t> count) {
  if (!count) return sts::rvs::NULLPTR;
  OOS_INDEX_STREAM* stream = nullptr;
  if (const sts_status status = ReadingStream::resume(call, stream_id, stream); failed(status)) {
    return status;
  }
  const auto locks = read_for_update(call.task(), stream->for_update);
  IndexScan& scan = stream->scan;
  const size_t key_size = scan.dsc().key_length;
  keys.resize(0);
  ids.resize(0);
  *count = 0;
  // Each buffer given must have room for one more entry, so the smaller decides: with keys of 8
  // bytes, 30 bytes hold three. A null buffer sets no limit, and with both null the loop counts
  // the entries up to the end of the range.
  while ((keys.is_null() || keys.unfilled().size() >= key_size) && (ids.is_null() || !ids.full())) {
    // The end of the range comes back as a failure, so it leaves the loop here with `count`
    // already up to date.
    const sts_status status = next_match(call.task(), scan, stream->for_update);
    if (failed(status)) return status;
    if (!keys.is_null()) {
      const MutableBytes slot = keys.unfilled().first(key_size);
      // Slots have a fixed width so that the client can step through them. A key of 5 bytes in a
      // slot of 8 is followed by three zero bytes, not by what the buffer held before.
      std::ranges::fill(slot, 0);
      store_bytes(slot, 0, scan.key());
      keys.resize(keys.size() + key_size);
    }
    if (!ids.is_null()) ids.push_back(scan.oid());
    ++*count;
  }
  return sts::OK;
}

// Returns the first entry of the key. `oid` is set only once the object is locked as asked, so an
// object that could not be locked is not handed out.
sts_status rvs_mob_index_lookup(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                                const rvs_key_dsc* key_dsc, Bytes key, bool for_update, Ids classes,
                                Out<oid_t> oid, int32_t wait) {
  if (!oid) return sts::rvs::NULLPTR;
  IndexTree tree;
  sts_status status =
      begin_search(call, tid, index, time, key_dsc, key.size(), classes, wait, tree);
  if (failed(status)) return status;
  const auto locks = read_for_update(call.task(), for_update);
  IndexScan scan = equal_to(tree, key, classes);
  status = first_match(call.task(), scan);
  if (succeeded(status)) status = lock_found(call.task(), scan, for_update);
  if (succeeded(status)) *oid = scan.oid();
  return status;
}

// Counts by walking the entries of one key. A key without entries gives a key not found, not a
// plain count of 0.
sts_status rvs_mob_index_enum_count(RPC_CALL_CONTEXT& call, tid_t tid, oid_t index, ltime time,
                                    const rvs_key_dsc* key_dsc, Bytes key, bool for_update,
                                    Ids classes, Out<uint32_t> count, int32_t wait) {
  if (!count) return sts::rvs::NULLPTR;
  IndexTree tree;
  sts_status status =
      begin_search(call, tid, index, time, key_dsc, key.size(), classes, wait, tree);
  if (failed(status)) return status;
  const auto locks = read_for_update(call.task(), for_update);
  IndexScan scan = equal_to(tree, key, classes);
  *count = 0;
  for (status = first_match(call.task(), scan); succeeded(status);
       status = scan.next(call.task())) {
    // An object is locked before it is counted, so a failed lock ends the call with the count of
    // those before it.
    if (status = lock_found(call.task(), scan, for_update); failed(status)) return status;
    ++*count;
  }
  // The normal way out: after three matches the fourth step meets the end, and the call returns OK
  // with a count of 3. Other failures, a missing key among them, pass through.
  return status == sts::rvs::ENDOFSTREAM ? sts::OK : status;
}

}  // namespace rv
