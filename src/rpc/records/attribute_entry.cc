/*
 * Turns attribute entries into bytes and back. The append functions write a head and then the
 * value, choosing the length field by form. Decoding starts in the inline
 * AttributeEntry::decode(), which has already cut the value to value_size() bytes when it hands
 * the marked forms to the code here. String list elements have their own reader and writer, used
 * on the contents of an entry.
 */
#include "rpc/records/attribute_entry.h"

#include "rpc/records/words.h"

namespace rv {
namespace {

constexpr size_t kTypeOffset = AttributeHead::kTypeOffset;
constexpr size_t kLengthOffset = AttributeHead::kLengthOffset;

// Unsigned arithmetic wraps, so this is its own inverse and has no overflow case: 5000 becomes
// 0xFFFFEC78, and that becomes 5000 again.
uint32_t negated(uint32_t value) { return 0 - value; }

void append_head(ByteVector& out, const AttributeHead& head) {
  out.resize(out.size() + AttributeHead::kSize);
  // The span is taken after the resize, which may move the storage.
  head.encode(MutableBytes(out).last(AttributeHead::kSize));
}

bool decode_counted(Bytes value, AttributeEntry& entry) {
  if (value.empty()) return true;
  if (value.size() < kWordSize) return false;
  const auto count = load<uint32_t>(value, 0);
  // The sign of the count word tells the two forms apart: zero or more means that the elements
  // follow, negative means that an object id does.
  if (static_cast<int32_t>(count) >= 0) {
    entry.count = count;
    entry.data = value.subspan(kWordSize);
    // No element is smaller than a byte.
    return count <= entry.data.size();
  }
  if (value.size() != kSeparateListSize) return false;
  entry.count = negated(count);
  entry.value_object = load<uint32_t>(value, kWordSize);
  // Id 0 is refused because a value_object of 0 tells callers that the contents are inline.
  return entry.value_object != 0;
}

}  // namespace

bool is_counted_type(TypeCode type) {
  switch (type) {
    case TypeCode::kAudio:
    case TypeCode::kImage:
    case TypeCode::kVideo:
    case TypeCode::kBooleanList:
    case TypeCode::kStringList:
    case TypeCode::kDoubleList:
    case TypeCode::kFloatList:
    case TypeCode::kDateList:
    case TypeCode::kTimestampList:
    case TypeCode::kIntervalList:
    case TypeCode::kBytes:
    case TypeCode::kShortList:
    case TypeCode::kIntegerList:
    case TypeCode::kLongList:
    case TypeCode::kNumericList:
      return true;
    default:
      return false;
  }
}

void AttributeHead::encode(MutableBytes bytes) const {
  store(bytes, 0, attribute);
  store(bytes, kTypeOffset, static_cast<uint8_t>(type));
  store(bytes, kLengthOffset, length);
}

std::optional<AttributeEntry> AttributeEntry::decode_marked(const AttributeHead& head,
                                                            Bytes value) {
  AttributeEntry entry;
  entry.head = head;
  // value[0] exists, since value_size() is 1 for the null forms.
  if (head.is_null()) return value[0] == 0 ? std::optional(entry) : std::nullopt;
  if (head.is_separate_text()) {
    // A text of 70000 bytes has the length field 0xFFFEEE90, which gives 70000 back here.
    entry.count = negated(head.length);
    entry.value_object = load<uint32_t>(value, 0);
    if (entry.value_object == 0) return std::nullopt;
  } else if (!decode_counted(value, entry)) {
    return std::nullopt;
  }
  return entry;
}

void append_scalar_entry(ByteVector& out, oid_t attribute, TypeCode type, Bytes value) {
  append_head(out, {attribute, type, static_cast<uint32_t>(value.size())});
  append_bytes(out, value);
}

void append_null_entry(ByteVector& out, oid_t attribute, TypeCode string_or_text) {
  append_head(out, {attribute, string_or_text, kNullLength});
  out.push_back(0);
}

void append_counted_entry(ByteVector& out, oid_t attribute, TypeCode type, uint32_t count,
                          Bytes elements) {
  append_head(out, {attribute, type, static_cast<uint32_t>(kWordSize + elements.size())});
  append_words(out, {count});
  append_bytes(out, elements);
}

void append_separate_entry(ByteVector& out, oid_t attribute, TypeCode type, uint32_t count,
                           oid_t value_object) {
  // A text keeps its negated size in the length field itself, so a size of 1 would become
  // 0xFFFFFFFF and read as NULL. A list keeps it in the count word, where minus 1 is an ordinary
  // value.
  if (type == TypeCode::kText) {
    append_head(out, {attribute, type, negated(count)});
    append_words(out, {value_object});
  } else {
    append_head(out, {attribute, type, kSeparateListSize});
    append_words(out, {negated(count), value_object});
  }
}

std::optional<StringListReader::Element> StringListReader::next() {
  if (rest_.size() < kWordSize) return std::nullopt;
  const auto length = load<uint32_t>(rest_, 0);
  const bool is_null = length == kNullLength;
  const size_t size = is_null ? 1 : length;
  // The word was checked above, so the subtraction cannot wrap. Failing here leaves rest_ as it
  // was, which keeps at_end() false.
  if (size > rest_.size() - kWordSize) return std::nullopt;
  if (is_null && rest_[kWordSize] != 0) return std::nullopt;
  const Element element{is_null, is_null ? Bytes() : rest_.subspan(kWordSize, size)};
  // "abc" takes 7 bytes and a NULL element 5, its zero byte included.
  rest_ = rest_.subspan(kWordSize + size);
  return element;
}

void append_string_element(ByteVector& out, std::optional<Bytes> text) {
  if (!text) {
    append_words(out, {kNullLength});
    out.push_back(0);
    return;
  }
  append_words(out, {static_cast<uint32_t>(text->size())});
  append_bytes(out, *text);
}

}  // namespace rv
