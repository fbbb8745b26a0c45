#include "server/services/oos/extents.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "server/objman/environment.h"
#include "server/objman/locks.h"
#include "server/services/base/base_services.h"
#include "server/services/base/reading_stream.h"
#include "server/services/oos/handlers.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/support.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

struct OOS_CLASS_STREAM : ReadingStream {
  static constexpr oid_t kType = kBaseBagStreamClass;

  explicit OOS_CLASS_STREAM(const ExtentReader& reader) : ReadingStream(kType), extent(reader) {}

  ExtentReader extent;
};

bool bag_holds(rur_task& task, oid_t root, oid_t id) {
  MIR_BAG_CURSOR cursor{root, id - 1};
  oid_t next = 0;
  return mir_bag_cursor_read(task, cursor, {&next, 1}) == 1 && next == id;
}

sts_status lock_for_deletion(rur_task& task, oid_t oid) {
  const auto locks = read_for_update(task);
  const sts_status status = oos_check_instance(task, oid);
  if (failed(status)) return status;
  return rur_obj_lock(task, ObjectSpace::kRelationships, oid, LockMode::kWrite);
}

// Whether the cache has read a page since the last time asked, or is still reading ahead what was
// asked for then. While it does neither, what the reader needs is cached, and asking would only
// have the cache's threads look up objects beside it: the requests then only keep up with the
// reader, so that once reads begin they start where it is.
bool cache_reads(rur_task& task, uint64_t& reads_seen) {
  const uint64_t reads = bm_page_reads(task.env.bm);
  return std::exchange(reads_seen, reads) != reads || bm_reading_ahead(task.env.bm);
}

void ask_for(rur_task& task, std::vector<oid_t> ids, ReplacementClass keep) {
  rur_om_prefetch_objects(ObjectSpace::kAttributes, task.env.om, std::move(ids), keep);
}

}  // namespace

sts_status ExtentReader::open(rur_task& task, const OOS_SCHEMA& schema, oid_t class_id,
                              size_t batch, bool asks_for_batches) {
  cursor_ = {};
  batch_.resize(batch);
  oid_t bag = 0;
  sts_status status = oos_class_extent_lookup(task, schema, class_id, bag);
  if (succeeded(status)) status = base_bag_root(task, bag, cursor_.bag);
  ahead_ = cursor_;
  reading_ahead_ = succeeded(status) && bm_prefetching(task.env.bm);
  asks_for_batches_ = asks_for_batches;
  keep_ = ReplacementClass::kObject;
  handed_out_ = asked_for_ = 0;
  reads_seen_ = bm_page_reads(task.env.bm);
  return status;
}

void ExtentReader::read(rur_task& task, OutBuffer<oid_t>& ids) {
  if (!ids.full()) ids.resize(ids.size() + mir_bag_cursor_read(task, cursor_, ids.unfilled()));
}

Ids ExtentReader::next(rur_task& task) {
  const Ids batch = Ids(batch_).first(mir_bag_cursor_read(task, cursor_, batch_));
  handed_out_ += batch.size();
  if (asks_for_batches_) {
    // In steps, as a lead would be asked for.
    if (reading_ahead_ && cache_reads(task, reads_seen_)) {
      for (size_t first = 0; first < batch.size(); first += kReadAheadStep) {
        const Ids step =
            batch.subspan(first, std::min<size_t>(kReadAheadStep, batch.size() - first));
        ask_for(task, {step.begin(), step.end()}, keep_);
      }
    }
  } else if (reading_ahead_ && asked_for_ < handed_out_ + kReadAheadLead) {
    read_ahead(task);
  }
  return batch;
}

// The look-ups of the objects happen on the cache's threads, so that the caller pays only for
// reading the ids twice.
void ExtentReader::read_ahead(rur_task& task) {
  const bool asks = cache_reads(task, reads_seen_);
  const uint64_t until = handed_out_ + (asks ? kReadAheadLead : 0);
  while (reading_ahead_ && asked_for_ < until) {
    std::vector<oid_t> ids(kReadAheadStep);
    ids.resize(mir_bag_cursor_read(task, ahead_, ids));
    asked_for_ += ids.size();
    reading_ahead_ = ids.size() == kReadAheadStep;
    if (asks) ask_for(task, std::move(ids), keep_);
  }
}

uint32_t ExtentReader::estimated_count(rur_task& task) const {
  return cursor_.bag != 0 ? mir_bag_estimate(task, cursor_.bag) : 0;
}

ReadAhead::ReadAhead(rur_task& task, Ids ids)
    : task_(task),
      ids_(ids),
      reading_ahead_(bm_prefetching(task.env.bm)),
      reads_seen_(bm_page_reads(task.env.bm)) {}

void ReadAhead::look(size_t position) {
  next_look_ = position + kReadAheadStep;
  const bool asks = cache_reads(task_, reads_seen_);
  asked_for_ = std::max(asked_for_, std::min(position, ids_.size()));
  const size_t until = std::min(ids_.size(), position + (asks ? kReadAheadLead : 0));
  while (asks && asked_for_ < until) {
    const size_t first = asked_for_;
    asked_for_ = std::min(until, first + kReadAheadStep);
    const Ids step = ids_.subspan(first, asked_for_ - first);
    ask_for(task_, {step.begin(), step.end()}, keep_);
  }
  reading_ahead_ = asked_for_ < ids_.size();
}

std::vector<oid_t> distinct_classes(Ids classes) {
  std::vector<oid_t> distinct;
  for (const oid_t id : classes) {
    if (std::ranges::find(distinct, id) == distinct.end()) distinct.push_back(id);
  }
  return distinct;
}

sts_status oos_bag_remove_many(rur_task& task, oid_t bag, MutableIds ids) {
  std::ranges::sort(ids);
  for (const oid_t oid : ids) {
    if (const sts_status status = lock_for_deletion(task, oid); failed(status)) return status;
  }
  // A removal changes only the leaves that hold the ids; the bag object, which names the root, is
  // read as an insertion reads it, and only dropping the class writes it. The leaves are locked for
  // writing as soon as they are looked at, so that two removers from one leaf wait for each other
  // rather than both reading it and then each waiting for the other to leave.
  oid_t root = 0;
  if (const sts_status status = base_bag_root(task, bag, root); failed(status)) return status;
  const auto for_update = read_for_update(task);
  if (std::ranges::adjacent_find(ids) != ids.end() ||
      !std::ranges::all_of(ids, [&](oid_t oid) { return bag_holds(task, root, oid); })) {
    return sts::rvs::OBJNOTINBAG;
  }

  for (const oid_t oid : ids) {
    raise_on_failure(objval_purge_owned(task, mob_relref_make(oid)));
    raise_on_failure(objval_delete(task, ObjectSpace::kAttributes, oid));
    raise_on_failure(objval_delete(task, ObjectSpace::kRelationships, oid));
  }
  return mir_bag_remove_many(task, root, ids) ? sts::OK : sts::rvs::OBJNOTINBAG;
}

sts_status rvs_mob_class_struct_make(RPC_CALL_CONTEXT& call, tid_t tid, oid_t class_id,
                                     int32_t wait) {
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  const OOS_SCHEMA schema = oos_schema(call);
  oid_t bag = kBaseNewBagId;
  if (const sts_status status = base_bag_make(task, bag, 0); failed(status)) return status;
  if (const sts_status status = rur_dict_bind_id(task, schema.class_instances, class_id, bag);
      failed(status)) {
    base_bag_unmake(task, bag);
    return status;
  }
  repl_record_operation(task, ReplOperation::kClassMake, class_id);
  return sts::OK;
}

sts_status rvs_mob_class_struct_unmake(RPC_CALL_CONTEXT& call, tid_t tid, oid_t class_id,
                                       int32_t wait) {
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  oid_t bag = 0;
  sts_status status = rur_dict_unbind_id(task, oos_schema(call).class_instances, class_id, bag);
  if (status == sts::rvs::KEYNOTFOUND) return sts::rvs::NOSUCHCLASS;
  if (succeeded(status)) status = base_bag_unmake(task, bag);
  if (succeeded(status)) repl_record_operation(task, ReplOperation::kClassUnmake, class_id);
  return status;
}

sts_status rvs_mob_class_instances(RPC_CALL_CONTEXT& call, tid_t tid, oid_t class_id, ltime time,
                                   Out<uint32_t> count, bool estimate, int32_t wait) {
  base_select(call, tid, time, wait);
  if (class_id == 0) return sts::rvs::NULLOBJID;
  if (!count) return sts::rvs::NULLPTR;
  // An estimate is for planning: it neither waits for writers nor holds them up.
  std::optional<rur_unlocked_reads> unlocked;
  if (estimate) unlocked.emplace(call.task());
  oid_t bag = 0;
  const sts_status status = oos_class_extent_lookup(call.task(), oos_schema(call), class_id, bag);
  return succeeded(status) ? base_bag_count(call.task(), bag, *count, estimate) : status;
}

sts_status rvs_mob_class_enum_start(RPC_CALL_CONTEXT& call, tid_t tid, oid_t class_id,
                                    Out<uint32_t> stream, ltime time, OutBuffer<oid_t>& ids,
                                    int32_t wait) {
  if (class_id == 0) return sts::rvs::NULLOBJID;
  if (!stream || ids.is_null()) return sts::rvs::NULLPTR;
  *stream = kNoStream;
  base_select(call, tid, time, wait);
  ExtentReader extent;
  if (const sts_status status = extent.open(call.task(), oos_schema(call), class_id);
      failed(status)) {
    return status;
  }
  ids.resize(0);
  extent.read(call.task(), ids);
  if (!ids.full()) return sts::rvs::ENDOFSTREAM;
  return ReadingStream::add(call, std::make_unique<OOS_CLASS_STREAM>(extent), wait, *stream);
}

sts_status rvs_mob_class_enum_many(RPC_CALL_CONTEXT& call, uint32_t stream_id,
                                   OutBuffer<oid_t>& ids) {
  if (ids.is_null()) return sts::rvs::NULLPTR;
  OOS_CLASS_STREAM* stream = nullptr;
  if (const sts_status status = ReadingStream::resume(call, stream_id, stream); failed(status)) {
    return status;
  }
  ids.resize(0);
  stream->extent.read(call.task(), ids);
  return ids.empty() ? sts::rvs::ENDOFSTREAM : sts::OK;
}

}  // namespace rv
