// One attribute value in the object cache.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "client/objects/values/value_type.h"
#include "runtime/ids.h"

namespace rv {

class RvsStream;
struct AttributeEntry;
struct StoredValue;

// Of a list; also the most bytes of a string or text.
inline constexpr uint32_t kMaxElements = 0x7FFFFFFF;

// A value as an application passes it. `data` is null for a NULL string and for an empty list.
struct RvApplicationValue {
  uint32_t type = RV_NULL;
  const void* data = nullptr;
  uint32_t rank = 0;   // 1 for a list with elements
  uint32_t count = 0;  // those elements
  RvCharacterEncoding encoding = RV_ASCII;

  // Whether these agree with each other and with `value_type`, and every date, timestamp and
  // interval is a real one. Records nothing.
  sts_status CheckValue(const RvValueType& value_type) const;
};

// Elements that replace a range of a list, or bytes that replace a range of a text.
struct RvListRange {
  const void* elements = nullptr;
  uint32_t count = 0;
  uint32_t first = 0;  // an index, RV_END_OFFSET or RV_CURRENT_OFFSET
  bool discard_after = false;
};

// A value is held in its stored form, so that writing a record and making a key copy bytes. A large
// list or text may instead be server-held: it then lies in a value object of its own, and only its
// length is here. Operations that take `server` record their failures there.
//
// The absent value is the lack of one: it is not written, and reads as the attribute's default.
// RV_NULL, the NULL string and the empty list are values like any other.
class RvValue {
 public:
  // The absent value.
  RvValue() = default;

  static RvValue Null() { return Empty(TypeCode::kNull); }
  // The NULL string or text, or the list without elements.
  static RvValue Empty(TypeCode type);
  static RvValue Boolean(bool value);
  static RvValue Integer(int32_t value);
  static RvValue IntegerList(std::span<const int32_t> values);
  static RvValue String(std::string_view text);

  TypeCode code() const { return static_cast<TypeCode>(code_); }  // RV_NULL when absent
  const RvValueType& type() const { return RvValueType::Of(code()); }
  bool is_absent() const { return form_ == Form::kAbsent; }
  bool is_null_string() const { return form_ == Form::kNullString; }
  bool is_server_held() const { return form_ == Form::kServerHeld; }
  // The elements of a list, the bytes of a string or text, otherwise 0.
  uint32_t count() const { return count_; }

  // For the values of the meta-schema. A value of another type gives false, none or nothing.
  bool AsBoolean() const;
  std::optional<int32_t> AsInteger() const;
  std::optional<int32_t> IntegerAt(uint32_t index) const;  // of a held RV_INTEGER_LIST
  std::string_view AsString() const;                       // followed by a zero byte

  // The stored contents of a held value.
  Bytes GetData() const { return text_bytes(bytes_); }
  // The stored contents of any value. Those of a server-held one are read into `scratch`.
  sts_status Contents(RvsStream& server, ByteVector& scratch, StoredValue& contents) const;

  // Object records.

  sts_status Get(RvsStream& server, const AttributeEntry& entry);
  // Appends the whole entry.
  void Put(oid_t attribute, ByteVector& out) const;
  // The bytes that follow the entry's head.
  uint32_t GetStoredSize() const;

  // The application form.

  // Becomes the value given, which has passed CheckValue.
  sts_status CopyIn(RvsStream& server, const RvApplicationValue& value);
  uint32_t GetRank() const;
  sts_status GetDimension(RvsStream& server, uint32_t& count) const;
  uint64_t GetSize(const RvTypeInfo& info) const;
  // `size` goes in as the room in `buffer` and comes out as the bytes used. NOTENOUGHSPACE.
  sts_status CopyOut(RvsStream& server, const RvTypeInfo& info, void* buffer, uint32_t& size) const;
  // `copy` is for RvMFree; it is null when the value has no bytes.
  sts_status CopyToNew(RvsStream& server, const RvTypeInfo& info, void*& copy) const;
  sts_status Print(RvsStream& server, const RvTypeInfo& info, std::string& text) const;

  // Ranges, of a value whose type takes them. A failure changes nothing in the client.

  // `count` goes in as the room in `buffer` and comes out as the elements copied.
  sts_status GetElements(RvsStream& server, const RvTypeInfo& info, void* buffer, uint32_t& count,
                         uint32_t first) const;
  sts_status SetElements(RvsStream& server, const RvListRange& range);

  // Deletes the value object, if there is one, and leaves the value absent.
  sts_status Discard(RvsStream& server);

  // Field by field, where std::swap would make three moves of the bytes.
  friend void swap(RvValue& a, RvValue& b) noexcept {
    std::swap(a.code_, b.code_);
    std::swap(a.form_, b.form_);
    std::swap(a.count_, b.count_);
    std::swap(a.value_object_, b.value_object_);
    std::swap(a.cursor_, b.cursor_);
    a.bytes_.swap(b.bytes_);
  }

 private:
  enum class Form : uint8_t { kAbsent, kNullString, kHeld, kServerHeld };

  // Lies beyond every list, so that a range at the cursor fails until another has set it.
  static constexpr uint32_t kNoCursor = 0x80000000;

  RvValue(TypeCode type, uint32_t count, Bytes stored);

  sts_status Fill(RvsStream& server, const RvApplicationValue& value);
  sts_status CopyWhole(RvsStream& server, const RvTypeInfo& info, void* buffer) const;
  sts_status ReadElements(RvsStream& server, const RvTypeInfo& info, uint32_t first, uint32_t count,
                          void* buffer) const;
  void CopyOutStringList(const RvTypeInfo& info, void* buffer) const;
  sts_status WriteHeld(RvsStream& server, uint32_t first, Bytes stored, uint32_t new_count);
  sts_status WriteServerHeld(RvsStream& server, uint32_t first, Bytes stored, uint32_t new_count);

  uint8_t code_ = RV_NULL;
  Form form_ = Form::kAbsent;
  uint32_t count_ = 0;
  oid_t value_object_ = 0;
  mutable uint32_t cursor_ = kNoCursor;
  std::string bytes_;  // a string, so that scalars and short strings take no allocation
};

}  // namespace rv
