// What the key makers are given: one attribute value in its stored form, wholly in memory. Client
// and server both make keys from this form, with the same code, so their keys cannot differ.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/type_code.h"

namespace rv {

struct StoredValue {
  TypeCode type = TypeCode::kNull;
  bool is_null = false;  // the NULL string or the NULL text
  uint32_t count = 0;    // elements of a list; not used for other types
  Bytes data;            // the contents, without the length and count words (attribute_entry.h)
};

// One element of a value; none stands for a NULL string.
using StoredElement = std::optional<Bytes>;

// The elements of a value of a type that can be a key, or of a text; a scalar is its own only
// element. Raises SS-F-BADFORMAT when the data is too short for them.
std::vector<StoredElement> stored_elements(const StoredValue& value);

}  // namespace rv
