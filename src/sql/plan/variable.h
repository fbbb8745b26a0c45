// The numbered values of a statement: its constants, its variables and its intermediate results.

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "ravonel/types.h"
#include "runtime/numeric.h"
#include "runtime/status.h"
#include "sql/common/value.h"

namespace rv {

class RvUserAppli;

// A value in the form that the exported calls take and give. It points into a variable, and lasts
// until that variable changes or is converted again.
struct RvSQLApiValue {
  TypeCode type = TypeCode::kNull;  // kNull when the value has no such form
  const void* data = nullptr;       // null too for an empty list
  uint32_t size = 0;                // in bytes; that of a string includes its terminator
  uint32_t count = 0;               // the elements of a list or the bytes of a medium
  bool is_list = false;             // media too
};

// An SqlValue, which has the widest type of its family, and the type that it was declared with.
// Comparison, arithmetic and the functions are those of sql/common, applied to value().
class RvSQLVariable {
 public:
  RvSQLVariable() = default;  // NULL
  explicit RvSQLVariable(SqlValue value) { Set(std::move(value)); }
  RvSQLVariable(SqlValue value, TypeCode declared) { Set(std::move(value), declared); }

  // The zero or the empty value of a type; for an internal code, the marker itself.
  static RvSQLVariable OfType(TypeCode declared, SqlEncoding encoding = SqlEncoding::kAscii);
  // `declared` is an integer type or BOOLEAN.
  static RvSQLVariable Long(int64_t value, TypeCode declared = TypeCode::kLong);
  static RvSQLVariable Double(double value, TypeCode declared = TypeCode::kDouble);
  static RvSQLVariable Numeric(const rvs_numeric& value);
  // `declared` is STRING, TEXT or CHAR. UTF-16 text is given as its bytes.
  static RvSQLVariable String(std::string_view text, SqlEncoding encoding = SqlEncoding::kAscii,
                              TypeCode declared = TypeCode::kString);
  static RvSQLVariable Binary(Bytes bytes, TypeCode declared = TypeCode::kBytes);
  static RvSQLVariable Time(rvs_timestamp value, TypeCode declared = TypeCode::kTimestamp);
  static RvSQLVariable Interval(rvs_interval value);
  static RvSQLVariable Oid(oid_t oid);
  static RvSQLVariable Selection(std::span<const oid_t> ids);
  // Raises as sql_list_append.
  static RvSQLVariable List(TypeCode declared, std::span<const SqlValue> elements,
                            SqlEncoding encoding = SqlEncoding::kAscii);

  // The type in which values of a declared type are held.
  static TypeCode HeldType(TypeCode declared);

  const SqlValue& value() const { return value_; }
  // For a change that keeps the type.
  SqlValue& mutable_value() { return value_; }
  TypeCode type() const { return value_.type(); }
  TypeCode declared_type() const { return declared_type_; }
  void set_declared_type(TypeCode type) { declared_type_ = type; }
  SqlEncoding encoding() const { return value_.encoding(); }
  void set_encoding(SqlEncoding encoding) { value_.set_encoding(encoding); }
  bool IsEmptyList() const { return value_.is_list() && value_.count() == 0; }

  // The setters leave the public fields below as they are.
  void Set(SqlValue value, TypeCode declared);
  void Set(SqlValue value);
  // Declared as `expected`, or as the list of that, when the value fits it; otherwise as it is
  // held.
  void SetComputed(SqlValue value, TypeCode expected);
  void Assign(const RvSQLVariable& other) { Set(other.value_, other.declared_type_); }
  void SetNull() { Set({}); }
  void SetLong(int64_t value, TypeCode declared = TypeCode::kLong) {
    Assign(Long(value, declared));
  }
  void SetString(std::string_view text, SqlEncoding encoding = SqlEncoding::kAscii) {
    Assign(String(text, encoding));
  }
  void SetOid(oid_t oid) { Assign(Oid(oid)); }
  // The id as a string: "0x2a".
  void SetOidText(oid_t oid);
  void SetSelection(std::span<const oid_t> ids) { Assign(Selection(ids)); }

  // Whether both are constants and one can stand for the other.
  bool EqualsConstant(const RvSQLVariable& other) const;

  // -- Values of objects. Failures are recorded in `app`.

  // An attribute that the object has no value for gives its default, with the default mark; a NULL
  // string has the null mark. With `leave_media`, for a value that only the application will look
  // at, the bytes of a medium stay in the object until it asks for them.
  sts_status LoadAttribute(RvUserAppli& app, oid_t object, oid_t attribute,
                           bool leave_media = false);
  bool IsFromAttribute(oid_t object, oid_t attribute) const {
    return source_.object == object && source_.attribute == attribute && attribute != 0;
  }

  struct Source {
    oid_t object = 0;
    oid_t attribute = 0;
    uint32_t bytes_left_behind = 0;  // of a medium
  };
  const Source& source() const { return source_; }

  // Converts to `wanted`, or to the declared type for ANY. NUMERICOVERFLOW
  // for a number that does not fit. A selection becomes the handle of the
  // context's "__DefaultSelection__".
  sts_status GetApiValue(RvUserAppli& app, TypeCode wanted, RvSQLApiValue& out);

  uint32_t number = 0;  // from 1, once it is in a chain
  bool is_constant = false;
  bool is_parameter = false;  // of a stored method: the caller gives the value, the plan has none
  oid_t selection_class = 0;
  // Counts the list elements that went into a sum, of which the average is then taken.
  int64_t summed_elements = 0;
  NumericType summed_type = {0, 0};  // of those elements, when they are NUMERIC

 private:
  sts_status MakeDefaultSelection(RvUserAppli& app);

  SqlValue value_;
  TypeCode declared_type_ = TypeCode::kNull;
  Source source_;
  RvCtxHandle selection_ = 0;
  ByteVector converted_;
};

// All the values of a statement. References to them stay valid as the chain grows.
class RvSQLValueChain {
 public:
  // Gives the value's number.
  uint32_t Append(RvSQLVariable variable = {});
  // Marks the value constant, and gives the number of an equal constant when there is one.
  uint32_t AppendConstant(RvSQLVariable constant);
  std::optional<uint32_t> FindEqualInChain(const RvSQLVariable& constant) const;

  // Throws std::out_of_range for a number that no value has.
  RvSQLVariable& operator[](uint32_t number) { return variables_.at(number - 1); }
  const RvSQLVariable& operator[](uint32_t number) const { return variables_.at(number - 1); }
  bool contains(uint32_t number) const { return number >= 1 && number <= size(); }

  // Also the highest number.
  uint32_t size() const { return static_cast<uint32_t>(variables_.size()); }
  auto begin() const { return variables_.begin(); }
  auto end() const { return variables_.end(); }

 private:
  std::deque<RvSQLVariable> variables_;
};

// The element type of the attribute's basic type; STRING when it has none.
TypeCode RvSQLGetAttributeDeclaredType(RvUserAppli& app, oid_t attribute);

}  // namespace rv
