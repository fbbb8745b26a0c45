// The C++ texts of an attribute's value type, which the accessors and index searches use.

#pragma once

#include <string>

#include "sdl/generators/schema_walk.h"

namespace rv {

struct CxxValueType {
  std::string value;      // returned by the getter
  std::string parameter;  // taken by the setter and by index searches
  std::string element;    // of the element accessors
  std::string suffix;     // of the binding's typed accessors and value constructors
};

CxxValueType cxx_type(ValueType type);

// Whether an attribute of the type gets the list size and the element readers and writers.
bool cxx_has_element_accessors(ValueType type);

}  // namespace rv
