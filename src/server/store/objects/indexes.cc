#include "server/store/objects/indexes.h"

#include <algorithm>

#include "server/store/objects/support.h"
#include "server/store/trees/index.h"
#include "server/store/trees/tree.h"

namespace rv {
namespace {

// A batch of 1 MB of keys: dozens of entries for each leaf of a large tree.
constexpr size_t kFillBatchBytes = size_t{1} << 20;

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

IndexFill::IndexFill(rur_task& task, oid_t tree, const IndexCriteria& criteria)
    : task_(task),
      tree_(tree),
      criteria_(criteria),
      shape_([&] {
        const auto in_transaction = suspend_version(task);
        return mir_tree_get_info(task, tree);
      }()),
      batched_(shape_.duplicates && !shape_.is_dictionary() && !criteria.dsc.is_string_key()),
      maker_(task, criteria) {}

sts_status IndexFill::add(oid_t oid, oid_t class_id) {
  if (!batched_)
    return oos_index_object_update(task_, tree_, criteria_, oid, class_id, KeyChange::kInsert);
  for (const IndexKeyBytes& key : maker_.keys_of(oid, ValueSource::kBuffered)) {
    // One of another length is refused as the entry that is there already, as one by one.
    if (key.size() != shape_.leaf.key_length) continue;
    keys_.insert(keys_.end(), key.begin(), key.end());
    objects_.emplace_back(oid, class_id);
  }
  if (keys_.size() >= kFillBatchBytes) finish();
  return sts::OK;
}

void IndexFill::finish() {
  if (objects_.empty()) return;
  const size_t length = shape_.leaf.key_length;
  std::vector<NodeEntry> entries;
  entries.reserve(objects_.size());
  for (size_t i = 0; i < objects_.size(); ++i) {
    entries.push_back(
        {Bytes(keys_).subspan(i * length, length), objects_[i].first, objects_[i].second});
  }
  mir_idx_sort(shape_, entries);
  const auto in_transaction = suspend_version(task_);
  // An object's keys are distinct, so a refusal would be an entry that is there already, which one
  // by one passes over as well.
  for (size_t done = 0;
       mir_idx_insert_many(task_, shape_, entries, false, done) != TreeInsert::kInserted;) {
    ++done;
  }
  keys_.clear();
  objects_.clear();
}

}  // namespace rv
