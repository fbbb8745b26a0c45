/*
 * Turns the type of a schema attribute into the texts a stub needs: the Eiffel type name, the
 * getter and setter names, and the default value, for proxy or storable mode. The public functions
 * first reduce an attribute to one usable type and then choose by kind, collection and encoding.
 * An attribute without a usable type gets an Eiffel comment in place of a type or routine name,
 * and an unknown collection or encoding mostly gives an empty string. EiffelValueRoutines runs the
 * same getter and setter choices over many combinations, so its list follows from them. No state
 * is kept between calls.
 */
#include "sdl/generators/eiffel_types.h"

#include <array>
#include <set>

#include "sdl/model/elements.h"
#include "sdl/model/values.h"

namespace rv {
namespace {

// Begins with `--`, so it reads as a comment in an Eiffel stub. EiffelValueRoutines tells such
// texts from routine names by the blank inside them.
constexpr const char* kNotSupported = "-- Not Supported";
// The spelling of the unsupported character lists, as written into the stubs.
constexpr const char* kNotSopported = "-- Not Sopported";

// The form of a value: one element, a collection treated as a list, an array, or a collection
// number that is not known.
enum class Shape { kSingle, kList, kArray, kInvalid };

Shape shape_of(const OdlType& type) {
  // Scalar and array are tested by value before the range, so neither can be taken for a list.
  // Negative numbers and those above kOdlScalar are invalid.
  if (type.collection == kOdlScalar) return Shape::kSingle;
  if (type.collection == kOdlArray) return Shape::kArray;
  if (type.collection >= 0 && type.collection < kOdlScalar) return Shape::kList;
  return Shape::kInvalid;
}

// The word of an encoding: 0 plain, 1 UTF-8, 2 UTF-16; -1 for none of them.
int encoding_index(const OdlType& type) {
  // The result also indexes kEncodingSuffix, so callers have to rule out -1 first.
  switch (type.encodingKind) {
    case kOdlPlain:
      return 0;
    case kOdlUtf8:
      return 1;
    case kOdlUtf16:
      return 2;
    default:
      return -1;
  }
}

// The Eiffel name of a single value of a kind that has one; "" for the others.
const char* element_name(const OdlType& type) {
  switch (type.kind) {
    case kOdlFloat:
      return "REAL";
    case kOdlDouble:
      return "DOUBLE";
    case kOdlInteger:
      return "INTEGER_32";
    case kOdlShort:
      return "INTEGER_16";
    case kOdlString:
      // An unknown encoding would also come out as UC_STRING here; type_name turns such strings
      // away before it asks.
      return type.encodingKind == kOdlPlain ? "STRING" : "UC_STRING";
    case kOdlBoolean:
      return "BOOLEAN";
    case kOdlByte:
      return "NATURAL_8";
    case kOdlTimestamp:
      return "DATE_TIME";
    case kOdlDate:
      return "DATE";
    case kOdlInterval:
      return "DATE_TIME_DURATION";
    case kOdlNumeric:
      return "DECIMAL";
    case kOdlLong:
      return "INTEGER_64";
    default:
      return "";
  }
}

// Kinds whose storable-mode arrays are ARRAY, not LINKED_LIST.
bool storable_array_kind(uint32_t kind) {
  // Relies on the numeric order of the kinds: each kind numbered up to kOdlShort counts as an
  // array kind, so renumbering them changes the result.
  return kind <= kOdlShort || kind == kOdlString || kind == kOdlNumeric;
}

std::string type_name(EiffelMode mode, const OdlType& type) {
  // The kinds settled in this switch have one name whatever their collection; those that fall
  // through depend on the shape.
  switch (type.kind) {
    case kOdlNull:
      return "void";
    case kOdlTime:
      return "DATE_TIME";
    case kOdlText:
      return encoding_index(type) < 0 ? "" : encoding_index(type) ? "UC_STRING" : "STRING";
    case kOdlAudio:
    case kOdlImage:
    case kOdlVideo:
      return "ARRAY [NATURAL_8]";
    case kOdlAny:
      return "ANY";
    case kOdlNamed:
      return type.name.value_or("");
    default:
      break;
  }
  if (type.kind == kOdlString && encoding_index(type) < 0) return "";
  const Shape shape = shape_of(type);
  if (shape == Shape::kInvalid) return "";
  if (type.kind == kOdlChar) return shape == Shape::kSingle ? "CHARACTER" : kNotSopported;
  const std::string element = element_name(type);
  if (shape == Shape::kSingle) return element;
  // Proxy mode uses ARRAY for lists and arrays alike. In storable mode an array of shorts is ARRAY
  // [INTEGER_16] and a list of them LINKED_LIST [INTEGER_16]; bytes are ARRAY in both.
  if (mode.proxy || type.kind == kOdlByte) return "ARRAY [" + element + "]";
  if (shape == Shape::kArray && storable_array_kind(type.kind)) return "ARRAY [" + element + "]";
  return "LINKED_LIST [" + element + "]";
}

// The routine stem of a kind in each mode, and whether its arrays have routines of their own.
struct Routines {
  const char* proxy;     // get_<proxy>, get_<proxy>s
  const char* storable;  // rv_get_<storable>_by_position
  bool arrays;
};

// Dates and intervals have no entry: getter returns before it asks for them, and setter fills in
// their stems itself.
Routines routines_of(uint32_t kind) {
  switch (kind) {
    case kOdlFloat:
      return {"float", "real", true};
    case kOdlDouble:
      return {"double", "double", true};
    case kOdlInteger:
      return {"integer", "integer", true};
    case kOdlShort:
      return {"short", "short", true};
    case kOdlString:
      return {"string", "string", true};
    case kOdlBoolean:
      return {"boolean", "boolean", false};
    case kOdlByte:
      return {"byte", "byte", true};
    case kOdlTimestamp:
      return {"timestamp", "timestamp", false};
    case kOdlNumeric:
      return {"numeric", "decimal", true};
    case kOdlLong:
      return {"long", "integer_64", false};
    default:
      return {"", "", false};
  }
}

// Indexed by the result of encoding_index: plain adds nothing to a routine name.
constexpr std::array<const char*, 3> kEncodingSuffix = {"", "_utf8", "_utf16"};

std::string getter(EiffelMode mode, const OdlType& type) {
  const bool proxy = mode.proxy;
  switch (type.kind) {
    case kOdlNull:
    case kOdlAny:
      return proxy ? "get_value" : "rv_get_value_by_position";
    case kOdlTime:
      return "rvGetLocalTimestamp";
    case kOdlText: {
      const int e = type.encodingKind == kOdlUtf8 ? 1 : type.encodingKind == kOdlUtf16 ? 2 : 0;
      return proxy ? std::string("get_text") + kEncodingSuffix[e]
                   : std::string("rv_get_text") + kEncodingSuffix[e] + "_by_position";
    }
    case kOdlAudio:
      return proxy ? "get_audio" : "rv_get_audio_by_position";
    case kOdlImage:
      return proxy ? "get_image" : "rv_get_image_by_position";
    case kOdlVideo:
      return proxy ? "get_video" : "rv_get_video_by_position";
    default:
      break;
  }
  const Shape shape = shape_of(type);
  if (shape == Shape::kInvalid) return type.kind == kOdlFloat && proxy ? "get_value" : "";
  if (type.kind == kOdlChar) {
    if (shape != Shape::kSingle) return kNotSopported;
    return proxy ? "get_character" : "rv_get_character_by_position";
  }
  // Dates and intervals are spelled out here because their names do not follow the pattern built
  // at the end.
  if (type.kind == kOdlDate) {
    if (shape == Shape::kSingle) return proxy ? "get_date" : "rv_get_date";
    return proxy ? "get_dates" : "rv_get_date_list";
  }
  if (type.kind == kOdlInterval) {
    if (shape == Shape::kSingle) return proxy ? "get_interval" : "rv_get_time_interval_by_position";
    return proxy ? "get_intervals" : "rv_get_time_interval_List_by_position";
  }
  std::string suffix;
  if (type.kind == kOdlString) {
    if (encoding_index(type) < 0) return "";
    suffix = kEncodingSuffix[encoding_index(type)];
  }
  const Routines names = routines_of(type.kind);
  if (proxy) {
    // The plural `s` stands before the encoding: a list of UTF-8 strings is read with
    // get_strings_utf8.
    return std::string("get_") + names.proxy + (shape == Shape::kSingle ? "" : "s") + suffix;
  }
  std::string word = std::string("rv_get_") + names.storable + suffix;
  // A kind without array routines uses the list routine for arrays too. A UTF-8 string array gives
  // rv_get_string_utf8_array_by_position, a boolean array rv_get_boolean_list_by_position.
  if (shape == Shape::kArray && names.arrays) return word + "_array_by_position";
  if (shape != Shape::kSingle) return word + "_list_by_position";
  return word + "_by_position";
}

std::string setter(EiffelMode mode, const OdlType& type) {
  const bool proxy = mode.proxy;
  switch (type.kind) {
    case kOdlNull:
    case kOdlAny:
      return proxy ? "set_value" : "rv_set_value";
    case kOdlTime:
      return "rvSetValue";
    // Unlike the getters, the text setters have one name for all encodings.
    case kOdlText:
      return proxy ? "set_text" : "rv_set_text";
    case kOdlAudio:
      return proxy ? "set_audio" : "rv_set_audio";
    case kOdlImage:
      return proxy ? "set_image" : "rv_set_image";
    case kOdlVideo:
      return proxy ? "set_video" : "rv_set_video";
    default:
      break;
  }
  const Shape shape = shape_of(type);
  if (shape == Shape::kInvalid) return "";
  if (type.kind == kOdlChar) {
    if (shape != Shape::kSingle) return kNotSopported;
    return proxy ? "set_character" : "rv_set_character";
  }
  std::string suffix;
  if (type.kind == kOdlString) {
    if (encoding_index(type) < 0) return "";
    suffix = kEncodingSuffix[encoding_index(type)];
  }
  // A local copy, adjusted for the kinds whose setter stems differ from the shared table: a long
  // is read with rv_get_integer_64_by_position but set with rv_set_integer64.
  Routines names = routines_of(type.kind);
  if (type.kind == kOdlDate) names = {"date", "date", false};
  if (type.kind == kOdlInterval) names = {"interval", "time_interval", false};
  if (type.kind == kOdlLong) names.storable = "integer64";
  if (proxy) {
    return std::string("set_") + names.proxy + (shape == Shape::kSingle ? "" : "s") + suffix;
  }
  std::string word = std::string("rv_set_") + names.storable + suffix;
  if (shape == Shape::kArray && names.arrays) return word + "_array";
  // Setter names end without `_by_position`: a list of dates gives rv_set_date_list, and a single
  // date rv_set_date.
  if (shape != Shape::kSingle) return word + "_list";
  return word;
}

std::string default_value(const OdlType& type) {
  if (type.kind == kOdlChar) return "Character_default_value";
  // Collections are references in Eiffel, so they start as Void; the scalar defaults below apply
  // to single values.
  if (type.collection != kOdlScalar) return "Void";
  switch (type.kind) {
    case kOdlFloat:
      return "Real_default_value";
    case kOdlDouble:
      return "Double_default_value";
    case kOdlInteger:
    case kOdlShort:
    case kOdlByte:
      return "Integer_default_value";
    case kOdlBoolean:
      return "Boolean_default_value";
    case kOdlLong:
      return "Integer64_default_value";
    default:
      return "Void";
  }
}

}  // namespace

const OdlType* eiffel_usable_type(const OdlAttribute& attribute) {
  const auto& types = attribute.types;
  // The pointer still belongs to the attribute and is valid as long as its type list is. It can be
  // null, which is why callers test it.
  if (types.size() == 1) return types[0].get();
  if (types.size() != 2 || !types[0] || !types[1]) return nullptr;
  // A pair counts as a nullable type when one half is the null type: string with null, in either
  // order, gives the string. Two other types, or three and more, have no single Eiffel type and
  // give nullptr.
  if (types[1]->kind == kOdlNull) return types[0].get();
  if (types[0]->kind == kOdlNull) return types[1].get();
  return nullptr;
}

std::string EiffelTypeName(EiffelMode mode, const OdlAttribute& attribute) {
  const OdlType* type = eiffel_usable_type(attribute);
  return type ? type_name(mode, *type) : kNotSupported;
}

std::string EiffelGetter(EiffelMode mode, const OdlAttribute& attribute) {
  const OdlType* type = eiffel_usable_type(attribute);
  // A named type has no routine of its own: it is read as any value.
  if (type && type->kind == kOdlNamed) return mode.proxy ? "get_value" : "rv_get_value_by_position";
  return type ? getter(mode, *type) : kNotSupported;
}

std::string EiffelSetter(EiffelMode mode, const OdlAttribute& attribute) {
  const OdlType* type = eiffel_usable_type(attribute);
  // Handled before setter is called, because setter has no case for a named type.
  if (type && type->kind == kOdlNamed) return mode.proxy ? "set_value" : "rv_set_value";
  return type ? setter(mode, *type) : kNotSupported;
}

std::string EiffelDefaultValue(const OdlAttribute& attribute) {
  const OdlType* type = eiffel_usable_type(attribute);
  // The fallback is a value, not the comment text that the other functions return.
  return type ? default_value(*type) : "Void";
}

std::vector<std::string> EiffelValueRoutines(EiffelMode mode) {
  // The set drops the many repeats, such as audio names that come up for each collection and
  // encoding, and leaves the result sorted.
  std::set<std::string> names;
  // Covers the kinds from kOdlFloat up to, but not including, kOdlNamed, so a new kind has to be
  // numbered in that range for its routines to be listed.
  for (uint32_t kind = kOdlFloat; kind < kOdlNamed; ++kind) {
    // One collection for each valid shape is enough, as the names depend on the shape alone;
    // kOdlSet stands for the lists.
    for (const int32_t collection : {kOdlScalar, kOdlSet, kOdlArray}) {
      for (const uint32_t encoding : {kOdlPlain, kOdlUtf8, kOdlUtf16}) {
        OdlType type(kind, collection);
        type.encodingKind = encoding;
        for (const std::string& name : {getter(mode, type), setter(mode, type)}) {
          // Only names: not the comments that stand for an unsupported type.
          if (!name.empty() && name.find(' ') == std::string::npos) names.insert(name);
        }
      }
    }
  }
  return {names.begin(), names.end()};
}

bool EiffelIsReferenceType(uint32_t kind) {
  // Judges the kind alone: an array of integers is a reference in Eiffel, yet its kind gives
  // false, so a caller has to look at the collection itself.
  switch (kind) {
    case kOdlString:
    case kOdlTimestamp:
    case kOdlTime:
    case kOdlDate:
    case kOdlInterval:
    case kOdlNumeric:
    case kOdlText:
    case kOdlAudio:
    case kOdlImage:
    case kOdlVideo:
      return true;
    default:
      return false;
  }
}

}  // namespace rv
