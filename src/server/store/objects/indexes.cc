#include "server/store/objects/indexes.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "platform/daemon.h"
#include "platform/system.h"
#include "server/store/objects/support.h"
#include "server/store/trees/btree.h"
#include "server/store/trees/index.h"
#include "server/store/trees/tree.h"

namespace rv {
namespace {

// The blocks in which a fill writes and reads the runs of its entries that it cannot keep.
constexpr size_t kSpillBlockBytes = size_t{1} << 20;

void append_u32(std::vector<uint8_t>& bytes, uint32_t value) {
  const Bytes stored = bytes_of(value);
  bytes.insert(bytes.end(), stored.begin(), stored.end());
}

// A record holds an entry's key, its object id and its class id.
void append_record(std::vector<uint8_t>& bytes, const NodeEntry& entry) {
  bytes.insert(bytes.end(), entry.key.begin(), entry.key.end());
  append_u32(bytes, entry.value);
  append_u32(bytes, entry.link);
}

NodeEntry record_entry(Bytes record, const TreeShape& shape) {
  const size_t length = shape.leaf.key_length;
  return {record.first(length), load<uint32_t>(record, length),
          load<uint32_t>(record, length + sizeof(uint32_t))};
}

// A file of the server's own in the temporary directory, gone from it once open.
SystemError open_spill_file(File& file) {
  static std::atomic<uint32_t> counter = 0;
  const std::optional<std::string> directory = get_environment_variable("TMPDIR");
  const std::string path = (directory && !directory->empty() ? *directory : "/tmp") +
                           "/rvs-index-" + std::to_string(process_id()) + '-' +
                           std::to_string(counter++);
  if (const SystemError error = file.open(path, {.write = true,
                                                 .creation = OpenOptions::Creation::kMustBeNew,
                                                 .permissions = kPrivateFile})) {
    return error;
  }
  return remove_file(path);
}

// Only the object's own entry: in a unique index the key alone might name another's.
void delete_entry(rur_task& task, oid_t tree, const rvs_key_dsc& dsc, Bytes key, oid_t oid) {
  if (dsc.is_string_key()) {
    mir_dict_delete(task, tree, key, oid);
  } else {
    mir_idx_delete(task, tree, key, oid, true);
  }
}

}  // namespace

sts_status IndexCriteria::init(const rvs_key_dsc& descriptor, IndexAttributes parts,
                               oid_t default_attribute) {
  if (const sts_status status = rvs_index_key_dsc_check(descriptor); failed(status)) return status;
  if (parts.size() != descriptor.used().size()) return sts::rvs::INVKEYDSC;
  dsc = descriptor;
  std::ranges::transform(parts, attributes.begin(), &IndexAttribute::attribute);
  default_value = default_attribute;
  return sts::OK;
}

sts_status oos_index_key_dsc_make(IndexAttributes parts, rvs_key_dsc& dsc) {
  if (parts.size() > kMaxKeySegments) return sts::rvs::INVNUMSEG;
  std::array<SegmentSpec, kMaxKeySegments> segments{};
  std::ranges::transform(parts, segments.begin(), [](const IndexAttribute& part) {
    const rvs_key_limits& limits = rvs_index_key_limits(part.type);
    const bool is_string = limits.segment_type == SegmentType::kString;
    const bool is_utf16 = part.encoding == IndexAttribute::kUtf16;
    return SegmentSpec{limits.segment_type, is_string ? part.size : limits.size, true,
                       is_utf16 ? StringUnit::kUtf16 : StringUnit::kByte};
  });
  return rvs_index_key_dsc_init_v(dsc, std::span(segments).first(parts.size()));
}

IndexKeyMaker::IndexKeyMaker(rur_task& task, const IndexCriteria& criteria)
    : task_(task),
      criteria_(criteria),
      values_{AttributeValue(task), AttributeValue(task), AttributeValue(task),
              AttributeValue(task)} {}

std::vector<IndexKeyBytes> IndexKeyMaker::keys_of(oid_t oid, ValueSource source) {
  const auto segments = criteria_.dsc.used();
  std::array<StoredValue, kMaxKeySegments> values;
  cut_a_string_ = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const oid_t attribute = criteria_.attributes[i];
    if (!mob_get_attvalue(task_, oid, attribute, source, values_[i]) &&
        criteria_.default_value != 0) {
      const auto in_transaction = suspend_version(task_);
      mob_get_attvalue(task_, attribute, criteria_.default_value, ValueSource::kBuffered,
                       values_[i]);
    }
    values[i] = *values_[i];
    cut_a_string_ |= values[i].type == TypeCode::kString && segments[i].size < kMaxKeyLength &&
                     values[i].data.size() > segments[i].size;
  }
  auto keys = index_make_keys(criteria_.dsc, std::span(values).first(segments.size()));
  for (AttributeValue& value : values_) value.release();
  return keys;
}

sts_status oos_index_object_update(rur_task& task, oid_t tree, const IndexCriteria& criteria,
                                   oid_t oid, oid_t class_id, KeyChange change) {
  const bool inserts = adds_keys(change);
  const auto keys =
      IndexKeyMaker(task, criteria)
          .keys_of(oid, is_about_new_keys(change) ? ValueSource::kBuffered : ValueSource::kStored);

  const auto insert = criteria.dsc.is_string_key() ? mir_dict_insert : mir_idx_insert;
  const auto in_transaction = suspend_version(task);
  for (const IndexKeyBytes& key : keys) {
    if (!inserts) {
      delete_entry(task, tree, criteria.dsc, text_bytes(key), oid);
    } else if (insert(task, tree, text_bytes(key), oid, class_id, false) ==
               TreeInsert::kKeyExists) {
      return sts::rvs::IDXKEYEXISTS;
    }
  }
  return sts::OK;
}

IndexFill::IndexFill(rur_task& task, oid_t tree, const IndexCriteria& criteria, size_t run_bytes)
    : task_(task),
      tree_(tree),
      criteria_(criteria),
      shape_([&] {
        const auto in_transaction = suspend_version(task);
        return mir_tree_get_info(task, tree);
      }()),
      batched_(shape_.duplicates && !shape_.is_dictionary() && !criteria.dsc.is_string_key()),
      run_bytes_(run_bytes),
      maker_(task, criteria) {}

IndexFill::~IndexFill() = default;

sts_status IndexFill::add(oid_t oid, oid_t class_id) {
  if (!batched_)
    return oos_index_object_update(task_, tree_, criteria_, oid, class_id, KeyChange::kInsert);
  for (const IndexKeyBytes& key : maker_.keys_of(oid, ValueSource::kBuffered)) {
    // One of another length is refused as the entry that is there already, as one by one.
    if (key.size() != shape_.leaf.key_length) continue;
    records_.insert(records_.end(), key.begin(), key.end());
    append_u32(records_, oid);
    append_u32(records_, class_id);
  }
  if (records_.size() >= run_bytes_) spill();
  return sts::OK;
}

std::vector<NodeEntry> IndexFill::sorted_entries() const {
  std::vector<NodeEntry> entries;
  entries.reserve(records_.size() / record_bytes());
  for (size_t at = 0; at < records_.size(); at += record_bytes()) {
    entries.push_back(record_entry(Bytes(records_).subspan(at, record_bytes()), shape_));
  }
  mir_idx_sort(shape_, entries);
  return entries;
}

void IndexFill::spill() {
  if (records_.empty()) return;
  if (can_spill_ && !spill_.is_open() && open_spill_file(spill_)) {
    (void)spill_.close();
    can_spill_ = false;
  }
  const std::vector<NodeEntry> entries = sorted_entries();
  std::vector<uint8_t> block;
  block.reserve(kSpillBlockBytes + record_bytes());
  uint64_t end = spilled_bytes_;
  const auto write_block = [&] {
    can_spill_ = can_spill_ && !spill_.write_at(end, block);
    end += block.size();
    block.clear();
  };
  for (size_t i = 0; i < entries.size() && can_spill_; ++i) {
    append_record(block, entries[i]);
    if (block.size() >= kSpillBlockBytes) write_block();
  }
  if (!block.empty()) write_block();
  if (can_spill_) {
    runs_.push_back({spilled_bytes_, entries.size()});
    spilled_bytes_ = end;
  } else {
    // Without room for the run it goes into the tree now, which takes longer but gives the same
    // tree; the runs written so far are merged at the end.
    insert(entries);
  }
  records_.clear();
}

void IndexFill::insert(std::span<const NodeEntry> entries) {
  const auto in_transaction = suspend_version(task_);
  // An object's keys are distinct, so a refusal would be an entry that is there already, which one
  // by one passes over as well.
  for (size_t done = 0;
       mir_idx_insert_many(task_, shape_, entries, false, done) != TreeInsert::kInserted;) {
    ++done;
  }
}

// Reads the sorted runs of the spill file side by side, a block of each at a time.
class IndexFill::Merge {
 public:
  explicit Merge(const IndexFill& fill) : fill_(fill) {
    for (const Run& run : fill.runs_) {
      readers_.push_back({run.offset, run.offset + run.records * fill.record_bytes()});
      if (refill(readers_.back())) heap_.push_back(readers_.size() - 1);
    }
    std::ranges::make_heap(heap_, after());
  }

  // The next entry, whose bytes hold until the next call; false after the last.
  bool next(NodeEntry& entry) {
    if (heap_.empty()) return false;
    std::ranges::pop_heap(heap_, after());
    Reader& reader = readers_[heap_.back()];
    // The entry points into the block, which the next call may read over: copy it out first.
    last_.assign(reader.block.begin() + reader.position,
                 reader.block.begin() + reader.position + fill_.record_bytes());
    entry = record_entry(last_, fill_.shape_);
    reader.position += fill_.record_bytes();
    if (reader.position < reader.block.size() || refill(reader)) {
      std::ranges::push_heap(heap_, after());
    } else {
      heap_.pop_back();
    }
    return true;
  }

 private:
  struct Reader {
    uint64_t offset;  // of the next block
    uint64_t end;
    std::vector<uint8_t> block;
    size_t position = 0;
  };

  NodeEntry current(const Reader& reader) const {
    return record_entry(Bytes(reader.block).subspan(reader.position, fill_.record_bytes()),
                        fill_.shape_);
  }

  // The heap's order: its top is the reader with the smallest entry.
  struct After {
    const Merge* merge;
    bool operator()(size_t a, size_t b) const {
      const NodeEntry x = merge->current(merge->readers_[a]);
      const NodeEntry y = merge->current(merge->readers_[b]);
      return tree_compare(merge->fill_.shape_, x.key, x.value, {y.key, y.value}) > 0;
    }
  };
  After after() const { return {this}; }

  bool refill(Reader& reader) {
    const uint64_t length = std::min<uint64_t>(reader.end - reader.offset, kSpillBlockBytes);
    reader.block.resize(length - length % fill_.record_bytes());
    reader.position = 0;
    if (reader.block.empty()) return false;
    size_t count = 0;
    if (const SystemError error = fill_.spill_.read_at(reader.offset, reader.block, count)) {
      sts_raise(sts_from_system(error));
    }
    if (count != reader.block.size()) sts_raise(sts::ss::BUGCHECK);
    reader.offset += reader.block.size();
    return true;
  }

  const IndexFill& fill_;
  std::vector<Reader> readers_;
  std::vector<size_t> heap_;
  std::vector<uint8_t> last_;
};

void IndexFill::finish() {
  if (runs_.empty()) {
    // All of them in memory: no file.
    if (!records_.empty()) insert(sorted_entries());
  } else {
    spill();
    Merge merge(*this);
    std::vector<uint8_t> bytes;
    std::vector<NodeEntry> entries;
    const size_t batch = kSpillBlockBytes / record_bytes();
    bytes.reserve(batch * record_bytes());
    for (bool more = true; more;) {
      bytes.clear();
      entries.clear();
      NodeEntry entry;
      while (entries.size() < batch && (more = merge.next(entry))) {
        append_record(bytes, entry);
        entries.push_back({});
      }
      // The entries point into `bytes`, which no longer moves.
      for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = record_entry(Bytes(bytes).subspan(i * record_bytes(), record_bytes()), shape_);
      }
      if (!entries.empty()) insert(entries);
    }
    runs_.clear();
    spilled_bytes_ = 0;
  }
  (void)spill_.close();
  records_.clear();
  records_.shrink_to_fit();
}

}  // namespace rv
