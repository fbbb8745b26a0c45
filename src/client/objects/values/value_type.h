// The type table: what each type code means, and how an element of each type converts between the
// form that applications use and the stored form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ravonel/types.h"
#include "runtime/bytes.h"
#include "runtime/status.h"
#include "runtime/type_code.h"

namespace rv {

// What a value needs to know of its attribute in order to take its application form.
struct RvTypeInfo {
  uint32_t precision = 0;
  uint32_t scale = 0;
  RvCharacterEncoding encoding = 0;

  bool is_utf16() const { return encoding == RV_UTF16; }
  // The zero bytes that end a string.
  uint32_t terminator_size() const { return is_utf16() ? 2 : 1; }

  // Those of the numerics in the attribute: 19 and 2 when it names none.
  uint32_t numeric_precision() const { return names_no_scale() ? 19 : precision; }
  uint32_t numeric_scale() const { return names_no_scale() ? 2 : scale; }

 private:
  bool names_no_scale() const { return precision == 0 && scale == 0; }
};

// An element of fixed size: a scalar, an element of a list, a byte of a text. The pointers address
// one element and need no alignment.
struct RvElementType {
  uint32_t application_size;
  uint32_t stored_size;
  // What an element counts for in deciding whether a value has grown too large to stay inline.
  uint32_t held_size;

  // Both are null when the two forms are the same bytes. Storing fails, recording nothing, with
  // INVALTIMESTAMP, INVALTIMEINTERVAL or NUMERICOVERFLOW; a numeric is stored at its own scale.
  sts_status (*to_stored)(const uint8_t* application, uint8_t* stored);
  void (*to_application)(const uint8_t* stored, const RvTypeInfo& info, uint8_t* application);

  std::string (*print)(const uint8_t* stored, const RvTypeInfo& info);

  bool is_time = false;  // a date, a timestamp or an interval

  // The same conversions for a run of elements, as many as `stored` has room for.
  sts_status ToStored(const void* elements, MutableBytes stored) const;
  void ToApplication(Bytes stored, const RvTypeInfo& info, void* elements) const;
};

enum class ValueShape : uint8_t {
  kNil,
  kScalar,
  kString,
  kText,        // a string that takes ranges and may lie in a value object
  kList,        // takes ranges and may lie in a value object
  kMedia,       // a list of bytes that goes to a value object as soon as it is set
  kStringList,  // its elements vary in size, so it takes no ranges
};

// One row of the type table. Rows are constants, shared by all threads.
struct RvValueType {
  TypeCode code;
  const char* name;
  ValueShape shape;
  const RvElementType* element;  // null for the nil type; a byte for strings and their lists
  const char* damaged;           // the complaint about a stored value of the wrong size

  // Null when `code` is not the type of any value.
  static const RvValueType* Find(uint32_t code);
  static const RvValueType* Find(std::string_view name);
  // `code` is the type of a value.
  static const RvValueType& Of(TypeCode code);

  bool is_string() const { return shape == ValueShape::kString || shape == ValueShape::kText; }
  bool is_list() const { return shape >= ValueShape::kList; }
  bool takes_ranges() const {
    return shape == ValueShape::kText || shape == ValueShape::kList || shape == ValueShape::kMedia;
  }
};

}  // namespace rv
