// The names and sizes of types as applications see them.

#pragma once

#include <cstdint>

#include "runtime/type_code.h"

namespace rv {

// "Unknown type" for a code without a name; null for kDefaultTest.
const char* RvSQLTypeNameOf(TypeCode type);
// The same, for a word that may be a class id.
const char* RvSQLTypeName(TypeCode type);

// The bytes of one value or list element in the form that the exported calls give; 0 for a code
// that is no value type.
uint32_t RvSQLColumnValueSize(TypeCode type);

}  // namespace rv
