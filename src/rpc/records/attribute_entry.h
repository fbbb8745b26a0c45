// One attribute value of a managed object, as it is stored and as it travels.
//
//   u32 attribute id, u8 type, u32 length, then the value. Packed, little-endian.
//
//   form                    length field         value
//   RV_NULL                 0                    nothing
//   scalar, string, text    n                    n bytes
//   NULL string or text     0xFFFFFFFF           one zero byte
//   counted (list, media)   4 + n                i32 element count, n bytes of elements
//   counted, empty          0 or 4               nothing, or a count of 0
//   counted, held apart     8                    i32 minus the count, u32 value object id
//   text, held apart        minus its length     u32 value object id
//
// An element of a string list is a u32 length and its bytes, or 0xFFFFFFFF and one zero byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/type_code.h"

namespace rv {

// The length field of a NULL string, a NULL text or a NULL element of a string list.
inline constexpr uint32_t kNullLength = 0xFFFFFFFF;

// Bytes after the head of a list, and of a text, whose contents are in a value object.
inline constexpr uint32_t kSeparateListSize = 8;
inline constexpr uint32_t kSeparateTextSize = 4;

// Whether a value of this type begins with an element count: the lists and the media types.
bool is_counted_type(TypeCode type);

struct AttributeHead {
  static constexpr size_t kSize = 9;
  static constexpr size_t kTypeOffset = 4;
  static constexpr size_t kLengthOffset = 5;

  oid_t attribute = 0;
  TypeCode type = TypeCode::kNull;
  uint32_t length = 0;  // a marker in two of the forms: step by value_size(), never by this

  // `bytes` holds at least kSize bytes.
  static AttributeHead decode(Bytes bytes);
  void encode(MutableBytes bytes) const;

  bool is_null() const { return length == kNullLength; }
  bool is_separate_text() const {
    return type == TypeCode::kText && !is_null() && static_cast<int32_t>(length) < 0;
  }

  // The bytes that follow the head.
  uint32_t value_size() const {
    if (is_null()) return 1;
    return is_separate_text() ? kSeparateTextSize : length;
  }
  uint64_t entry_size() const { return kSize + uint64_t{value_size()}; }
};

// Inline, since a walk over the entries of a part decodes every head that it passes.
inline AttributeHead AttributeHead::decode(Bytes bytes) {
  const uint8_t* const head = slice(bytes, 0, kSize).data();
  uint32_t attribute;
  uint32_t length;
  std::memcpy(&attribute, head, sizeof attribute);
  std::memcpy(&length, head + kLengthOffset, sizeof length);
  return {attribute, static_cast<TypeCode>(head[kTypeOffset]), length};
}

// A decoded entry. `data` points into the bytes that it was decoded from.
struct AttributeEntry {
  AttributeHead head;
  uint32_t count = 0;      // elements of a counted value, bytes of a separate text, else 0
  oid_t value_object = 0;  // not 0: the contents are the value of this object, and `data` is empty
  Bytes data;              // the contents, without the count word; empty for the null forms

  // Decodes the entry at the start of `bytes`. None when it is cut short or has no valid form.
  static std::optional<AttributeEntry> decode(Bytes bytes);

 private:
  // The forms whose value is more than its bytes: NULL, counted and held apart.
  static std::optional<AttributeEntry> decode_marked(const AttributeHead& head, Bytes value);
};

// Inline, since a load decodes every entry of thousands of objects, most of them plain values.
inline std::optional<AttributeEntry> AttributeEntry::decode(Bytes bytes) {
  if (bytes.size() < AttributeHead::kSize) return std::nullopt;
  const AttributeHead head = AttributeHead::decode(bytes);
  if (head.entry_size() > bytes.size()) return std::nullopt;
  const Bytes value = bytes.subspan(AttributeHead::kSize, head.value_size());
  if (head.is_null() || head.is_separate_text() || is_counted_type(head.type)) {
    return decode_marked(head, value);
  }
  AttributeEntry entry;
  entry.head = head;
  entry.data = value;
  return entry;
}

// Each appends one whole entry to `out`.
void append_scalar_entry(ByteVector& out, oid_t attribute, TypeCode type, Bytes value);
void append_null_entry(ByteVector& out, oid_t attribute, TypeCode string_or_text);
void append_counted_entry(ByteVector& out, oid_t attribute, TypeCode type, uint32_t count,
                          Bytes elements);
// `count` is the element count of a list, or the byte length (at least 2) of a text.
void append_separate_entry(ByteVector& out, oid_t attribute, TypeCode type, uint32_t count,
                           oid_t value_object);

// Reads the stored elements of a string list.
class StringListReader {
 public:
  struct Element {
    bool is_null = false;
    Bytes text;
  };

  explicit StringListReader(Bytes elements) : rest_(elements) {}

  // None at the end, and at an element that is cut short (at_end() is then false).
  std::optional<Element> next();
  bool at_end() const { return rest_.empty(); }

 private:
  Bytes rest_;
};

// Appends one element of a string list; none is the NULL element.
void append_string_element(ByteVector& out, std::optional<Bytes> text);

}  // namespace rv
