// The value and key types of the PHP and Python stubs. Both name the binding's accessor as the Java
// stubs do; the type names appear only in the documentation of the generated members.

#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/generators/schema_walk.h"
#include "sdl/generators/template.h"
#include "sdl/model/elements.h"
#include "sdl/model/values.h"

namespace rv {

// The type of an element's descriptor: its meta class, or the reflect class of its kind.
inline std::string script_descriptor_type(const OdlElt& element, const char* reflect_class) {
  return element.rvClass.value_or(reflect_class);
}

struct ScriptType {
  const char* type;    // documented
  const char* suffix;  // names the binding's accessor
  bool elements;       // read and written in pieces
};

struct ScriptTypeRow {
  ScriptType single;
  ScriptType collection;
};

inline constexpr ScriptTypeRow kScriptTypes[] = {
    {{"float", "Float", false}, {"array", "Floats", true}},
    {{"double", "Double", false}, {"array", "Doubles", true}},
    {{"int", "Integer", false}, {"array", "Integers", true}},
    {{"short", "Short", false}, {"array", "Shorts", true}},
    {{"char", "Char", false}, {"array", "Chars", false}},
    {{"string", "String", false}, {"array", "Strings", false}},
    {{"boolean", "Boolean", false}, {"array", "Booleans", false}},
    {{"byte", "Byte", false}, {"string", "Bytes", true}},
    {{"void", "Value", false}, {"Object", "Value", false}},
    {{"DateTime", "Timestamp", false}, {"array", "Timestamps", false}},
    {{"DateTime", "Timestamp", false}, {"array", "Timestamps", false}},
    {{"DateTime", "Date", false}, {"array", "Dates", false}},
    {{"DateInterval", "Interval", false}, {"array", "Intervals", false}},
    {{"string", "Numeric", false}, {"array", "Numerics", false}},
    {{"string", "Long", false}, {"array", "Longs", false}},
    {{"string", "Text", false}, {"array", "Texts", false}},
    {{"string", "Audio", true}, {"array", "Audios", false}},
    {{"string", "Image", true}, {"array", "Images", false}},
    {{"string", "Video", true}, {"array", "Videos", false}},
    {{"Object", "Value", false}, {"Object", "Object", false}},
};
inline constexpr ScriptTypeRow kScriptNamedType = {{"Object", "Value", false},
                                                   {"Object", "Value", false}};

inline ScriptType script_type(const ValueType& type) {
  // An attribute without a type descriptor holds any value.
  if (!type.kind) return kScriptNamedType.single;
  const ScriptTypeRow& row =
      *type.kind < std::size(kScriptTypes) ? kScriptTypes[*type.kind] : kScriptNamedType;
  return type.single ? row.single : row.collection;
}

inline const char* script_key_type(const ValueType& type) {
  switch (type.kind.value_or(kOdlAny)) {
    case kOdlFloat:
      return "float";
    case kOdlDouble:
      return "double";
    case kOdlInteger:
      return "int";
    case kOdlShort:
      return "short";
    case kOdlChar:
      return "char";
    case kOdlString:
      return "string";
    case kOdlBoolean:
      return "boolean";
    case kOdlByte:
      return "byte";
    case kOdlTimestamp:
    case kOdlTime:
    case kOdlDate:
      return "DateTime";
    case kOdlInterval:
      return "DateInterval";
    case kOdlLong:
      return "long";
    default:
      return "Object";
  }
}

// The parameters of an index's lookups in the PHP and Python stubs, one for each criterion in key
// order: its name with a lower-case first letter, and "from" and "to" before its name with an
// upper-case one, each after `sigil`; with their documentation lines, each after `margin`.
struct ScriptIndexParameters {
  std::vector<std::string> values, from_values, to_values;
  std::string lookup_lines, from_lines, to_lines;
};
ScriptIndexParameters script_index_parameters(const IndexShape& index, std::string_view sigil,
                                              std::string_view margin);
// The fields of an index's members: X, x and U (its name as it stands, with a small and with a
// capital first letter), P (the class of its descriptor), B (the class's name), and values,
// fromValues and toValues (the parameters, with ", " between them).
Fields script_index_fields(const ClassShape& shape, const IndexShape& index,
                           const ScriptIndexParameters& parameters);

}  // namespace rv
