// Rules of values of the meta-schema that its check functions apply, and that statements apply
// before they set the values.
#pragma once

#include <cstdint>
#include <string_view>

namespace rv {

enum class SchemaNameFault {
  kNone,
  kSize,    // empty, or longer than kMaxSchemaNameLength
  kFormat,  // other than letters, digits and '_', or beginning with a digit
};

// The rule of RvName.
SchemaNameFault schema_name_fault(std::string_view name);

// The rule of RvCardinality: 0 <= minimum <= maximum, or a maximum of -1 for no limit; a maximum of
// 0 is none.
bool is_valid_cardinality(int32_t minimum, int32_t maximum);

}  // namespace rv
