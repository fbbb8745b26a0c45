// The value of an SQL expression, the same in client and server.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/numeric.h"
#include "runtime/time.h"
#include "runtime/type_code.h"
#include "sql/common/type_rules.h"

namespace rv {

// A value has the widest type of its family (LONG for every integer, DOUBLE for FLOAT, and so for
// lists), except that DATE stays apart from TIMESTAMP.
//
// Its contents are the bytes of a scalar, or what a plan carries as the value's data:
//   strings, BYTES, media   the bytes, without a terminator
//   BOOLEAN list            a byte an element
//   STRING list             for each element {u32 length, bytes}; length kNullEntry for NULL
//   other lists, SELECTION  the elements, packed; times in their 8-byte form
//
// Up to 24 bytes lie inside the value. Longer contents lie in a buffer that copies share until one
// of them changes; the setters reuse a buffer that is not shared, so a value that is set once a row
// allocates nothing. Buffers are charged to the MemoryQuota in scope: whatever makes contents grow
// may raise RVS-E-QUOTAEXCEEDED.
//
// One value belongs to one thread, even for reading. Its copies may go to other threads.
class SqlValue {
 public:
  static constexpr uint32_t kNullEntry = 0xFFFFFFFF;

  SqlValue() = default;  // NULL
  SqlValue(const SqlValue&) = default;
  SqlValue& operator=(const SqlValue&) = default;
  // Moving leaves NULL behind.
  SqlValue(SqlValue&& other) noexcept { *this = std::move(other); }
  SqlValue& operator=(SqlValue&& other) noexcept {
    if (this == &other) return *this;
    *this = other;
    other.buffer_.reset();
    other.reset();
    return *this;
  }

  // NULL also for a value with the null mark.
  TypeCode type() const { return marks_.null ? TypeCode::kNull : type_; }
  TypeCode unmarked_type() const { return type_; }
  bool is(TypeCode type) const { return this->type() == type; }
  bool is_null() const { return is(TypeCode::kNull); }
  bool is_string() const { return is(TypeCode::kString) || is(TypeCode::kText); }
  bool is_time() const { return is(TypeCode::kDate) || is(TypeCode::kTimestamp); }
  bool is_number() const {
    return is(TypeCode::kLong) || is(TypeCode::kDouble) || is(TypeCode::kNumeric);
  }
  bool is_list() const { return RvSQLIsListType(type()); }

  // Every setter clears the marks.
  struct Marks {
    bool null : 1 = false;        // a stored NULL string: it has a type, and counts as NULL
    bool is_default : 1 = false;  // the attribute's default, as the object holds no value
    bool from_char : 1 = false;   // a string read from a CHAR; it casts to its character code
    bool sorted : 1 = false;      // a selection without duplicates, in the order it is to keep
    // Of a value read from an attribute: the TypeCode that the attribute holds, which the value
    // may widen. FLOAT also for a value made for a declared FLOAT (a variable, a parameter, a
    // result, a cast, a list element). 0 for any other value.
    uint8_t stored_type = 0;
  };
  Marks& marks() { return marks_; }
  const Marks& marks() const { return marks_; }

  // Of a string or a string list.
  SqlEncoding encoding() const { return encoding_; }
  void set_encoding(SqlEncoding encoding) { encoding_ = encoding; }

  // Each is for a value of that type; on another it gives nonsense, but reads nothing foreign.
  bool boolean() const { return scalar<int64_t>() != 0; }
  int64_t integer() const { return scalar<int64_t>(); }
  double real() const { return scalar<double>(); }
  rvs_numeric numeric() const { return scalar<rvs_numeric>(); }
  rvs_timestamp time() const { return scalar<rvs_timestamp>(); }
  rvs_interval interval() const { return scalar<rvs_interval>(); }
  oid_t oid() const { return scalar<oid_t>(); }

  // These views last until the value is changed or moved.
  Bytes bytes() const { return {data(), size_}; }
  std::string_view text() const { return as_text(bytes()); }
  std::span<const oid_t> ids() const {
    return {reinterpret_cast<const oid_t*>(data()), size_ / sizeof(oid_t)};
  }

  // A value without contents: NULL, an internal code, or an empty string, list or selection.
  void reset(TypeCode type = TypeCode::kNull) { start(type, 0); }
  void set_null() { reset(); }
  void set_boolean(bool value) { set_scalar(TypeCode::kBoolean, int64_t{value}); }
  void set_integer(int64_t value) { set_scalar(TypeCode::kLong, value); }
  void set_real(double value) { set_scalar(TypeCode::kDouble, value); }
  void set_numeric(const rvs_numeric& value) { set_scalar(TypeCode::kNumeric, value); }
  void set_time(TypeCode type, rvs_timestamp value) { set_scalar(type, value); }
  void set_interval(rvs_interval value) { set_scalar(TypeCode::kInterval, value); }
  void set_oid(oid_t value) { set_scalar(TypeCode::kOid, value); }
  void set_ids(std::span<const oid_t> ids) { set_bytes(TypeCode::kSelection, element_bytes(ids)); }
  void set_string(std::string_view text, SqlEncoding encoding = SqlEncoding::kAscii) {
    set_bytes(TypeCode::kString, text_bytes(text));
    encoding_ = encoding;
  }
  // `contents` may lie in this value. A malformed string list raises SS-F-BADFORMAT.
  void set_bytes(TypeCode type, Bytes contents);
  // Contents of `size` bytes for the caller to fill. Not for a string list.
  MutableBytes prepare(TypeCode type, uint64_t size);

  // Changes the contents in place; `inserted` must not lie in this value. On a string list the
  // range and `inserted` are whole entries. Clears the sorted mark.
  void splice(size_t offset, size_t removed, Bytes inserted);
  void append(Bytes bytes);
  void append_id(oid_t id) { append(bytes_of(id)); }
  // As append_id for each in turn, with the same growth, but a run at a time.
  void append_ids(std::span<const oid_t> ids);
  // Clears the sorted mark.
  std::span<oid_t> mutable_ids();

  // The elements of a list or a selection; 0 for any other value.
  size_t count() const;
  // Where element `index` (from 0, at most count()) begins in the contents. Walking a string list
  // forward costs one step an element.
  size_t element_offset(size_t index) const;
  // Element `index` (from 0, below count()) as a scalar; `out` is another value.
  void element(size_t index, SqlValue& out) const;

 private:
  static constexpr size_t kInlineSize = sizeof(rvs_numeric);
  struct Buffer;

  template <class T>
  T scalar() const {
    return load<T>(inline_);
  }
  template <class T>
  void set_scalar(TypeCode type, const T& value) {
    store(inline_, 0, value);
    start(type, sizeof value);
  }
  void start(TypeCode type, uint32_t size) {
    type_ = type;
    size_ = size;
    marks_ = {};
    strings_ = {};
  }

  const uint8_t* data() const { return size_ <= kInlineSize ? inline_ : buffer_data(); }
  const uint8_t* buffer_data() const;
  // Makes the contents `size` bytes that only this value has, keeping their first `kept` bytes.
  uint8_t* resize(uint64_t size, size_t kept);

  struct StringListState {
    uint32_t count = 0;
    uint32_t cursor_index = 0;  // of the element found last
    uint32_t cursor_offset = 0;
  };

  alignas(8) uint8_t inline_[kInlineSize] = {};
  std::shared_ptr<Buffer> buffer_;
  TypeCode type_ = TypeCode::kNull;
  uint32_t size_ = 0;
  mutable StringListState strings_;
  Marks marks_;
  SqlEncoding encoding_ = SqlEncoding::kAscii;
};

// The size of an element in the contents of a list or a selection; 0 for a string list and for any
// other type.
size_t sql_element_size(TypeCode list_type);

// Whether values of this type have their contents apart from their record in a plan.
bool sql_type_has_data(TypeCode type);

}  // namespace rv
