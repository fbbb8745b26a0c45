/*
 * Builds, stores and compares the literals of the schema model and maps value kinds to database
 * type codes. Each factory starts from an empty literal, sets type, encoding and dimensions as
 * needed, and copies the caller's data into the literal, which so owns what it holds. Rank 0
 * stands for a single value or for no data, and dims describe lists and arrays. Equals relies on
 * that layout: it settles type, rank and dimensions first, then compares the elements by the rules
 * of their type.
 */
#include "sdl/model/values.h"

#include <ravonel/utilities.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdl/model/elements.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// The size of one element of a type's data; 0 for strings and types without data.
size_t element_size(RvTypeCode type) {
  // The size must match what the factories copy: a Boolean is held in four bytes, and a list has
  // the size of its scalar. FromDatabase also takes a nonzero result as proof that it knows the
  // type.
  switch (type) {
    case RV_CHAR:
    case RV_BYTE:
    case RV_BYTES:
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
      return 1;
    case RV_BOOLEAN:
    case RV_BOOLEAN_LIST:
    case RV_INTEGER:
    case RV_INTEGER_LIST:
      return sizeof(int32_t);
    case RV_SHORT:
    case RV_SHORT_LIST:
      return sizeof(int16_t);
    case RV_LONG:
    case RV_LONG_LIST:
      return sizeof(int64_t);
    case RV_FLOAT:
    case RV_FLOAT_LIST:
      return sizeof(float);
    case RV_DOUBLE:
    case RV_DOUBLE_LIST:
      return sizeof(double);
    case RV_DATE:
    case RV_DATE_LIST:
    case RV_TIMESTAMP:
    case RV_TIMESTAMP_LIST:
      return sizeof(RvTimestamp);
    case RV_INTERVAL:
    case RV_INTERVAL_LIST:
      return sizeof(RvInterval);
    case RV_NUMERIC:
    case RV_NUMERIC_LIST:
      return sizeof(RvNumeric);
    default:
      return 0;
  }
}

bool is_string_type(RvTypeCode type) { return type == RV_STRING || type == RV_TEXT; }

size_t unit_size_of(uint32_t encoding) { return encoding == RV_UTF16 ? 2 : 1; }

// The units of a zero-terminated string with its terminator.
std::vector<uint8_t> string_units(const void* text, size_t unit_size) {
  // The terminator is part of the result, so an empty string still gives one zero unit and is
  // never mistaken for no data.
  const auto* bytes = static_cast<const uint8_t*>(text);
  const size_t length =
      unit_size == 2 ? utf16strlen(text, SIZE_MAX) : std::strlen(static_cast<const char*>(text));
  return {bytes, bytes + length + unit_size};
}

bool same_string(const void* a, size_t a_unit, const void* b, size_t b_unit) {
  // A null equals only another null. Strings of different unit sizes are unequal without a look at
  // the text, even when they spell the same.
  if (!a || !b) return !a && !b;
  if (a_unit != b_unit) return false;
  return string_units(a, a_unit) == string_units(b, b_unit);
}

template <class T>
T element_at(const void* data, size_t index) {
  // Copying the bytes out avoids any demand on the alignment of the data.
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(data) + index * sizeof(T), sizeof(T));
  return value;
}

template <class T>
bool same_numbers(const void* a, const void* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const T x = element_at<T>(a, i), y = element_at<T>(b, i);
    // A byte comparison would not do: NaN must differ from itself, and 0.0 must equal -0.0.
    if (std::isnan(x) || std::isnan(y) || x != y) return false;
  }
  return true;
}

template <class T, class Compare>
bool same_records(const void* a, const void* b, size_t count, Compare compare) {
  for (size_t i = 0; i < count; ++i) {
    const T x = element_at<T>(a, i), y = element_at<T>(b, i);
    // Starts as unequal, so a comparison that fails counts as a difference.
    int32_t order = 1;
    if (!RV_SUCCEEDED(compare(&order, &x, &y)) || order != 0) return false;
  }
  return true;
}

bool same_integer_sets(const void* a, const void* b, size_t count) {
  // The caller has checked that both have the same count. Repetitions do not matter: 1, 1, 2 and
  // 1, 2, 2 both reduce to 1, 2 and are equal.
  std::vector<int32_t> x(count), y(count);
  std::memcpy(x.data(), a, count * sizeof(int32_t));
  std::memcpy(y.data(), b, count * sizeof(int32_t));
  std::ranges::sort(x);
  std::ranges::sort(y);
  // Every element of each occurs in the other: the same sets of distinct values.
  x.erase(std::unique(x.begin(), x.end()), x.end());
  y.erase(std::unique(y.begin(), y.end()), y.end());
  return x == y;
}

void log_unsupported(SdlLog& log, RvTypeCode type) {
  const char* name = RvTypeToString(type);
  sdl_log_error(log, "Type \"%s\" is not yet supported", name ? name : "");
}

template <class T>
std::unique_ptr<OdlLiteralValue> scalar(RvTypeCode type, const T& value) {
  // List copies the element and makes a list of one, which is then turned into a single value by
  // clearing rank and dims[0]. T must have the size that element_size gives for the type, since
  // that many bytes are read from the value.
  auto literal = OdlLiteralValue::List(type, 1, &value);
  literal->rank = 0;
  literal->dims[0] = 0;
  return literal;
}

}  // namespace

// ---- Successors

void OdlSuccessors::Add(OdlElt* element, SdlLog& log) {
  // A clash is logged but the element is appended all the same, so the list can hold the name
  // twice. Elements without a name are not checked.
  if (element->name && elements.FindByName(*element->name)) {
    sdl_log_error(log, "%s \"%s\" is specified twice", element->KindName(), *element->name);
  }
  elements.Append(element);
}

OdlElt* OdlSuccessors::FindByOid(RvOid oid) const { return elements.FindByOid(oid); }

// ---- Literals

void OdlLiteralValue::set_bytes(const void* bytes, size_t size) {
  has_data_ = true;
  const auto* from = static_cast<const uint8_t*>(bytes);
  bytes_.assign(from, from + size);
}

void OdlLiteralValue::set_strings(uint32_t count, const char* const* strings, uint32_t unit_size) {
  has_data_ = true;
  strings_.clear();
  pointers_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (strings[i]) {
      strings_.emplace_back(string_units(strings[i], unit_size));
    } else {
      strings_.emplace_back();
    }
  }
  // Taken only now that strings_ has its final size: each pointer refers into the entry of the
  // same index, and a null entry stays a null pointer. Changing strings_ later would leave them
  // dangling.
  for (const auto& string : strings_) pointers_.push_back(string ? string->data() : nullptr);
}

uint32_t OdlLiteralValue::ElementCount() const {
  uint32_t count = 1;
  // Rank 0 gives 1, dims of 2 and 3 give 6, and a zero in any dimension gives 0.
  for (uint32_t i = 0; i < rank && i < kOdlMaxRank; ++i) count *= dims[i];
  return count;
}

const void* OdlLiteralValue::data() const {
  if (!has_data_) return nullptr;
  if (type == RV_STRING_LIST) return pointers_.data();
  return bytes_.data();
}

// For UTF-16 the pointer leads to two-byte units, so a reader has to look at encoding before
// treating it as plain text.
const char* OdlLiteralValue::text() const {
  return has_data_ && is_string_type(type) ? reinterpret_cast<const char*>(bytes_.data()) : nullptr;
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Null() {
  return std::make_unique<OdlLiteralValue>();
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Boolean(uint32_t value) {
  return scalar(RV_BOOLEAN, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Char(char value) {
  return scalar(RV_CHAR, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Byte(uint8_t value) {
  return scalar(RV_BYTE, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Short(int16_t value) {
  return scalar(RV_SHORT, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Integer(int32_t value) {
  return scalar(RV_INTEGER, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Long(int64_t value) {
  return scalar(RV_LONG, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Float(float value) {
  return scalar(RV_FLOAT, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Double(double value) {
  return scalar(RV_DOUBLE, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Interval(const RvInterval& value) {
  return scalar(RV_INTERVAL, value);
}
std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Numeric(const RvNumeric& value) {
  return scalar(RV_NUMERIC, value);
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Timestamp(const RvTimestamp& value,
                                                            uint32_t type_kind) {
  if (type_kind == kOdlTimestamp) return scalar(RV_TIMESTAMP, value);
  if (type_kind == kOdlDate) return scalar(RV_DATE, value);
  auto untyped = Null();
  untyped->set_bytes(&value, sizeof value);
  return untyped;
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::String(const char* text, uint32_t encoding_kind,
                                                         uint32_t type_kind) {
  auto literal = Null();
  literal->type = type_kind == kOdlText ? RV_TEXT : RV_STRING;
  literal->encoding = odl_encoding_code(encoding_kind);
  // Type and encoding stay set, so a null string differs from an empty one only by its missing
  // data.
  if (!text) return literal;
  if (encoding_kind == kOdlUtf16) {
    uint16_t* units = nullptr;
    uint32_t length = 0;
    if (RV_SUCCEEDED(RvStringAsciiToUtf16(&units, &length, text)) && units) {
      literal->set_bytes(units, length + sizeof(uint16_t));
      RvMFree(units);
    } else {
      // Text that cannot be converted becomes an empty string, not a null one.
      const uint16_t none = 0;
      literal->set_bytes(&none, sizeof none);
    }
  } else {
    literal->set_bytes(text, std::strlen(text) + 1);
  }
  return literal;
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Media(uint32_t length, const uint8_t* data,
                                                        uint32_t type_kind) {
  RvTypeCode type = RV_BYTES;
  if (type_kind == kOdlAudio) type = RV_AUDIO;
  if (type_kind == kOdlImage) type = RV_IMAGE;
  if (type_kind == kOdlVideo) type = RV_VIDEO;
  // Kinds other than the three above count as plain bytes. Media are held as a list of bytes: rank
  // 1 with the length in dims[0].
  return List(type, length, data);
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::List(RvTypeCode list_type, uint32_t count,
                                                       const void* data) {
  auto literal = Null();
  literal->type = list_type;
  literal->dims[0] = count;
  // Without data only dims[0] records the count. String lists must not come here: their element
  // size is 0, so nothing would be copied.
  if (data) {
    literal->rank = 1;
    literal->set_bytes(data, count * element_size(list_type));
  }
  return literal;
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::TimestampList(uint32_t count,
                                                                const RvTimestamp* data,
                                                                uint32_t type_kind) {
  auto literal = List(type_kind == kOdlDate ? RV_DATE_LIST : RV_TIMESTAMP_LIST, count, data);
  // Cleared only after List has used the type to work out how many bytes to copy.
  if (type_kind != kOdlDate && type_kind != kOdlTimestamp) literal->type = RV_NULL;
  return literal;
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::StringList(uint32_t count,
                                                             const char* const* strings,
                                                             uint32_t encoding_kind) {
  auto literal = Null();
  literal->type = RV_STRING_LIST;
  literal->encoding = odl_encoding_code(encoding_kind);
  literal->dims[0] = count;
  if (!strings) return literal;
  literal->rank = 1;
  if (encoding_kind != kOdlUtf16) {
    literal->set_strings(count, strings, 1);
    return literal;
  }
  std::vector<uint16_t*> converted(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    // An entry that fails to convert becomes a null element, and the others are unaffected.
    if (strings[i] && !RV_SUCCEEDED(RvStringAsciiToUtf16(&converted[i], nullptr, strings[i]))) {
      converted[i] = nullptr;
    }
  }
  // set_strings makes its own copies in two-byte units; after that the converted buffers can be
  // released.
  literal->set_strings(count, reinterpret_cast<const char* const*>(converted.data()), 2);
  for (uint16_t* units : converted) RvMFree(units);
  return literal;
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::Array(RvTypeCode list_type,
                                                        std::span<const uint32_t> dims,
                                                        const void* data) {
  auto literal = Null();
  literal->type = list_type;
  // Dimensions past kOdlMaxRank are dropped, which keeps the copy within dims; the element count
  // then comes from the kept ones.
  literal->rank = static_cast<uint32_t>(std::min<size_t>(dims.size(), kOdlMaxRank));
  std::copy_n(dims.begin(), literal->rank, literal->dims.begin());
  if (!data) {
    literal->rank = 0;
    return literal;
  }
  if (list_type == RV_STRING_LIST) {
    // Strings are read as single-byte text here, with no encoding set.
    literal->set_strings(literal->ElementCount(), static_cast<const char* const*>(data), 1);
  } else {
    literal->set_bytes(data, literal->ElementCount() * element_size(list_type));
  }
  return literal;
}

std::unique_ptr<OdlLiteralValue> OdlLiteralValue::FromDatabase(RvTypeCode type, const void* data,
                                                               uint32_t rank, const uint32_t* dims,
                                                               const char* attribute_name,
                                                               SdlLog& log, uint32_t encoding) {
  auto literal = Null();
  literal->type = type;
  literal->rank = std::min(rank, kOdlMaxRank);
  for (uint32_t i = 0; i < literal->rank; ++i) literal->dims[i] = dims ? dims[i] : 0;
  // Strings have no element size, so they are listed by name; for other types a zero size means
  // unknown.
  const bool known =
      type == RV_NULL || type == RV_STRING_LIST || is_string_type(type) || element_size(type) != 0;
  if (!known) {
    const char* name = RvTypeToString(type);
    sdl_log_error(log, "Type \"%s\" for attribute \"%s\" is not yet supported", name ? name : "",
                  attribute_name ? attribute_name : "");
    literal->rank = 0;
    return literal;
  }
  if (!data || type == RV_NULL) {
    literal->rank = 0;
    return literal;
  }
  const uint32_t unit = encoding == RV_UTF16 ? 2 : 1;
  if (unit == 2) literal->encoding = RV_UTF16;
  if (is_string_type(type)) {
    literal->has_data_ = true;
    literal->bytes_ = string_units(data, unit);
  } else if (type == RV_STRING_LIST) {
    literal->set_strings(literal->ElementCount(), static_cast<const char* const*>(data), unit);
  } else {
    // The data must hold as many elements as the dimensions multiply to; a single value has rank 0
    // and counts as one.
    literal->set_bytes(data, literal->ElementCount() * element_size(type));
  }
  return literal;
}

bool OdlLiteralValue::Equals(const OdlLiteralValue* other, bool ordered, SdlLog& log) const {
  // No conversion takes place: an Integer 1 and a Long 1 are unequal.
  if (!other || type != other->type || rank != other->rank) return false;
  const void* a = data();
  const void* b = other->data();
  if (rank == 0) {
    switch (type) {
      case RV_NULL:
        return true;
      case RV_STRING:
      case RV_TEXT:
        return same_string(a, unit_size_of(encoding), b, unit_size_of(other->encoding));
      default:
        break;
    }
    if (!a || !b) return !a && !b;
    switch (type) {
      case RV_CHAR:
      case RV_BYTE:
        return element_at<uint8_t>(a, 0) == element_at<uint8_t>(b, 0);
      case RV_BOOLEAN:
      case RV_INTEGER:
        return element_at<int32_t>(a, 0) == element_at<int32_t>(b, 0);
      case RV_SHORT:
        return element_at<int16_t>(a, 0) == element_at<int16_t>(b, 0);
      case RV_LONG:
        return element_at<int64_t>(a, 0) == element_at<int64_t>(b, 0);
      case RV_FLOAT:
        return same_numbers<float>(a, b, 1);
      case RV_DOUBLE:
        return same_numbers<double>(a, b, 1);
      case RV_DATE:
      case RV_TIMESTAMP:
        return same_records<RvTimestamp>(a, b, 1, RvTimestampCompare);
      case RV_INTERVAL:
        return same_records<RvInterval>(a, b, 1, RvIntervalCompare);
      case RV_NUMERIC:
        return same_records<RvNumeric>(a, b, 1, RvNumericCompare);
      // A single value of a type not listed, such as one byte of media, goes on to the code below,
      // where rank 0 means no dimensions to compare and a count of 1.
      default:
        break;
    }
  }
  // Shape counts as well as size: 2 by 3 and 3 by 2 both hold 6 elements but differ.
  for (uint32_t i = 0; i < rank; ++i) {
    if (dims[i] != other->dims[i]) return false;
  }
  const size_t count = ElementCount();
  // Relies on the order of the type codes: those handled below must lie between RV_AUDIO and
  // RV_NUMERIC_LIST.
  if (type < RV_AUDIO || type > RV_NUMERIC_LIST) {
    log_unsupported(log, type);
    return false;
  }
  if (!a || !b) return !a && !b;
  if (count == 0) return true;
  switch (type) {
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
    case RV_BYTES:
      return std::memcmp(a, b, count) == 0;
    case RV_BOOLEAN_LIST:
      return std::memcmp(a, b, count * sizeof(uint32_t)) == 0;
    case RV_STRING_LIST: {
      const auto* x = static_cast<const void* const*>(a);
      const auto* y = static_cast<const void* const*>(b);
      for (size_t i = 0; i < count; ++i) {
        if (!same_string(x[i], unit_size_of(encoding), y[i], unit_size_of(other->encoding))) {
          return false;
        }
      }
      return true;
    }
    case RV_FLOAT_LIST:
      return same_numbers<float>(a, b, count);
    case RV_DOUBLE_LIST:
      return same_numbers<double>(a, b, count);
    case RV_DATE_LIST:
    case RV_TIMESTAMP_LIST:
      return same_records<RvTimestamp>(a, b, count, RvTimestampCompare);
    case RV_INTERVAL_LIST:
      return same_records<RvInterval>(a, b, count, RvIntervalCompare);
    case RV_SHORT_LIST:
      return std::memcmp(a, b, count * sizeof(int16_t)) == 0;
    case RV_LONG_LIST:
      return std::memcmp(a, b, count * sizeof(int64_t)) == 0;
    case RV_NUMERIC_LIST:
      return same_records<RvNumeric>(a, b, count, RvNumericCompare);
    case RV_INTEGER_LIST:
      // The only place where ordered matters; other lists are compared by position whatever the
      // flag.
      return ordered ? std::memcmp(a, b, count * sizeof(int32_t)) == 0
                     : same_integer_sets(a, b, count);
    default:
      log_unsupported(log, type);
      return false;
  }
}

// ---- Types

uint32_t odl_encoding_code(uint32_t encoding_kind) {
  switch (encoding_kind) {
    case kOdlUtf8:
      return RV_UTF8;
    case kOdlUtf16:
      return RV_UTF16;
    default:
      return RV_ASCII;
  }
}

namespace {

// Which collections a value kind takes: every one, the Set, List and Bag only, or none.
enum class Collections { kAll, kSetListBag, kNone };

struct KindCodes {
  RvTypeCode scalar;
  RvTypeCode collection;
  Collections allowed;
};

// The index is the value kind, so the rows must stay in the order of the kind constants. A row
// gives the code for a single value, the code shared by its collections and which collections are
// allowed; RV_NULL marks a combination without a code. Rows can share a code: those of RV_CHAR and
// RV_BYTE both give RV_BYTES for a collection.
constexpr KindCodes kKindCodes[] = {
    {RV_FLOAT, RV_FLOAT_LIST, Collections::kAll},
    {RV_DOUBLE, RV_DOUBLE_LIST, Collections::kAll},
    {RV_INTEGER, RV_INTEGER_LIST, Collections::kAll},
    {RV_SHORT, RV_SHORT_LIST, Collections::kAll},
    {RV_CHAR, RV_BYTES, Collections::kAll},
    {RV_STRING, RV_STRING_LIST, Collections::kAll},
    {RV_BOOLEAN, RV_BOOLEAN_LIST, Collections::kAll},
    {RV_BYTE, RV_BYTES, Collections::kAll},
    {RV_NULL, RV_NULL, Collections::kNone},
    {RV_TIMESTAMP, RV_TIMESTAMP_LIST, Collections::kSetListBag},
    {RV_NULL, RV_NULL, Collections::kNone},
    {RV_DATE, RV_DATE_LIST, Collections::kSetListBag},
    {RV_INTERVAL, RV_INTERVAL_LIST, Collections::kSetListBag},
    {RV_NUMERIC, RV_NUMERIC_LIST, Collections::kSetListBag},
    {RV_LONG, RV_LONG_LIST, Collections::kSetListBag},
    {RV_TEXT, RV_NULL, Collections::kNone},
    {RV_AUDIO, RV_NULL, Collections::kNone},
    {RV_IMAGE, RV_NULL, Collections::kNone},
    {RV_VIDEO, RV_NULL, Collections::kNone},
    {RV_ANY, RV_NULL, Collections::kNone},
};
// Catches a kind added without a row, but not rows in the wrong order.
static_assert(std::size(kKindCodes) == kOdlNamed);

}  // namespace

RvTypeCode odl_type_code(uint32_t kind, int32_t collection) {
  if (kind >= std::size(kKindCodes)) return RV_NULL;
  const KindCodes& codes = kKindCodes[kind];
  // For Long the row allows Set, List and Bag: a Bag gives RV_LONG_LIST, an Array ends in RV_NULL,
  // and a scalar returns here before the allowed collections are looked at.
  if (collection == kOdlScalar) return codes.scalar;
  bool allowed = false;
  switch (codes.allowed) {
    case Collections::kAll:
      // Takes every collection from kOdlSet to kOdlSequence, so those constants must stay one
      // unbroken range; a number outside it is refused.
      allowed = collection >= kOdlSet && collection <= kOdlSequence;
      break;
    case Collections::kSetListBag:
      allowed = collection == kOdlSet || collection == kOdlListCollection || collection == kOdlBag;
      break;
    case Collections::kNone:
      break;
  }
  return allowed ? codes.collection : RvTypeCode{RV_NULL};
}

RvTypeCode OdlType::TypeCode() const { return odl_type_code(kind, collection); }

}  // namespace rv
