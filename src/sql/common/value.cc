/*
 * Stores and edits the contents of SQL values, inside the value while they are short and in a
 * shared, quota-charged buffer otherwise. Changes go through resize(), which gives the value
 * memory of its own before anything is written, except that appends write directly when an
 * unshared buffer has room. String lists have entries of varying length, so their count and the
 * place of the element found last are remembered, and every edit must keep that state in step with
 * the contents.
 */
#include "sql/common/value.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/status.h"
#include "sql/common/memory_quota.h"

namespace rv {
namespace {

// Plans and replies give sizes in 32 bits, and offsets must stay clear of the sign.
constexpr uint64_t kMaxContentsSize = std::numeric_limits<int32_t>::max();

// Moves past one entry of a string list.
void skip_entry(ByteReader& entries) {
  const auto length = entries.read<uint32_t>();
  // A NULL entry is its length word alone; no bytes follow.
  if (length != SqlValue::kNullEntry) entries.skip(length);
}

uint32_t count_entries(Bytes contents) {
  uint32_t count = 0;
  for (ByteReader entries(contents); !entries.at_end(); ++count) skip_entry(entries);
  return count;
}

}  // namespace

struct SqlValue::Buffer {
  // Takes `wanted` bytes when the quota allows, else `needed`.
  Buffer(uint64_t needed, uint64_t wanted) : capacity(wanted) {
    // Spare room is optional: if the quota refuses it, the exact size is charged instead, and only
    // that may raise.
    if (!charge.try_add(wanted)) charge.add(capacity = needed);
    bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  }

  MemoryCharge charge;
  uint64_t capacity;
  std::unique_ptr<uint8_t[]> bytes;
};

const uint8_t* SqlValue::buffer_data() const { return buffer_->bytes.get(); }

uint8_t* SqlValue::resize(uint64_t size, size_t kept) {
  if (size > kMaxContentsSize) sts_raise(sts::rvs::QUOTAEXCEEDED);
  const uint8_t* const old = kept > 0 ? data() : nullptr;
  // Keeps the old buffer alive until the copy below is done, as `old` may point into it.
  std::shared_ptr<Buffer> replaced;
  // A use count of 0 means no buffer yet, above 1 a shared one; neither may be written to.
  if (size > kInlineSize && (buffer_.use_count() != 1 || buffer_->capacity < size)) {
    const bool growing = kept > 0 && size > size_;
    // Doubling keeps repeated appends cheap: growing from 24 to 32 bytes asks for 64 and settles
    // for 32 when the quota is short.
    const uint64_t wanted = growing ? std::min(2 * size, kMaxContentsSize) : size;
    // The new buffer is made before the old one is given up, so a quota error leaves the value
    // unchanged.
    replaced = std::exchange(buffer_, std::make_shared<Buffer>(size, wanted));
  }
  uint8_t* const contents = size > kInlineSize ? buffer_->bytes.get() : inline_;
  if (old && old != contents) std::memcpy(contents, old, kept);
  size_ = static_cast<uint32_t>(size);
  return contents;
}

MutableBytes SqlValue::prepare(TypeCode type, uint64_t size) {
  uint8_t* const contents = resize(size, 0);
  start(type, size_);
  return {contents, size_};
}

void SqlValue::set_bytes(TypeCode type, Bytes contents) {
  // Counted before anything is overwritten, as `contents` may lie in this value; a malformed list
  // also raises while the old value is still whole.
  const uint32_t count = type == TypeCode::kStringList ? count_entries(contents) : 0;
  // `contents` may lie in a shared buffer that prepare() lets go of.
  const auto keep_alive = buffer_.use_count() > 1 ? buffer_ : nullptr;
  store_bytes(prepare(type, contents.size()), 0, contents);
  // Set last, because prepare() clears the list state.
  strings_.count = count;
}

void SqlValue::splice(size_t offset, size_t removed, Bytes inserted) {
  const Bytes old_part = slice(bytes(), offset, removed);
  StringListState strings;
  if (type_ == TypeCode::kStringList) {
    // Entries before the splice do not move, so a cursor at or before `offset` stays valid; a
    // later one goes back to the first entry.
    strings = strings_.cursor_offset <= offset ? strings_ : StringListState{strings_.count};
    strings.count += count_entries(inserted) - count_entries(old_part);
  }

  const size_t old_size = size_;
  const size_t new_size = old_size - removed + inserted.size();
  // Room for the longer of both states, so that the tail can be moved within it.
  const size_t room = std::max(old_size, new_size);
  const MutableBytes contents(resize(room, old_size), room);
  // The tail moves before the insertion is written, which could otherwise overwrite it. Replacing
  // 4 bytes at 10 of 30 by 10 bytes moves the 16 bytes from 14 to 20.
  store_bytes(contents, offset + inserted.size(),
              contents.subspan(offset + removed, old_size - offset - removed));
  store_bytes(contents, offset, inserted);
  if (new_size < room) resize(new_size, new_size);

  strings_ = strings;
  marks_.sorted = false;
}

void SqlValue::append(Bytes bytes) {
  // What a growing list mostly finds: room left in a buffer of its own.
  if (type_ != TypeCode::kStringList && size_ > kInlineSize && buffer_.use_count() == 1 &&
      buffer_->capacity - size_ >= bytes.size()) {
    // memcpy must not be given the null pointer that an empty view may have.
    if (!bytes.empty()) std::memcpy(buffer_->bytes.get() + size_, bytes.data(), bytes.size());
    size_ += static_cast<uint32_t>(bytes.size());
    strings_ = {};
    marks_.sorted = false;
    return;
  }
  splice(size_, 0, bytes);
}

void SqlValue::append_ids(std::span<const oid_t> ids) {
  while (!ids.empty()) {
    // As much as append() would take into the room of the buffer, one id after another.
    const bool has_room = type_ != TypeCode::kStringList && size_ > kInlineSize &&
                          buffer_.use_count() == 1 && buffer_->capacity - size_ >= sizeof(oid_t);
    if (!has_room) {
      // This single append moves the contents to a larger or unshared buffer when needed; the next
      // round can then copy a run. `ids` must not view this value, whose old buffer may go here.
      append_id(ids.front());
      ids = ids.subspan(1);
      continue;
    }
    const size_t fits = std::min(ids.size(), (buffer_->capacity - size_) / sizeof(oid_t));
    std::memcpy(buffer_->bytes.get() + size_, ids.data(), fits * sizeof(oid_t));
    size_ += static_cast<uint32_t>(fits * sizeof(oid_t));
    strings_ = {};
    marks_.sorted = false;
    ids = ids.subspan(fits);
  }
}

std::span<oid_t> SqlValue::mutable_ids() {
  marks_.sorted = false;
  // Resizing to the same size copies a shared buffer, so that writes through the span do not reach
  // other values.
  return {reinterpret_cast<oid_t*>(resize(size_, size_)), size_ / sizeof(oid_t)};
}

size_t SqlValue::count() const {
  // Uses the type with the null mark applied, so a value marked NULL has no elements.
  if (is(TypeCode::kStringList)) return strings_.count;
  const size_t element_size = sql_element_size(type());
  return element_size == 0 ? 0 : size_ / element_size;
}

size_t SqlValue::element_offset(size_t index) const {
  if (type_ != TypeCode::kStringList) return index * sql_element_size(type_);
  if (index == strings_.count) return size_;
  // Entries can only be walked forward. With the cursor at 5, element 7 takes two steps, while
  // element 3 starts again from 0.
  if (index < strings_.cursor_index) strings_ = {strings_.count};
  ByteReader entries(bytes());
  entries.seek(strings_.cursor_offset);
  for (size_t at = strings_.cursor_index; at < index; ++at) skip_entry(entries);
  strings_.cursor_index = static_cast<uint32_t>(index);
  strings_.cursor_offset = static_cast<uint32_t>(entries.position());
  return entries.position();
}

void SqlValue::element(size_t index, SqlValue& out) const {
  ByteReader in(slice(bytes(), element_offset(index)));
  switch (type_) {
    case TypeCode::kStringList: {
      const auto length = in.read<uint32_t>();
      if (length == kNullEntry) return out.set_null();
      return out.set_string(as_text(in.read_bytes(length)), encoding_);
    }
    case TypeCode::kBooleanList:
      // Handled apart because a list holds a BOOLEAN in one byte, a scalar in eight.
      return out.set_boolean(in.read<uint8_t>() != 0);
    case TypeCode::kSelection:
      return out.set_oid(in.read<oid_t>());
    default:
      // The packed bytes of these elements are also the contents of the scalar, so they are copied
      // as they are.
      return out.set_bytes(RvSQLListElementType(type_), in.read_bytes(sql_element_size(type_)));
  }
}

size_t sql_element_size(TypeCode list_type) {
  switch (list_type) {
    case TypeCode::kBooleanList:
      return 1;
    case TypeCode::kSelection:
      return sizeof(oid_t);
    case TypeCode::kLongList:
    case TypeCode::kDoubleList:
    case TypeCode::kDateList:
    case TypeCode::kTimestampList:
    case TypeCode::kIntervalList:
      return sizeof(int64_t);
    case TypeCode::kNumericList:
      return sizeof(rvs_numeric);
    default:
      // Lists of narrower types, such as SHORT or FLOAT, also end here: a value holds them
      // widened.
      return 0;
  }
}

bool sql_type_has_data(TypeCode type) {
  using enum TypeCode;
  return type == kString || type == kText || type == kBytes || type == kAudio || type == kImage ||
         type == kVideo || type == kSelection || RvSQLIsListType(type);
}

}  // namespace rv
