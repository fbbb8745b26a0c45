// The server's end of a write stream: what each record does to the database.

#include <algorithm>
#include <vector>

#include "rpc/connection.h"
#include "rpc/records/write_stream_parser.h"
#include "server/services/base/base_services.h"
#include "server/services/oos/extents.h"
#include "server/services/oos/handlers.h"
#include "server/services/oos/object_writes.h"
#include "server/services/oos/surface.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/support.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// Ids are applied in batches of about one message, and of no fewer than this.
constexpr uint32_t kMinBatchIds = 256;

// The inner min keeps the unsigned subtraction from wrapping: a message no larger than the
// overhead gives 0 ids, and the outer max then raises that to 256.
uint32_t batch_ids(uint32_t message_size) {
  return std::max(kMinBatchIds,
                  (message_size - std::min(message_size, kRpcMessageOverhead)) / kWordSize);
}

// Its state outlasts a single chunk, as the stream owns it. begin_record has to come first: it
// sets the kind and id, and the extent or dictionary, that the later calls work on without
// checking them again.
class RecordApplier : public WriteStreamSink {
 public:
  explicit RecordApplier(RPC_CALL_CONTEXT& call) : call_(call), task_(call.task()) {}

  // The record's id, or the object that a failing operation names.
  oid_t error_object() const { return error_object_; }

  // Resets the failing object to the record's own id; a later call that fails on a particular
  // successor or member overwrites it through failed_id.
  sts_status begin_record(RecordKind kind, oid_t id) override {
    kind_ = kind;
    id_ = error_object_ = id;
    switch (kind) {
      case RecordKind::kCreate: {
        // A client may create only under an id already given out: with a last id of 500, 501 is
        // refused with INVOBJID. A replica skips this limit.
        const bool handed_out = id <= task_.env.ids.last_oid(ObjectSpace::kAttributes);
        return handed_out || task_.env.replication.replica ? sts::OK : sts::rvs::INVOBJID;
      }
      case RecordKind::kClass:
        return oos_class_extent_lookup(task_, oos_schema(call_), id, extent_);
      case RecordKind::kEntryPoint:
        return ep_att_lookup(task_, oos_schema(call_), id, dictionary_);
      // The instance check waits for begin_update, since the operation decides which object space
      // is looked at.
      case RecordKind::kUpdate:
        break;
    }
    return sts::OK;
  }

  // Relies on the order of the WriteOp enumerators: those up to kBothParts are checked as objects,
  // those after it as relationship parts. The result of read_for_update is held in a named local
  // so that it lives until the check has returned.
  sts_status begin_update(WriteOp op) override {
    const auto locks = read_for_update(task_, op != WriteOp::kRelationshipPart);
    if (op <= WriteOp::kBothParts) return oos_check_instance(task_, id_);
    return oos_check_instance(task_, ObjectSpace::kRelationships, id_, nullptr, kOosRelPartClass);
  }

  sts_status create_object(Bytes attribute_part, Bytes relationship_part) override {
    sts_status status =
        rur_obj_make_value(task_, ObjectSpace::kAttributes, kOosMobClass, id_, attribute_part);
    if (failed(status)) return status;
    // The class id is the first word of the attribute part. It goes into the creation record and
    // decides whether the new object belongs to the schema.
    const oid_t class_id = load<oid_t>(attribute_part);
    repl_record(task_, ReplRecordType::kObjectCreated, id_, class_id);
    status = rur_obj_make_value(task_, ObjectSpace::kRelationships, kOosRelPartClass, id_,
                                relationship_part);
    if (succeeded(status)) note_replicated_schema_change(class_id);
    return status;
  }

  sts_status replace_sections(Bytes attributes, Bytes relationships) override {
    const sts_status status = oos_replace_sections(task_, id_, attributes, relationships);
    if (succeeded(status) && task_.env.replication.replica) {
      // The sections don't come with the object's class, so it is looked up, and only on a
      // replica, where the note has a use. A failed lookup skips the note and leaves the status of
      // the replacement as it was.
      oid_t class_id = 0;
      if (succeeded(oos_check_instance(task_, id_, &class_id))) {
        note_replicated_schema_change(class_id);
      }
    }
    return status;
  }

  // Keeps the key and its flag for bind and unbind, which run when the ids of the entry point
  // arrive.
  sts_status begin_key(Bytes key, bool unique) override {
    key_ = key;
    unique_ = unique;
    return sts::OK;
  }

  // Empties the list once, ahead of the batches. A replacement whose ids come in three batches is
  // emptied here, then applied as one kReplace and two kInsert.
  sts_status begin_list(WriteOp op, oid_t tag, uint32_t count) override {
    if (op == WriteOp::kReplace) {
      replaced_ = true;
      const sts_status status = mob_succs_remove(task_, mob_relref_make(id_), tag, {});
      if (failed(status)) return status;
    }
    // A list without ids brings no batch of its own, so it is applied here with an empty one;
    // otherwise an empty replacement would never be recorded for replication.
    return count == 0 ? apply_ids(op, tag, {}) : sts::OK;
  }

  sts_status apply_ids(WriteOp op, oid_t tag, MutableIds ids) override {
    // Updates change successor lists and entry points change the dictionary; what remains works on
    // the extent that begin_record looked up.
    if (kind_ == RecordKind::kUpdate) return change_successors(op, tag, ids);
    if (kind_ == RecordKind::kEntryPoint) return is_insert(op) ? bind(tag, ids) : unbind(tag, ids);
    return is_insert(op) ? base_bag_insert_many(task_, extent_, ids)
                         : oos_bag_remove_many(task_, extent_, ids);
  }

 private:
  sts_status change_successors(WriteOp op, oid_t relationship, Ids ids) {
    // Only the first batch of a replacement has emptied the list.
    if (op == WriteOp::kReplace && !std::exchange(replaced_, false)) op = WriteOp::kInsert;
    const ListRef part = mob_relref_make(id_);
    const sts_status status =
        is_remove(op) ? mob_succs_remove(task_, part, relationship, ids,
                                         {.ordered = keeps_order(op), .failed_id = &error_object_})
                      : mob_succs_insert(task_, part, relationship, ids,
                                         {.ordered = keeps_order(op), .failed_id = &error_object_});
    // Recorded only once applied, and with the operation as adjusted above: if each batch went out
    // as kReplace, each would stand for a replacement of the whole list.
    if (succeeded(status)) repl_record_successors(task_, id_, op, relationship, ids);
    return status;
  }

  // A replica's clients learn of a change of the schema from the time of the commit that wrote a
  // schema object; the master's client told the master so itself.
  void note_replicated_schema_change(oid_t class_id) {
    if (!task_.env.replication.replica || !task_.tran) return;
    SchemaRecord& record = oos_context(call_).schema;
    // Only instances of the meta classes make up the schema; writes of other objects end here.
    if (!std::ranges::count(record.get().meta_classes, class_id)) return;
    const rur_ltime& clock = task_.env.clock;
    // Runs at commit, when the stream and this applier may already be freed, so it captures the
    // shared record and the clock by reference and the tid by value, but not this. The clock is
    // read inside, to give the time of the commit and not of the write.
    task_.tran->on_commit.push_back([&record, &clock, tid = task_.tran->tid] {
      record.note_commit(tid, true, rur_ltime_get(clock));
    });
  }

  // Without ids, a non-unique dictionary must already hold the key, or the result is INVNUMIDS.
  // dictionary_.unique belongs to the dictionary, while unique_ came with the key and limits it to
  // one successor.
  sts_status bind(oid_t class_id, Ids ids) {
    EpBinding binding;
    if (ids.empty() && !dictionary_.unique &&
        failed(oos_dict_lookup(task_, dictionary_, key_, binding))) {
      return sts::rvs::INVNUMIDS;
    }
    return oos_ep_add_value(task_, dictionary_, key_, class_id, ids,
                            {.one_successor = unique_, .failed_id = &error_object_});
  }

  // An object that held no value of the attribute before the transaction is keyed by the default,
  // but a dictionary built by earlier releases holds no such key: the key of such an object may be
  // missing or bound to another, and its removal then leaves the dictionary as it is. The record's
  // id is the attribute.
  sts_status unbind(oid_t class_id, Ids ids) {
    // Splits the ids into two removals. Of 7, 8 and 9, where only 8 is an instance of the class
    // without a stored value, 7 and 9 are unbound strictly and 8 tolerantly.
    std::vector<oid_t> held;
    std::vector<oid_t> defaulted;
    {
      // The newest committed state is the one before the transaction: it holds the object's lock.
      const CurrentVersionRead before(task_);
      // Scratch space for the lookups: only whether a value was found matters. It ends with the
      // block, as does the read of the earlier state, so the unbinding below runs outside that
      // read.
      AttributeValue value(task_);
      for (const oid_t oid : ids) {
        // Only an object of the class that holds no value is keyed by the default; any other id
        // is unbound strictly, and fails as it did.
        oid_t stored_class = 0;
        const bool defaults = succeeded(oos_check_instance(task_, oid, &stored_class)) &&
                              stored_class == class_id &&
                              !mob_get_attvalue(task_, oid, id_, ValueSource::kStored, value);
        (defaults ? defaulted : held).push_back(oid);
      }
    }
    sts_status status = sts::OK;
    // A request that came without ids still goes through the strict call. When all the ids were
    // defaulted, that call is skipped, as an empty list would look like such a request.
    if (!held.empty() || ids.empty()) {
      status =
          oos_ep_unbind(task_, dictionary_, key_, class_id, held, {.failed_id = &error_object_});
    }
    if (succeeded(status) && !defaulted.empty()) {
      status = oos_ep_unbind(task_, dictionary_, key_, class_id, defaulted,
                             {.tolerate = true, .failed_id = &error_object_});
    }
    // The dictionary is tagged by class here, so a missing relationship is reported as a missing
    // class, and a missing key as a missing entry point.
    if (status == sts::rvs::KEYNOTFOUND) return sts::rvs::EPNOTFOUND;
    return status == sts::rvs::NOSUCHREL ? sts::rvs::NOSUCHCLASS : status;
  }

  RPC_CALL_CONTEXT& call_;
  rur_task& task_;
  RecordKind kind_ = RecordKind::kCreate;
  oid_t id_ = 0;
  oid_t error_object_ = 0;

  // True from the start of a replacement until its first batch, which clears it.
  bool replaced_ = false;
  // Set by begin_record for class records only; dictionary_ likewise for entry points only.
  oid_t extent_ = 0;
  EpDictionary dictionary_;
  Bytes key_;
  bool unique_ = false;
};

// The transaction for which the task's last rvs_mob_write_many_start failed.
struct WriteStreamStarts {
  // 0 stands for none, which is why oos_has_unfinished_writes answers for tid 0 before comparing.
  tid_t refused = 0;
};

// Owns the parser and the applier, so the position and the failing object survive a failed chunk
// until rvs_mob_write_many_end fetches them.
struct OOS_WRITE_STREAM : rur_stream {
  OOS_WRITE_STREAM(RPC_CALL_CONTEXT& call, tid_t transaction, int32_t lock_wait)
      : rur_stream(kOosWriteStreamClass),
        tid(transaction),
        wait(lock_wait),
        parser(batch_ids(rur_rpc_buffer_size(call.task()))),
        applier(call) {}

  const tid_t tid;
  const int32_t wait;
  WriteStreamParser parser;
  RecordApplier applier;
};

// On failure the stream is left allocated: the client can still ask what failed, and the
// transaction counts as having unfinished writes until the stream is freed.
sts_status write_chunk(RPC_CALL_CONTEXT& call, RecordKind kind, uint32_t stream_id, Bytes chunk,
                       bool last) {
  if (chunk.empty()) return sts::rvs::NULLPTR;
  rur_task& task = call.task();
  OOS_WRITE_STREAM* stream = nullptr;
  sts_status status = rur_stream_get(task, stream_id, kOosWriteStreamClass, stream);
  if (failed(status)) return status;
  base_tran_attach(call, stream->tid, stream->wait);
  status = stream->parser.parse(kind, chunk, last, stream->applier);
  if (failed(status)) return status;

  // Chunks of these two kinds are recorded whole, after they have been applied. Creations and
  // successor changes are recorded by the applier as it goes.
  if (kind == RecordKind::kEntryPoint) {
    repl_record(task, ReplRecordType::kStreamChunk, ReplOperation::kEntryPointChunk, chunk);
  } else if (kind == RecordKind::kClass) {
    repl_record(task, ReplRecordType::kStreamChunk, ReplOperation::kClassChunk, chunk);
  }
  return last ? rur_stream_free(task, stream_id) : sts::OK;
}

}  // namespace

// Counts a stream that has failed as well as one still being fed. Slots of the stream table can be
// null and are skipped; the type is compared before the cast, which is valid only for write
// streams.
bool oos_has_unfinished_writes(rur_task& task, tid_t tid) {
  if (tid == 0) return false;
  if (task.state<WriteStreamStarts>().refused == tid) return true;
  return std::ranges::any_of(task.streams, [tid](const std::unique_ptr<rur_stream>& stream) {
    return stream && stream->type == kOosWriteStreamClass &&
           static_cast<const OOS_WRITE_STREAM&>(*stream).tid == tid;
  });
}

sts_status rvs_mob_write_many_start(RPC_CALL_CONTEXT& call, tid_t tid, Out<uint32_t> stream,
                                    int32_t wait) {
  // Set until the stream exists, so that a raise leaves it set.
  tid_t& refused = call.task().state<WriteStreamStarts>().refused;
  // Set ahead of the null check, so that a call without a place for the stream id marks the
  // transaction too.
  refused = tid;
  if (!stream) return sts::rvs::NULLPTR;
  base_tran_attach(call, tid, wait);
  rur_stream_alloc<OOS_WRITE_STREAM>(call.task(), *stream, call, tid, wait);
  // From here the stream itself shows that the writes are unfinished.
  refused = 0;
  return sts::OK;
}

// The stream doesn't hold a record kind. Each of these four functions passes its own with every
// chunk.
sts_status rvs_mob_update_many(RPC_CALL_CONTEXT& call, uint32_t stream, Bytes chunk, bool last) {
  return write_chunk(call, RecordKind::kUpdate, stream, chunk, last);
}

sts_status rvs_mob_create_many(RPC_CALL_CONTEXT& call, uint32_t stream, Bytes chunk, bool last) {
  return write_chunk(call, RecordKind::kCreate, stream, chunk, last);
}

sts_status rvs_ep_write_many(RPC_CALL_CONTEXT& call, uint32_t stream, Bytes chunk, bool last) {
  return write_chunk(call, RecordKind::kEntryPoint, stream, chunk, last);
}

sts_status rvs_mob_class_write_many(RPC_CALL_CONTEXT& call, uint32_t stream, Bytes chunk,
                                    bool last) {
  return write_chunk(call, RecordKind::kClass, stream, chunk, last);
}

// Reports where a stream stopped and then frees it, so the results are copied out first. The
// failing object can differ from the record id, for example when one successor in an update was
// refused.
sts_status rvs_mob_write_many_end(RPC_CALL_CONTEXT& call, uint32_t stream_id,
                                  Out<oid_t> failing_object, Out<oid_t> record_id,
                                  OutBuffer<uint8_t>& key, Out<uint32_t> position) {
  // The buffer has to be larger than the longest key: a capacity of exactly
  // kMaxEntryPointKeyLength is refused.
  if (!failing_object || !record_id || !position || key.capacity() <= kMaxEntryPointKeyLength) {
    return sts::rvs::NULLPTR;
  }
  OOS_WRITE_STREAM* stream = nullptr;
  const sts_status status = rur_stream_get(call.task(), stream_id, kOosWriteStreamClass, stream);
  if (failed(status)) return status;
  *failing_object = stream->applier.error_object();
  *record_id = stream->parser.record_id();
  *position = stream->parser.position();
  key.resize(stream->parser.key().size());
  store_bytes(key.room(), 0, stream->parser.key());
  return rur_stream_free(call.task(), stream_id);
}

}  // namespace rv
