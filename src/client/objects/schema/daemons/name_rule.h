// The rule of the names of schema objects, which the check of RvName applies.
#pragma once

#include <string_view>

namespace rv {

enum class SchemaNameFault {
  kNone,
  kSize,    // empty, or longer than kMaxSchemaNameLength
  kFormat,  // other than letters, digits and '_', or beginning with a digit
};

SchemaNameFault schema_name_fault(std::string_view name);

}  // namespace rv
