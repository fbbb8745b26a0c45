// The value side of the ODL model: pointer lists, named property values, literal values in the
// database's own in-memory layouts, successor lists and type descriptors.
//
// A list never owns what it points to, but for the property-value lists, which own their values.
// Element lists keep a case-folded name index beside their order, so lookups by name take constant
// time and find the first element of that name.

#pragma once

#include <ravonel/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/text.h"

namespace rv {

class OdlElt;
struct SdlLog;

// Pointers in their order. Null items are allowed.
template <class T>
class OdlList {
 public:
  virtual ~OdlList() = default;

  void Append(T* item) { items_.push_back(item); }
  // The last item, taken out of the list; null when it is empty.
  T* Pop() {
    if (items_.empty()) return nullptr;
    T* last = items_.back();
    RemoveAt(items_.size() - 1);
    return last;
  }
  void Clear() { items_.clear(); }
  // An index at or beyond the end changes nothing.
  void RemoveAt(size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
  }
  // The first slot that holds `item`, if any.
  void Remove(const T* item) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == item) return RemoveAt(i);
    }
  }
  bool Contains(const T* item) const {
    for (const T* held : items_) {
      if (held == item) return true;
    }
    return false;
  }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T* operator[](size_t index) const { return items_[index]; }
  T* front() const { return items_.empty() ? nullptr : items_.front(); }
  T* back() const { return items_.empty() ? nullptr : items_.back(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  std::vector<T*> items_;
};

// The key under which names are compared: ASCII case does not count.
inline std::string odl_name_key(std::string_view name) { return aoctolower(name); }

// Elements, found by name or by object id. T may be incomplete where the list is declared.
template <class T>
class OdlEltList : public OdlList<T> {
 public:
  void Append(T* item) {
    OdlList<T>::Append(item);
    if (item && item->name) index_[odl_name_key(*item->name)].push_back(item);
  }
  T* Pop() {
    if (this->items_.empty()) return nullptr;
    T* last = this->items_.back();
    RemoveAt(this->items_.size() - 1);
    return last;
  }
  void Clear() {
    OdlList<T>::Clear();
    index_.clear();
  }
  void RemoveAt(size_t index) {
    if (index >= this->items_.size()) return;
    unindex(this->items_[index]);
    OdlList<T>::RemoveAt(index);
  }
  void Remove(const T* item) {
    for (size_t i = 0; i < this->items_.size(); ++i) {
      if (this->items_[i] == item) return RemoveAt(i);
    }
  }

  // The first element of that name; with `unscoped_only`, the first that IsUnscoped.
  T* FindByName(std::string_view name, bool unscoped_only = false) const {
    const auto found = index_.find(odl_name_key(name));
    if (found == index_.end()) return nullptr;
    for (T* element : found->second) {
      if (!unscoped_only || element->IsUnscoped()) return element;
    }
    return nullptr;
  }
  T* FindByOid(RvOid oid) const {
    for (T* element : this->items_) {
      if (element && element->rvOid == oid) return element;
    }
    return nullptr;
  }

 private:
  void unindex(T* item) {
    if (!item || !item->name) return;
    const auto bucket = index_.find(odl_name_key(*item->name));
    if (bucket == index_.end()) return;
    auto& elements = bucket->second;
    for (auto i = elements.begin(); i != elements.end(); ++i) {
      if (*i == item) {
        elements.erase(i);
        break;
      }
    }
    if (elements.empty()) index_.erase(bucket);
  }

  std::unordered_map<std::string, std::vector<T*>> index_;
};

// ---- Values

class OdlValue {
 public:
  enum Kind : uint32_t { kLiteral = 0, kSuccessors = 1 };

  explicit OdlValue(Kind kind) : kind(kind) {}
  virtual ~OdlValue() = default;

  const Kind kind;
};

// The elements that a relationship value names, in their order; not owned.
class OdlSuccessors : public OdlValue {
 public:
  OdlSuccessors() : OdlValue(kSuccessors) {}

  // Appends the element; one of the same name being there already is logged as an error first.
  void Add(OdlElt* element, SdlLog& log);
  OdlElt* FindByOid(RvOid oid) const;

  OdlEltList<OdlElt> elements;
};

inline constexpr uint32_t kOdlMaxRank = 8;

// A value in the layout that the client library reads and writes (include/ravonel/types.h): an
// RvTypeCode and the bytes of one element, or of a list or array of them. A string list holds an
// array of string pointers, each of which may be null. UTF-16 strings are 16-bit units that end in
// a zero unit.
class OdlLiteralValue : public OdlValue {
 public:
  OdlLiteralValue() : OdlValue(kLiteral) {}  // RV_NULL

  static std::unique_ptr<OdlLiteralValue> Null();
  static std::unique_ptr<OdlLiteralValue> Boolean(uint32_t value);
  static std::unique_ptr<OdlLiteralValue> Char(char value);
  static std::unique_ptr<OdlLiteralValue> Byte(uint8_t value);
  static std::unique_ptr<OdlLiteralValue> Short(int16_t value);
  static std::unique_ptr<OdlLiteralValue> Integer(int32_t value);
  static std::unique_ptr<OdlLiteralValue> Long(int64_t value);
  static std::unique_ptr<OdlLiteralValue> Float(float value);
  static std::unique_ptr<OdlLiteralValue> Double(double value);
  static std::unique_ptr<OdlLiteralValue> Interval(const RvInterval& value);
  static std::unique_ptr<OdlLiteralValue> Numeric(const RvNumeric& value);
  // `type_kind` 9 gives a Timestamp, 11 a Date; any other leaves the type RV_NULL.
  static std::unique_ptr<OdlLiteralValue> Timestamp(const RvTimestamp& value, uint32_t type_kind);
  // A String, or a Text for type kind 15. Encoding kind 3 reads "\u" escapes into UTF-16, 2 is
  // UTF-8 and any other plain. A null text gives a null string.
  static std::unique_ptr<OdlLiteralValue> String(const char* text, uint32_t encoding_kind,
                                                 uint32_t type_kind = 5);
  // Audio, Image or Video for type kinds 16 to 18, else Bytes.
  static std::unique_ptr<OdlLiteralValue> Media(uint32_t length, const uint8_t* data,
                                                uint32_t type_kind);

  // A list of `count` elements copied from `data` (list code `list_type`); null data gives a list
  // without data that still counts `count` in its dimension.
  static std::unique_ptr<OdlLiteralValue> List(RvTypeCode list_type, uint32_t count,
                                               const void* data);
  static std::unique_ptr<OdlLiteralValue> TimestampList(uint32_t count, const RvTimestamp* data,
                                                        uint32_t type_kind);
  // Null strings stay null.
  static std::unique_ptr<OdlLiteralValue> StringList(uint32_t count, const char* const* strings,
                                                     uint32_t encoding_kind);
  // Arrays of Bytes, Short, Integer, Float, Double and String lists, with their dimensions.
  static std::unique_ptr<OdlLiteralValue> Array(RvTypeCode list_type,
                                                std::span<const uint32_t> dims, const void* data);

  // A copy of a value read from the database. `encoding` tells a UTF-16 string (9) from others.
  // A type that the model does not hold is logged and gives a value without data.
  static std::unique_ptr<OdlLiteralValue> FromDatabase(RvTypeCode type, const void* data,
                                                       uint32_t rank, const uint32_t* dims,
                                                       const char* attribute_name, SdlLog& log,
                                                       uint32_t encoding = 0);

  // Whether the two hold the same value; integer lists compare as sets unless `ordered`. A type
  // that cannot be compared is logged and is unequal.
  bool Equals(const OdlLiteralValue* other, bool ordered, SdlLog& log) const;

  // The element count: the product of the dimensions, 1 for a scalar.
  uint32_t ElementCount() const;
  // The value in the client library's layout; null when there is no data.
  const void* data() const;
  bool has_data() const { return has_data_; }
  // The text of an 8-bit string; null for no data.
  const char* text() const;

  RvTypeCode type = RV_NULL;
  uint32_t encoding = 0;  // 1 ASCII, 5 UTF-8, 9 UTF-16; 0 for a non-string
  uint32_t rank = 0;
  std::array<uint32_t, kOdlMaxRank> dims{};

 private:
  void set_bytes(const void* bytes, size_t size);
  void set_strings(uint32_t count, const char* const* strings, uint32_t unit_size);

  bool has_data_ = false;
  std::vector<uint8_t> bytes_;
  // A string list: each string's units with their terminator, and the pointers that data() gives.
  std::vector<std::optional<std::vector<uint8_t>>> strings_;
  std::vector<const void*> pointers_;
};

// ---- Named property values of an element

class OdlPropValue {
 public:
  explicit OdlPropValue(std::string_view name) : name(name) {}
  virtual ~OdlPropValue() = default;

  bool written = false;  // in the database already
  const std::string name;
};

class OdlAttValue : public OdlPropValue {
 public:
  OdlAttValue(std::string_view name, std::unique_ptr<OdlValue> value)
      : OdlPropValue(name), value(std::move(value)) {}

  std::unique_ptr<OdlValue> value;
  // The line of the rv_property setting that gave the value; 0 for a value of the element's own
  // declaration, which takes the element's line.
  int line = 0;

  const OdlLiteralValue* literal() const {
    return value && value->kind == OdlValue::kLiteral
               ? static_cast<const OdlLiteralValue*>(value.get())
               : nullptr;
  }
};

// `ordered`: the database keeps the successors in the ODL order. `owned`: a successor that the ODL
// value no longer lists goes with the link.
class OdlRelValue : public OdlPropValue {
 public:
  OdlRelValue(std::string_view name, bool ordered, bool owned)
      : OdlPropValue(name), owned(owned), ordered(ordered) {}

  OdlSuccessors successors;
  const bool owned;
  const bool ordered;
};

// Owns its values; keeps them in insertion order.
template <class V>
class OdlPropValueList {
 public:
  V* Append(std::unique_ptr<V> value) {
    values_.push_back(std::move(value));
    return values_.back().get();
  }
  V* FindByName(std::string_view name) const {
    for (const auto& value : values_) {
      if (equal_ignoring_case(value->name, name)) return value.get();
    }
    return nullptr;
  }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  V* operator[](size_t index) const { return values_[index].get(); }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  std::vector<std::unique_ptr<V>> values_;
};

using OdlAttValueList = OdlPropValueList<OdlAttValue>;
using OdlRelValueList = OdlPropValueList<OdlRelValue>;

// ---- Type descriptors

// The value kinds of types and literals.
enum OdlKind : uint32_t {
  kOdlFloat = 0,
  kOdlDouble = 1,
  kOdlInteger = 2,
  kOdlShort = 3,
  kOdlChar = 4,
  kOdlString = 5,
  kOdlBoolean = 6,
  kOdlByte = 7,
  kOdlNull = 8,
  kOdlTimestamp = 9,
  kOdlTime = 10,
  kOdlDate = 11,
  kOdlInterval = 12,
  kOdlNumeric = 13,
  kOdlLong = 14,
  kOdlText = 15,
  kOdlAudio = 16,
  kOdlImage = 17,
  kOdlVideo = 18,
  kOdlAny = 19,
  kOdlNamed = 20,  // a type named by an identifier
};

enum OdlCollection : int32_t {
  kOdlSet = 0,
  kOdlArray = 1,
  kOdlListCollection = 2,
  kOdlBag = 3,
  kOdlSequence = 4,
  kOdlScalar = 5,
  kOdlNamedContainer = 6,  // a relationship's container of rv_container_parameters
};

// String encodings as the grammar writes them.
enum OdlEncodingKind : uint32_t {
  kOdlNoEncoding = 0,
  kOdlPlain = 1,
  kOdlUtf8 = 2,
  kOdlUtf16 = 3,
};

// The RvCharacterEncoding of an encoding kind.
uint32_t odl_encoding_code(uint32_t encoding_kind);

class OdlType {
 public:
  OdlType(uint32_t kind, int32_t collection) : kind(kind), collection(collection) {}
  OdlType(std::string_view name, int32_t collection)
      : kind(kOdlNamed), collection(collection), name(name) {}

  // The RvTypeCode of the kind and collection; RV_NULL for a type that cannot be stored.
  RvTypeCode TypeCode() const;

  uint32_t kind;
  int32_t collection;
  std::optional<std::string> name;  // for kOdlNamed only
  bool bounded = false;
  uint32_t encodingKind = kOdlPlain;
};

using OdlTypeList = std::vector<std::unique_ptr<OdlType>>;

// The RvTypeCode of a value kind alone or in a collection; RV_NULL where there is none.
RvTypeCode odl_type_code(uint32_t kind, int32_t collection);

}  // namespace rv
