/*
 * Makes, drops and reads the dictionaries that lead from an attribute's keys to object ids. Making
 * one fills a new dictionary with the instances of the given classes and then binds its id to the
 * attribute in the schema's entry_points. A single key is read with a cursor that the client
 * carries between calls; a range of keys is read through a stream kept on the server, made by the
 * enum start and read on by its id. Both ways take a key's ids from ep_read_binding, filtered by
 * class.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "runtime/environment.h"

#include "server/services/base/base_services.h"
#include "server/services/base/reading_stream.h"
#include "server/services/oos/extents.h"
#include "server/services/oos/handlers.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/support.h"
#include "server/store/trees/dictionary.h"

namespace rv {
namespace {

// Binds the committed instances of the classes.
sts_status fill_dictionary(rur_task& task, const OOS_SCHEMA& schema, const EpDefinition& definition,
                           Ids classes, Out<oid_t> failing_object) {
  const CurrentVersionRead version(task);
  EpBulkBuilder builder(task, definition);
  // A class named twice is gone through once; otherwise its objects would be added a second time.
  for (const oid_t class_id : distinct_classes(classes)) {
    sts_status status = for_each_instance(task, schema, class_id, [&](oid_t oid) {
      const sts_status added = builder.add(oid, class_id);
      if (added == sts::rvs::KEYEXISTS) failing_object.set(oid);
      return added;
    });
    if (succeeded(status)) status = builder.flush(class_id);
    if (failed(status)) return status;
  }
  return sts::OK;
}

struct CountTest {
  uint32_t bound;
  uint32_t op;

  bool passes(uint32_t count) const {
    // An operator that is no search operator counts as ANY and passes everything, as the enum
    // start does not check these. Bound 2 with GE passes 2 and up.
    switch (is_search_operator(op) ? static_cast<KeyOperator>(op) : KeyOperator::ANY) {
      case KeyOperator::EQ:
        return count == bound;
      case KeyOperator::GE:
        return count >= bound;
      case KeyOperator::GT:
        return count > bound;
      case KeyOperator::LE:
        return count <= bound;
      case KeyOperator::LT:
        return count < bound;
      case KeyOperator::ANY:
        break;
    }
    return true;
  }
};

// Stands on one key of the range between calls. A key with more ids than the caller has room for
// is returned by several calls in a row: cursor_ says what is left of it, and key_done_ that the
// next read must step first.
class OOS_EP_STREAM : public ReadingStream {
 public:
  static constexpr oid_t kType = kOosEpStreamClass;

  OOS_EP_STREAM(const EpScan& scan, Ids classes, std::vector<CountTest> count_tests,
                bool for_update)
      : ReadingStream(kType),
        scan_(scan),
        classes_(classes.begin(), classes.end()),
        count_tests_(std::move(count_tests)),
        for_update_(for_update) {}

  sts_status read(rur_task& task, OutBuffer<uint8_t>& key, uint32_t& key_length,
                  OutBuffer<oid_t>& ids, uint32_t& count) {
    const auto locks = read_for_update(task, for_update_);
    // Goes on to the next key while the filters leave nothing of the current one, so a count of 0
    // comes back only at the end, on failure, or when the key does not fit.
    for (count = 0; count == 0;) {
      // The scan leaves a key only now, so it sees what the transaction did between the calls.
      if (std::exchange(key_done_, false)) scan_.step(task);
      key_length = scan_.in_range() ? static_cast<uint32_t>(scan_.key().size()) : 0;
      if (!scan_.in_range()) return sts::rvs::ENDOFSTREAM;
      // The length is already set, so the caller learns the room needed; the scan has not moved
      // on, and a call with a larger buffer gets the same key.
      if (key_length > key.capacity()) return sts::OK;
      if (const sts_status status = read_key(task, ids, count); failed(status)) return status;
    }
    key.resize(key_length);
    store_bytes(key.room(), 0, scan_.key());
    // The closing zero is not part of key_length: a 5-byte key gets it in a buffer of 6 and not in
    // one of 5.
    if (!key.full()) key.push_back(0);
    return sts::OK;
  }

 private:
  sts_status read_key(rur_task& task, OutBuffer<oid_t>& ids, uint32_t& count) {
    // The total is worked out only on first reading a key, and only if a test or a caller without
    // an id buffer needs it. Later parts belong to a key that has already passed.
    const bool counts = cursor_.left == 0 && (ids.is_null() || !count_tests_.empty());
    uint32_t total = 0;
    const sts_status status = ep_read_binding(task, scan_.dictionary(), scan_.binding(), cursor_,
                                              classes_, ids, counts ? &total : nullptr);
    if (failed(status)) return status;

    const bool passes = !counts || std::ranges::all_of(count_tests_, [&](const CountTest& test) {
      return test.passes(total);
    });
    if (!passes) ids.resize(0);
    // Clearing the cursor gives up the rest of the key, so key_done_ comes out true: a key that
    // failed is not read further, and for a bare count the total is the whole answer.
    if (!passes || ids.is_null()) cursor_ = {};
    key_done_ = cursor_.left == 0;
    // A key with 25 ids read ten at a time gives 10, 10 and 5; without an id buffer it gives 25
    // once.
    count = passes && ids.is_null() ? total : static_cast<uint32_t>(ids.size());
    return sts::OK;
  }

  EpScan scan_;
  // Copied, because the stream outlives the call whose request the ids came in.
  const std::vector<oid_t> classes_;
  const std::vector<CountTest> count_tests_;
  const bool for_update_;
  SuccessorCursor cursor_;
  bool key_done_ = false;
};

sts_status read_first_objects(RPC_CALL_CONTEXT& call, oid_t attribute, Bytes key, Ids classes,
                              OutBuffer<oid_t>& ids, uint32_t* total, EpReadCursor& cursor,
                              bool for_update) {
  rur_task& task = call.task();
  cursor = {};
  EpDictionary dictionary;
  EpBinding binding;
  sts_status status = ep_att_lookup(task, oos_schema(call), attribute, dictionary);
  if (succeeded(status)) {
    const auto locks = read_for_update(task, for_update);
    status = oos_dict_lookup(task, dictionary, key, binding);
  }
  // No entry points or no such key means no objects, not an error; the cursor was cleared above,
  // so its list of 0 tells the client there is nothing more.
  if (status == sts::rvs::NOSUCHATT || status == sts::rvs::KEYNOTFOUND) return sts::OK;
  if (failed(status)) return status;
  cursor.list = binding.value;
  return ep_read_binding(task, dictionary, binding, cursor.successors, classes, ids, total);
}

}  // namespace

sts_status oos_ep_build(rur_task& task, const OOS_SCHEMA& schema, EpDefinition& definition,
                        Ids classes, Out<oid_t> failing_object) {
  sts_status status =
      base_dict_make(task, definition.dictionary.id, nullptr, definition.dictionary.unique, 0);
  if (failed(status)) return status;
  status = fill_dictionary(task, schema, definition, classes, failing_object);
  // A partly filled dictionary is not left behind, so the caller has nothing to undo when this
  // fails.
  if (failed(status)) ep_dictionary_destroy(task, definition.dictionary);
  return status;
}

sts_status rvs_att_eps_struct_make(RPC_CALL_CONTEXT& call, tid_t tid, oid_t attribute,
                                   uint32_t replication_word, Ids classes, uint32_t character_type,
                                   EntryKind kind, bool unique, bool case_sensitive, int32_t wait,
                                   Out<oid_t> failing_object) {
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  const OOS_SCHEMA schema = oos_schema(call);
  // RV_EP_WITHOUT_DEFAULT_KEYS builds a dictionary as earlier releases did, without the keys of the
  // objects that hold only the default, so that the handling of their databases can be tried.
  const oid_t default_value =
      rvs_getenv_registry("RV_EP_WITHOUT_DEFAULT_KEYS") ? 0 : schema.default_value;
  EpDefinition definition{
      {0, unique}, attribute, ep_key_maker_get(kind), case_sensitive, default_value};
  if (!definition.maker) return sts::rvs::NULLPTR;
  sts_status status = oos_ep_build(task, schema, definition, classes, failing_object);
  if (failed(status)) return status;
  // Bound only once it is filled. If the binding fails, nothing leads to the new dictionary, so it
  // is destroyed here.
  status = rur_dict_bind_id(task, schema.entry_points, attribute, definition.dictionary.id);
  if (failed(status)) {
    ep_dictionary_destroy(task, definition.dictionary);
    return status;
  }
  repl_record_operation(task, ReplOperation::kEntryPointsMake, attribute, replication_word, classes,
                        character_type, kind, unique, case_sensitive);
  return sts::OK;
}

sts_status rvs_att_eps_struct_unmake(RPC_CALL_CONTEXT& call, tid_t tid, oid_t attribute,
                                     int32_t wait) {
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  oid_t dictionary = 0;
  const sts_status status =
      rur_dict_unbind_id(task, oos_schema(call).entry_points, attribute, dictionary);
  if (failed(status)) return status == sts::rvs::KEYNOTFOUND ? sts::rvs::NOSUCHATT : status;
  // The unbinding yields just the id; whether the dictionary is unique has to be read from it
  // before it is destroyed.
  ep_dictionary_destroy(task, {dictionary, mir_dict_get_unique_flag(task, dictionary)});
  repl_record_operation(task, ReplOperation::kEntryPointsUnmake, attribute);
  return sts::OK;
}

sts_status rvs_ep_read_objs_sl(RPC_CALL_CONTEXT& call, tid_t tid, oid_t attribute, ltime time,
                               Bytes key, Ids classes, OutBuffer<oid_t>& ids, Out<uint32_t> total,
                               InOut<EpReadCursor> cursor, bool for_update, int32_t wait) {
  base_select(call, tid, time, wait);
  // A list of 0 starts at the key, and any other goes on where the last call stopped. Asking for
  // the total alone, without ids, works only on the first call.
  if (!cursor || (cursor->list != 0 && ids.is_null())) return sts::rvs::NULLPTR;
  if (!ids.is_null() && ids.capacity() == 0) return sts::rvs::INVNUMIDS;
  if (const sts_status status = check_class_filter(classes); failed(status)) return status;
  if (std::ranges::find(classes, oid_t{0}) != classes.end() ||
      (cursor->list == 0 && attribute == 0)) {
    return sts::rvs::NULLOBJID;
  }

  // Done first because finding no attribute or key returns OK without writing either.
  ids.resize(0);
  total.set(0);
  const sts_status status =
      cursor->list == 0
          ? read_first_objects(call, attribute, key, classes, ids, total.get(), *cursor, for_update)
          : mob_read_tagged_succs(call.task(), ep_listref_make(cursor->list), cursor->successors,
                                  classes, ids, total.get());
  // The client calls again until the list is 0; calling once more after that would start over at
  // the key.
  if (succeeded(status) && cursor->successors.left == 0) cursor->list = 0;
  return status;
}

sts_status rvs_ep_enum_start(RPC_CALL_CONTEXT& call, tid_t tid, oid_t attribute,
                             Out<uint32_t> stream, ltime time, Bytes lower_key,
                             uint32_t lower_operator, Bytes upper_key, uint32_t upper_operator,
                             bool forward, bool for_update, Ids classes, EpCountFilter count_filter,
                             uint32_t bound1, uint32_t operator1, uint32_t bound2,
                             uint32_t operator2, int32_t wait) {
  if (attribute == 0) return sts::rvs::NULLOBJID;
  if (!stream) return sts::rvs::NULLPTR;
  if (const sts_status status = check_class_filter(classes); failed(status)) return status;
  base_select(call, tid, time, wait);
  if (!is_search_operator(lower_operator) || !is_search_operator(upper_operator)) {
    return sts::rvs::INVCOMPTYP;
  }
  if (std::max(lower_key.size(), upper_key.size()) > kMaxEntryPointKeyLength) {
    return sts::rvs::INVKEYLEN;
  }

  rur_task& task = call.task();
  EpDictionary dictionary;
  const sts_status status = ep_att_lookup(task, oos_schema(call), attribute, dictionary);
  if (failed(status)) return status == sts::rvs::NOSUCHATT ? sts::rvs::KEYNOTFOUND : status;
  EpScan scan(dictionary, {lower_key, static_cast<KeyOperator>(lower_operator)},
              {upper_key, static_cast<KeyOperator>(upper_operator)}, forward);
  const auto locks = read_for_update(task, for_update);
  // An empty range makes no stream. Otherwise the scan stands on its first key, which the first
  // read looks at without stepping, as key_done_ begins false.
  if (!scan.start(task)) return sts::rvs::KEYNOTFOUND;

  std::vector<CountTest> count_tests;
  if (count_filter == EpCountFilter::kOn) count_tests = {{bound1, operator1}, {bound2, operator2}};
  return ReadingStream::add(
      call, std::make_unique<OOS_EP_STREAM>(scan, classes, std::move(count_tests), for_update),
      wait, *stream);
}

sts_status rvs_mob_ep_enum_many_sl(RPC_CALL_CONTEXT& call, uint32_t stream_id,
                                   OutBuffer<uint8_t>& key, Out<uint32_t> key_length,
                                   OutBuffer<oid_t>& ids, Out<uint32_t> count) {
  if (key.is_null() || !key_length || !count) return sts::rvs::NULLPTR;
  if (!ids.is_null() && ids.capacity() == 0) return sts::rvs::INVNUMIDS;
  OOS_EP_STREAM* stream = nullptr;
  if (const sts_status status = ReadingStream::resume(call, stream_id, stream); failed(status)) {
    return status;
  }
  // Emptied first, as read returns without writing them when the range has ended or the key does
  // not fit.
  key.resize(0);
  ids.resize(0);
  return stream->read(call.task(), key, *key_length, ids, *count);
}

}  // namespace rv
