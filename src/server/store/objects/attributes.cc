#include "server/store/objects/attributes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "server/store/objects/in_place.h"
#include "server/store/objects/object_buffer.h"
#include "server/store/objects/support.h"

namespace rv {
namespace {

sts_status open_object(rur_task& task, oid_t id, oid_t class_id, ValueSource source,
                       ValueReader& reader) {
  const ObjectBuffer* buffer =
      source == ValueSource::kBuffered ? objbuf_table_of(task).lookup(id) : nullptr;
  if (!buffer) return reader.open(ObjectSpace::kAttributes, id, class_id);
  if (buffer->class_id != class_id) return sts::rvs::INVMOB;
  reader.open(buffer->data);
  return sts::OK;
}

// False when there is no such managed object.
bool open_part(rur_task& task, oid_t oid, ValueSource source, ValueReader& part) {
  const sts_status status = open_object(task, oid, kOosMobClass, source, part);
  if (status == sts::rvs::OBJNOTFOUND || status == sts::rvs::INVMOB) return false;
  if (failed(status)) sts_raise(status);
  return true;
}

// None at the end of the part, and at an entry that runs past it.
std::optional<AttributeHead> head_at(ValueReader& part, uint32_t offset) {
  if (!part.holds(offset, AttributeHead::kSize)) return std::nullopt;
  const AttributeHead head = AttributeHead::decode(part.view(offset, AttributeHead::kSize));
  if (!part.holds(offset, head.entry_size())) return std::nullopt;
  return head;
}

AttributeEntry entry_at(ValueReader& part, uint32_t offset, const AttributeHead& head) {
  const auto entry = AttributeEntry::decode(part.view(offset, uint32_t(head.entry_size())));
  if (!entry) sts_raise(sts::rvs::INVMOB);
  return *entry;
}

// A scalar entry, the most common, is taken as it lies rather than decoded in each of its forms.
bool is_plain_scalar(const AttributeHead& head) {
  return !head.is_null() && !head.is_separate_text() && !is_counted_type(head.type);
}

// The same walk as a reader's over a part that lies in its page, without its checks for each
// entry.
bool find_entry_in(Bytes part, oid_t attribute, AttributeEntry& found) {
  bool is_found = false;
  mob_walk_entries(part, [&](const AttributeHead& head, uint64_t offset) {
    if (head.attribute != attribute) return false;
    const Bytes entry = part.subspan(offset, head.entry_size());
    if (is_plain_scalar(head)) {
      found = {.head = head, .data = entry.subspan(AttributeHead::kSize)};
    } else if (const auto decoded = AttributeEntry::decode(entry)) {
      found = *decoded;
    } else {
      sts_raise(sts::rvs::INVMOB);
    }
    return is_found = true;
  });
  return is_found;
}

bool find_entry(ValueReader& part, oid_t attribute, AttributeEntry& found) {
  if (const std::optional<Bytes> whole = part.in_place()) {
    return find_entry_in(*whole, attribute, found);
  }
  uint32_t offset = kPartHeadSize;
  while (const auto head = head_at(part, offset)) {
    if (head->attribute == attribute) {
      found = entry_at(part, offset, *head);
      return true;
    }
    offset += uint32_t(head->entry_size());
  }
  return false;
}

// The value of an attribute in an open part, or false. A value that lies in a value object is
// opened in `separate`, which may be the part's own reader.
bool value_in(rur_task& task, ValueReader& part, oid_t attribute, ValueSource source,
              ValueReader& separate, StoredValue& value) {
  AttributeEntry entry;
  if (!find_entry(part, attribute, entry)) return false;
  Bytes data = entry.data;
  if (entry.value_object != 0) {
    const sts_status status = mob_valobj_read(task, entry.value_object, source, separate);
    if (failed(status)) sts_raise(status);
    data = separate.view(0, separate.length());
    // The entry, not the value object, says how long a text is.
    if (entry.head.is_separate_text() && entry.count < data.size()) {
      data = data.first(entry.count);
    }
  }
  value = {entry.head.type, entry.head.is_null(), entry.count, data};
  return true;
}

}  // namespace

void mob_part_integers(Bytes part, std::span<const oid_t> attributes,
                       std::span<InPlaceAttribute> found) {
  for (InPlaceAttribute& one : found) one.form = InPlaceAttribute::Form::kAbsent;
  size_t missing = attributes.size();
  mob_walk_entries(part, [&](const AttributeHead& head, uint64_t offset) {
    for (size_t i = 0; i < attributes.size(); ++i) {
      // A read takes the first entry of its attribute.
      if (attributes[i] != head.attribute || found[i].form != InPlaceAttribute::Form::kAbsent) {
        continue;
      }
      const uint64_t data = offset + AttributeHead::kSize;
      found[i] = in_place::integer_of(head, part.data() + data, head.value_size());
      --missing;
    }
    return missing == 0;
  });
}

PartLayout::Reading PartLayout::Place::reading_of(const AttributeHead& head) {
  // As in_place::integer_of: a NULL, another type or a value too short for its type is left to a
  // read.
  if (head.is_null()) return Reading::kOther;
  const auto fits = [&](size_t size, Reading reading) {
    return head.value_size() >= size ? reading : Reading::kOther;
  };
  switch (head.type) {
    case TypeCode::kByte:
      return fits(sizeof(uint8_t), Reading::kByte);
    case TypeCode::kShort:
      return fits(sizeof(int16_t), Reading::kShort);
    case TypeCode::kInteger:
      return fits(sizeof(int32_t), Reading::kInteger);
    case TypeCode::kLong:
      return fits(sizeof(int64_t), Reading::kLong);
    default:
      return Reading::kOther;
  }
}

void PartLayout::learn(Bytes part) {
  mob_part_integers(part, attributes_, found_);
  places_.assign(attributes_.size(), Place{});
  std::vector<bool> placed(attributes_.size());
  head_count_ = 0;
  walked_ = kPartHeadSize;
  has_layout_ = part.size() >= kPartHeadSize;
  size_t missing = attributes_.size();
  mob_walk_entries(part, [&](const AttributeHead& head, uint64_t offset) {
    if (head_count_ == kMostHeads) {
      has_layout_ = false;
      return true;
    }
    Head& kept = heads_[head_count_++];
    kept.offset = static_cast<uint32_t>(offset);
    std::memcpy(&kept.first, part.data() + offset, sizeof kept.first);
    kept.last = part[offset + sizeof kept.first];
    walked_ = offset + head.entry_size();
    for (size_t i = 0; i < attributes_.size(); ++i) {
      if (attributes_[i] != head.attribute || placed[i]) continue;
      placed[i] = true;
      places_[i] =
          Place{Place::reading_of(head), static_cast<uint32_t>(offset + AttributeHead::kSize)};
      --missing;
    }
    return missing == 0;
  });
  // A walk that lacked an attribute went on to the part's end, unless an entry cut short ended it:
  // the bytes of that one are not kept.
  to_end_ = missing != 0;
  if (to_end_ && walked_ != part.size()) has_layout_ = false;
}

sts_status oos_check_instance(rur_task& task, ObjectSpace space, oid_t oid, oid_t* first_word,
                              oid_t expected_class) {
  ValueReader reader(task);
  if (const sts_status status = reader.open(space, oid, expected_class); failed(status)) {
    return status;
  }
  if (first_word) reader.copy(0, mutable_bytes_of(*first_word));
  return sts::OK;
}

bool mob_get_attvalue(rur_task& task, oid_t oid, oid_t attribute, ValueSource source,
                      AttributeValue& value) {
  value.release();
  ValueReader& reader = value.reader_;
  if (!open_part(task, oid, source, reader) ||
      !value_in(task, reader, attribute, source, reader, value.value_)) {
    value.value_ = {};
    reader.close();
    return false;
  }
  return true;
}

bool HeldAttributes::get(oid_t oid, oid_t attribute) {
  value_ = {};
  separate_.close();
  // Opening the part, which writes nothing, leaves the stamp as it is.
  const Stamp stamp = stamp_of(oid);
  // Opening the part closes what the reader held.
  if (held_ && *held_ != stamp) held_.reset();
  if (!held_) {
    if (!open(oid)) return false;
    if (may_hold() && part_.in_place()) held_ = stamp;
  } else if (task_.tran) {
    // The transaction's figures count the read as the pin it saves would have.
    task_.tran->reads.fetch_add(1, std::memory_order_relaxed);
  }
  return value_in(task_, part_, attribute, ValueSource::kStored, separate_, value_);
}

// Reads that may hold a part go from page to page; the others pin each object, as every other
// read does.
bool HeldAttributes::open(oid_t oid) {
  if (!may_hold()) {
    page_.release();
    return open_part(task_, oid, ValueSource::kStored, part_);
  }
  // The batch's pin keeps a located part, which the owner gives up before the batch.
  if (const sot_version* located = located_version(oid)) {
    page_.release();
    return succeeded(part_.open_located(oid, kOosMobClass, *located_, *located));
  }
  // A read that may wait for a lock holds no pin meanwhile.
  if (task_.takes_locks() && !task_.unlocked_reads) page_.release();
  const sts_status status = part_.open_in_page(ObjectSpace::kAttributes, oid, kOosMobClass, page_);
  if (succeeded(status)) return true;
  // As when each object is pinned, a read that finds nothing holds nothing.
  page_.release();
  if (status == sts::rvs::OBJNOTFOUND || status == sts::rvs::INVMOB) return false;
  sts_raise(status);
}

const sot_version* HeldAttributes::located_version(oid_t oid) {
  const ltime version = task_.version();
  if (!located_ || version == 0 || located_->version() != version ||
      located_->space() != ObjectSpace::kAttributes) {
    return nullptr;
  }
  return located_->find(oid);
}

void HeldAttributes::end_read() {
  value_ = {};
  separate_.close();
  if (!held_) part_.close();
}

void HeldAttributes::release() {
  value_ = {};
  separate_.close();
  part_.close();
  page_.release();
  held_.reset();
}

HeldAttributes::Stamp HeldAttributes::stamp_of(oid_t oid) const {
  const tm_tran* tran = task_.tran;
  return {oid,
          tran,
          tran ? tran->tid : 0,
          tran ? tran->written : 0,
          task_.version(),
          task_.update_lock_mode};
}

bool HeldAttributes::may_hold() const {
  return !task_.update_lock_mode && (task_.tran != nullptr || task_.version() != 0);
}

sts_status mob_valobj_read(rur_task& task, oid_t value_object, ValueSource source,
                           ValueReader& reader) {
  return open_object(task, value_object, kOosAttValueClass, source, reader);
}

oid_t mob_valobj_next(rur_task& task, oid_t oid, uint32_t& offset) {
  ValueReader part(task);
  if (!open_part(task, oid, ValueSource::kStored, part)) return 0;
  if (offset == 0) offset = kPartHeadSize;
  while (const auto head = head_at(part, offset)) {
    const bool may_be_separate = head->value_size() <= kSeparateListSize;
    const oid_t value_object = may_be_separate ? entry_at(part, offset, *head).value_object : 0;
    offset += uint32_t(head->entry_size());
    if (value_object != 0) return value_object;
  }
  return 0;
}

}  // namespace rv
