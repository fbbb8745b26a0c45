#include "server/sqlplan/objects.h"

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "rpc/records/attribute_entry.h"
#include "server/store/objects/support.h"
#include "sql/common/convert.h"
#include "sql/common/nodes/paths.h"

namespace rv {
namespace {

using enum TypeCode;

// Namespaces that contain each other would otherwise be followed until the quota is used up.
constexpr int kMaxNamespaceDepth = 256;

rvs_numeric numeric_of(int64_t scaled, const AttributeFormat& format) {
  rvs_numeric number;
  sql_check(internal_to_numeric(number, scaled, format.precision, format.scale));
  return number;
}

rvs_timestamp date_of(uint32_t minutes) { return {minutes, 0}; }

template <class T>
T widened(T element) {
  return element;
}

template <class Stored, class Convert>
void convert_list(const StoredValue& stored, TypeCode type, SqlValue& list, Convert convert) {
  using Held = decltype(convert(Stored{}));
  ByteReader in(slice(stored.data, 0, size_t{stored.count} * sizeof(Stored)));
  const MutableBytes out = list.prepare(type, uint64_t{stored.count} * sizeof(Held));
  for (size_t at = 0; !in.at_end(); at += sizeof(Held)) store(out, at, convert(in.read<Stored>()));
}

void copy_list(const StoredValue& stored, SqlValue& list) {
  list.set_bytes(stored.type, slice(stored.data, 0, stored.count * sql_element_size(stored.type)));
}

// A stored NULL element has a byte behind its length, which a value does without.
void convert_string_list(const StoredValue& stored, SqlValue& list) {
  list.reset(kStringList);
  const uint8_t* run = stored.data.data();  // of the entries that can be copied as they are
  const uint8_t* end = run;
  for (StringListReader in(stored.data); const auto element = in.next();) {
    end += sizeof(uint32_t) + element->text.size();
    if (!element->is_null) continue;
    list.append({run, end});
    run = ++end;
  }
  list.append({run, end});
}

void set_stored_null(TypeCode type, SqlValue& value) {
  value.reset(type);
  value.marks().null = true;
}

void convert(const StoredValue& stored, const AttributeFormat& format, SqlValue& value) {
  const Bytes data = stored.data;
  switch (stored.type) {
    case kNull:
      return value.set_null();
    case kAudio:
    case kImage:
    case kVideo:
    case kBytes:
      // No bytes are the empty value, which a NOT NULL attribute holds: not NULL.
      return value.set_bytes(kBytes, data);
    case kText:
    case kString:
      return value.set_bytes(kString, data);
    case kChar:
      value.set_bytes(kString, slice(data, 0, 1));
      value.marks().from_char = true;
      return;
    case kBoolean:
      return value.set_boolean(load<uint8_t>(data) != 0);
    case kDouble:
      return value.set_real(load<double>(data));
    case kFloat:
      return value.set_real(load<float>(data));
    case kDate:
      return value.set_time(kDate, date_of(load<uint32_t>(data)));
    case kTimestamp:
      return value.set_time(kTimestamp, load<rvs_timestamp>(data));
    case kInterval:
      return value.set_interval(load<rvs_interval>(data));
    case kByte:
      return value.set_integer(load<uint8_t>(data));
    case kShort:
      return value.set_integer(load<int16_t>(data));
    case kInteger:
      return value.set_integer(load<int32_t>(data));
    case kLong:
      return value.set_integer(load<int64_t>(data));
    case kNumeric:
      return value.set_numeric(numeric_of(load<int64_t>(data), format));
    default:
      return value.reset(kUnknown);
  }
}

void convert_elements(const StoredValue& stored, const AttributeFormat& format, SqlValue& list) {
  switch (stored.type) {
    case kStringList:
      return convert_string_list(stored, list);
    case kFloatList:
      return convert_list<float>(stored, kDoubleList, list, widened<double>);
    case kDateList:
      return convert_list<uint32_t>(stored, kDateList, list, date_of);
    case kShortList:
      return convert_list<int16_t>(stored, kLongList, list, widened<int64_t>);
    case kIntegerList:
      return convert_list<int32_t>(stored, kLongList, list, widened<int64_t>);
    case kNumericList:
      return convert_list<int64_t>(stored, kNumericList, list,
                                   [&](int64_t scaled) { return numeric_of(scaled, format); });
    default:
      return copy_list(stored, list);
  }
}

void require_stored_relationship(oid_t relationship) {
  if (is_pseudo_relationship(relationship)) sts_raise(sts::rvs::SQLRUNTIMEERR);
}

}  // namespace

oid_t sqlp_class_of(SqlpRun& run, oid_t object) {
  run.attributes.release();
  oid_t class_id = 0;
  const sts_status status = oos_check_instance(run.task, object, &class_id);
  if (failed(status)) run.error.object = object;
  raise_on_failure(status);
  return class_id;
}

bool sqlp_object_exists(SqlpRun& run, oid_t object) {
  if (object == 0) return false;
  run.attributes.release();
  const sts_status status = oos_check_instance(run.task, object);
  if (status == sts::rvs::OBJNOTFOUND || status == sts::rvs::INVMOB) return false;
  raise_on_failure(status);
  return true;
}

void sqlp_value_from_stored(const StoredValue& stored, const AttributeFormat& format,
                            SqlValue& value) {
  // The integers, which most attributes hold, are known to be no lists without asking.
  const bool is_integer = stored.type == kInteger || stored.type == kLong;
  if (stored.is_null) {
    set_stored_null(stored.type, value);
  } else if (!is_integer && RvSQLIsListType(stored.type)) {
    convert_elements(stored, format, value);
  } else {
    convert(stored, format, value);
  }
  value.set_encoding(format.encoding);
  if (!value.is_null()) value.marks().stored_type = static_cast<uint8_t>(stored.type);
}

bool sqlp_read_attribute(SqlpRun& run, oid_t object, oid_t attribute, const AttributeFormat& format,
                         SqlValue& value) {
  struct EndRead {
    HeldAttributes& attributes;
    ~EndRead() { attributes.end_read(); }
  } read{run.attributes};
  if (object == 0 || !read.attributes.get(object, attribute)) return false;
  sqlp_value_from_stored(read.attributes.value(), format, value);
  return true;
}

SqlpLocatedReads::SqlpLocatedReads(SqlpRun& run)
    : run_(run),
      located_(std::make_unique<rur_located_objects>()),
      enclosing_(run.attributes.use_located(nullptr)) {
  run.attributes.use_located(enclosing_);
}

SqlpLocatedReads::~SqlpLocatedReads() {
  if (!located_any_) return;
  run_.attributes.release();
  run_.attributes.use_located(enclosing_);
}

bool SqlpLocatedReads::applies(const SqlpRun& run) {
  // Reads that lock, or that may change what they read, find each object as they come to it.
  return run.task.version() != 0 && !run.task.update_lock_mode && !run.lock_results;
}

void SqlpLocatedReads::locate(Ids ids, SqlpLocatedAhead* ahead) {
  if (!applies(run_)) return;
  rur_task& task = run_.task;
  // What is read from the last batch goes with it.
  if (located_any_) run_.attributes.release();
  if (std::unique_ptr<rur_located_objects> prepared = ahead ? ahead->take(ids) : nullptr) {
    located_ = std::move(prepared);
  } else {
    located_->assign(ObjectSpace::kAttributes, task.env.om, task.version(), ids);
    if (passing_) located_->set_passing();
  }
  run_.attributes.use_located(located_.get());
  located_any_ = true;
}

// Shared by the loop and the thread that prepares it. The loop takes it once the thread has
// finished, or before it has begun.
struct SqlpLocatedAhead::Batch {
  enum class State { kAsked, kPreparing, kPrepared, kTaken };

  std::mutex mutex;
  std::condition_variable prepared;
  State state = State::kAsked;
  bool failed = false;  // the thread could not prepare it: the loop locates the batch anew
  std::unique_ptr<rur_located_objects> located = std::make_unique<rur_located_objects>();

  // Waits for a thread that has begun, and stops one that has not. The batch is the caller's then.
  void take() {
    std::unique_lock lock(mutex);
    prepared.wait(lock, [&] { return state != State::kPreparing; });
    state = State::kTaken;
  }
};

SqlpLocatedAhead::~SqlpLocatedAhead() {
  for (const std::shared_ptr<Batch>& batch : asked_) batch->take();
}

void SqlpLocatedAhead::ask(Ids ids) {
  if (!SqlpLocatedReads::applies(run_) || !has_room()) return;
  rur_task& task = run_.task;
  auto batch = std::make_shared<Batch>();
  batch->located->assign(ObjectSpace::kAttributes, task.env.om, task.version(), ids);
  if (passing_) batch->located->set_passing();
  // The loop's version is held until the batch is taken, which waits for the thread. The loop
  // comes to it before the pages that are read further ahead.
  const bool queued = bm_prefetch_submit(
      task.env.bm,
      [batch] {
        {
          const std::scoped_lock lock(batch->mutex);
          if (batch->state != Batch::State::kAsked) return;
          batch->state = Batch::State::kPreparing;
        }
        bool failed = false;
        try {
          batch->located->prepare();
        } catch (...) {
          failed = true;
        }
        {
          const std::scoped_lock lock(batch->mutex);
          batch->failed = failed;
          batch->state = Batch::State::kPrepared;
        }
        batch->prepared.notify_all();
      },
      true);
  if (queued) asked_.push_back(std::move(batch));
}

std::unique_ptr<rur_located_objects> SqlpLocatedAhead::take(Ids ids) {
  if (asked_.empty() || !std::ranges::equal(asked_.front()->located->ids(), ids)) return nullptr;
  const std::shared_ptr<Batch> batch = std::move(asked_.front());
  asked_.pop_front();
  batch->take();
  return batch->failed ? nullptr : std::move(batch->located);
}

bool sqlp_scan_passes_cache(const SqlpRun& run, uint64_t objects,
                            const rur_located_objects& first) {
  if (first.size() == 0) return false;
  const uint64_t pages = objects * first.pages() / first.size();
  return pages * 4 > uint64_t{run.task.env.bm.pages} * 3;
}

void sqlp_read_name(SqlpRun& run, oid_t object, SqlValue& name) {
  if (!sqlp_read_attribute(run, object, run.schema.name_attribute, {}, name)) name.set_null();
}

void sqlp_read_full_name(SqlpRun& run, oid_t object, NamePath path, SqlValue& name) {
  sqlp_read_name(run, object, name);
  if (!name.is_string() || path.first == 0) return;
  SqlValue prefix;
  oid_t space = sqlp_first_successor(run, object, path.first);
  for (int depth = 0; space != 0 && depth < kMaxNamespaceDepth; ++depth) {
    sqlp_read_name(run, space, prefix);
    if (prefix.is_string()) {
      name.splice(0, 0, text_bytes("."));
      name.splice(0, 0, prefix.bytes());
    }
    space = sqlp_first_successor(run, space, path.further);
  }
}

void sqlp_oid_text(oid_t object, SqlValue& text) { text.set_string(fmt::format("{:#x}", object)); }

SuccessorReader::SuccessorReader(SqlpRun& run, oid_t object, oid_t relationship)
    : run_(run), object_(object), relationship_(relationship), at_end_(object == 0) {
  require_stored_relationship(relationship);
}

Ids SuccessorReader::next() {
  if (at_end_) return {};
  run_.attributes.release();
  OutBuffer<oid_t> ids(batch_);
  const sts_status status =
      mob_read_tagged_succs(run_.task, mob_relref_make(object_), cursor_, {&relationship_, 1}, ids);
  if (status != sts::rvs::NOSUCHREL) raise_on_failure(status);
  at_end_ = failed(status) || cursor_.left == 0 || ids.empty();
  return ids.filled();
}

oid_t sqlp_first_successor(SqlpRun& run, oid_t object, oid_t relationship, Ids classes) {
  return sqlp_find_successor(run, object, relationship, [&](oid_t successor) {
    return classes.empty() || sqlp_object_class_in(run, successor, classes);
  });
}

uint32_t sqlp_rel_count(SqlpRun& run, oid_t object, oid_t relationship, Ids classes) {
  require_stored_relationship(relationship);
  uint32_t count = 0;
  if (!classes.empty()) {
    sqlp_find_successor(run, object, relationship, [&](oid_t successor) {
      count += sqlp_object_class_in(run, successor, classes);
      return false;
    });
  } else if (object != 0) {
    run.attributes.release();
    const sts_status status = mob_rel_count(run.task, mob_relref_make(object), relationship, count);
    if (status == sts::rvs::NOSUCHREL) return 0;
    raise_on_failure(status);
  }
  return count;
}

bool sqlp_rel_has(SqlpRun& run, oid_t object, oid_t relationship, oid_t successor) {
  return sqlp_find_successor(run, object, relationship,
                             [&](oid_t found) { return found == successor; }) != 0;
}

oid_t sqlp_successor_at(SqlpRun& run, oid_t object, oid_t relationship, uint32_t position) {
  require_stored_relationship(relationship);
  run.attributes.release();
  oid_t successor = 0;
  const sts_status status =
      mob_rel_succ_at(run.task, mob_relref_make(object), relationship, position, successor);
  if (status == sts::rvs::POSOUTOFRANGE || status == sts::rvs::NOSUCHREL) return 0;
  raise_on_failure(status);
  return successor;
}

void sqlp_append_successors(SqlpRun& run, oid_t object, oid_t relationship, SqlValue& selection) {
  for (SuccessorReader successors(run, object, relationship); !successors.at_end();) {
    selection.append(element_bytes(successors.next()));
  }
}

}  // namespace rv
