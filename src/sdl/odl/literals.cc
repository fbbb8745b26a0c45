#include "sdl/odl/literals.h"

#include <ravonel/utilities.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/numeric.h"
#include "sdl/model/elements.h"
#include "sdl/model/numbers.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

struct Range {
  const char* type;
  int64_t low, high;
};

constexpr Range kIntegerRange = {"Integer", std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max()};
constexpr Range kShortRange = {"Short", std::numeric_limits<int16_t>::min(),
                               std::numeric_limits<int16_t>::max()};
// A byte holds 0 to 255, as in SQL and as a number of another type given for a Byte is held to: a
// signed byte such as -1 would come back as another number.
constexpr Range kByteRange = {"Byte", std::numeric_limits<uint8_t>::min(),
                              std::numeric_limits<uint8_t>::max()};
constexpr Range kLongRange = {"Long", std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max()};

// One literal being converted: its texts in their written order, taken off the stack with the
// marker and the property name, and how the grammar read it.
class Literal {
 public:
  explicit Literal(OdlParseContext& context)
      : context(context),
        log(context.session.log),
        single(context.literalShape == kOdlShapeSingle),
        array(context.literalShape == kOdlShapeArray),
        encoding(context.literalEncoding),
        boolean(context.literalBoolean == 1) {
    while (context.TextCount() > 0) {
      OdlTextEntry entry = context.PopEntry();
      if (entry.IsMarker()) break;
      values.insert(values.begin(), std::move(entry));
    }
    property = context.PopText().value_or("");
    context.literalShape = kOdlShapeSingle;
    context.literalEncoding = kOdlNoEncoding;
  }

  // The first value's text; empty when there is none.
  std::string first() const {
    return values.empty() ? std::string() : values.front().text.value_or("");
  }

  void store(std::unique_ptr<OdlLiteralValue> value) const {
    if (OdlElt* element = context.currentElement) element->AddValue(property, std::move(value));
  }
  // A list, or an array of one dimension for the kinds that have one.
  template <class T>
  void store_list(RvTypeCode list_type, const std::vector<T>& elements, bool has_array_form) const {
    const auto count = static_cast<uint32_t>(elements.size());
    const void* data = elements.empty() ? nullptr : elements.data();
    if (array && has_array_form) {
      const uint32_t dims[] = {count};
      return store(OdlLiteralValue::Array(list_type, dims, data));
    }
    store(OdlLiteralValue::List(list_type, count, data));
  }

  // Each text converted, in order; nothing when one of them does not convert.
  template <class T, class Convert>
  std::optional<std::vector<T>> each(Convert convert) const {
    std::vector<T> converted;
    for (const OdlTextEntry& entry : values) {
      const std::optional<T> value = convert(entry.text.value_or(""));
      if (!value) return std::nullopt;
      converted.push_back(*value);
    }
    return converted;
  }

  OdlParseContext& context;
  SdlLog& log;
  const bool single;
  const bool array;
  uint32_t encoding;
  const bool boolean;
  std::vector<OdlTextEntry> values;
  std::string property;
};

std::optional<int64_t> to_integer(const Literal& literal, const std::string& text,
                                  const Range& range) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < range.low || value > range.high) {
    sdl_log_error(literal.log, "Value %s is out of the range of %s", text, range.type);
    return std::nullopt;
  }
  return value;
}

std::unique_ptr<OdlLiteralValue> scalar_value(int32_t value) {
  return OdlLiteralValue::Integer(value);
}
std::unique_ptr<OdlLiteralValue> scalar_value(int16_t value) {
  return OdlLiteralValue::Short(value);
}
std::unique_ptr<OdlLiteralValue> scalar_value(uint8_t value) {
  return OdlLiteralValue::Byte(value);
}
std::unique_ptr<OdlLiteralValue> scalar_value(int64_t value) {
  return OdlLiteralValue::Long(value);
}

template <class T>
void convert_integers(const Literal& literal, const Range& range, RvTypeCode list_type,
                      bool has_array_form) {
  const auto values = literal.each<T>([&](const std::string& text) -> std::optional<T> {
    const std::optional<int64_t> value = to_integer(literal, text, range);
    return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
  });
  if (!values) return;
  if (literal.single) return literal.store(scalar_value(values->empty() ? T{} : values->front()));
  literal.store_list(list_type, *values, has_array_form);
}

// A value of T, parsed in T's own precision; nothing, with an error, when the text is beyond T's
// range (an overflow, or a number other than zero that would become zero). A subnormal value is
// kept.
template <class T>
std::optional<T> to_real(const Literal& literal, const std::string& text) {
  errno = 0;
  T value{};
  if constexpr (std::is_same_v<T, float>) {
    value = std::strtof(text.c_str(), nullptr);
  } else {
    value = std::strtod(text.c_str(), nullptr);
  }
  const size_t exponent = text.find_first_of("eE");
  const bool nonzero = text.substr(0, exponent).find_first_of("123456789") != std::string::npos;
  if (std::isinf(value) || (errno == ERANGE && value == 0 && nonzero)) {
    sdl_log_error(literal.log, "Value %s is out of the range of %s", text,
                  std::is_same_v<T, float> ? "Float" : "Double");
    return std::nullopt;
  }
  return value;
}

template <class T>
void convert_reals(const Literal& literal, RvTypeCode list_type) {
  const auto converted = literal.each<T>(
      [&](const std::string& text) -> std::optional<T> { return to_real<T>(literal, text); });
  if (!converted) return;
  const std::vector<T>& values = *converted;
  if (!literal.single) return literal.store_list(list_type, values, true);
  const T value = values.empty() ? T{} : values.front();
  if constexpr (std::is_same_v<T, float>) {
    literal.store(OdlLiteralValue::Float(value));
  } else {
    literal.store(OdlLiteralValue::Double(value));
  }
}

bool holds_no_time_of_day(const RvTimestamp& value) {
  return value.hour == 0 && value.minute == 0 && value.second == 0 && value.microsecond == 0;
}

void convert_timestamps(const Literal& literal, uint32_t kind) {
  const auto values = literal.each<RvTimestamp>([&](const std::string& text) {
    RvTimestamp value{};
    // The text is taken as it stands, with no conversion from local time.
    if (!RV_SUCCEEDED(RvTimestampBuild(&value, text.c_str(), 1))) {
      sdl_log_error(literal.log, kind == kOdlDate ? "Invalid date format" : "Invalid time format");
      return std::optional<RvTimestamp>();
    }
    // A date keeps no time of day: one given would be dropped without a word.
    if (kind != kOdlDate || holds_no_time_of_day(value)) return std::optional<RvTimestamp>(value);
    sdl_log_error(literal.log, "Date %s holds a time of day, which a Date does not keep", text);
    return std::optional<RvTimestamp>();
  });
  if (!values) return;
  // A Time literal has no type of its own: it is kept as a timestamp.
  const uint32_t type_kind = kind == kOdlDate ? kOdlDate : kOdlTimestamp;
  if (literal.single) {
    return literal.store(
        OdlLiteralValue::Timestamp(values->empty() ? RvTimestamp{} : values->front(), type_kind));
  }
  literal.store(OdlLiteralValue::TimestampList(static_cast<uint32_t>(values->size()),
                                               values->empty() ? nullptr : values->data(),
                                               type_kind));
}

// Whether `built`, the number of `text` in a declared type, differs from the number written: the
// decimals that the type has no room for are not all 0.
bool rounds_numeric(std::string text, const RvNumeric& built) {
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.')) text.pop_back();
  }
  uint32_t precision = 0, scale = 0;
  RvNumeric written{};
  int32_t order = 0;
  if (!RV_SUCCEEDED(RvNumericGetPrecision(&precision, text.c_str())) ||
      !RV_SUCCEEDED(RvNumericGetScale(&scale, text.c_str())) ||
      !RV_SUCCEEDED(RvNumericBuild(&written, text.c_str(), precision, scale))) {
    return true;
  }
  return !RV_SUCCEEDED(RvNumericCompare(&order, &written, &built)) || order != 0;
}

std::optional<RvNumeric> to_numeric(const Literal& literal, std::string text,
                                    const OdlElt* declared) {
  // The N of a numeric literal is no digit.
  if (const size_t suffix = text.find('N'); suffix != std::string::npos) text.resize(suffix);
  uint32_t precision = 0, scale = 0;
  if (declared && declared->precScaleDefined) {
    precision = declared->precision;
    scale = declared->scale;
  } else if (!RV_SUCCEEDED(RvNumericGetPrecision(&precision, text.c_str())) ||
             !RV_SUCCEEDED(RvNumericGetScale(&scale, text.c_str()))) {
    precision = 0;
  }
  RvNumeric value{};
  if (RV_SUCCEEDED(RvNumericBuild(&value, text.c_str(), precision, scale))) {
    if (!declared || !declared->precScaleDefined || !rounds_numeric(text, value)) return value;
    if (literal.property == "RvDefaultValue") {
      sdl_log_error(literal.log,
                    "The default value %s of attribute \"%s\" does not fit its type "
                    "Numeric(%u,%u)",
                    text, declared->GetNameProperty(), precision, scale);
    } else {
      sdl_log_error(literal.log, "Value %s cannot be kept exactly by Numeric(%u,%u)", text,
                    precision, scale);
    }
    return std::nullopt;
  }
  uint32_t own_precision = 0, own_scale = 0;
  if (declared && declared->precScaleDefined &&
      RV_SUCCEEDED(RvNumericGetPrecision(&own_precision, text.c_str())) &&
      RV_SUCCEEDED(RvNumericGetScale(&own_scale, text.c_str())) &&
      RV_SUCCEEDED(RvNumericBuild(&value, text.c_str(), own_precision, own_scale))) {
    sdl_log_error(literal.log, "Value %s is out of the range of Numeric(%u,%u)", text, precision,
                  scale);
    return std::nullopt;
  }
  sdl_log_error(literal.log, "Invalid numeric format");
  return std::nullopt;
}

// ---- The converters, by value kind

void OdlConvertFloat(const Literal& literal) { convert_reals<float>(literal, RV_FLOAT_LIST); }

void OdlConvertDouble(const Literal& literal) { convert_reals<double>(literal, RV_DOUBLE_LIST); }

void OdlConvertInteger(const Literal& literal) {
  convert_integers<int32_t>(literal, kIntegerRange, RV_INTEGER_LIST, true);
}

void OdlConvertShort(const Literal& literal) {
  convert_integers<int16_t>(literal, kShortRange, RV_SHORT_LIST, true);
}

void OdlConvertChar(const Literal& literal) {
  const std::string text = literal.first();
  literal.store(OdlLiteralValue::Char(text.empty() ? '\0' : text[0]));
}

void OdlConvertString(const Literal& literal) {
  if (literal.single) {
    const bool null = literal.values.empty();
    return literal.store(
        OdlLiteralValue::String(null ? nullptr : literal.first().c_str(), literal.encoding));
  }
  std::vector<const char*> strings;
  for (const OdlTextEntry& entry : literal.values) {
    strings.push_back(entry.nullString || !entry.text ? nullptr : entry.text->c_str());
  }
  const auto count = static_cast<uint32_t>(strings.size());
  if (literal.array) {
    const uint32_t dims[] = {count};
    return literal.store(
        OdlLiteralValue::Array(RV_STRING_LIST, dims, count ? strings.data() : nullptr));
  }
  literal.store(
      OdlLiteralValue::StringList(count, count ? strings.data() : nullptr, literal.encoding));
}

void OdlConvertBoolean(const Literal& literal) {
  if (literal.single) return literal.store(OdlLiteralValue::Boolean(literal.boolean ? 1 : 0));
  const auto values = *literal.each<uint32_t>([](const std::string& text) {
    return std::optional<uint32_t>(text == "FALSE" || text == "RV_FALSE" ? 0 : 1);
  });
  literal.store_list(RV_BOOLEAN_LIST, values, false);
}

void OdlConvertByte(const Literal& literal) {
  convert_integers<uint8_t>(literal, kByteRange, RV_BYTES, true);
}

void OdlConvertNull(const Literal& literal) { literal.store(OdlLiteralValue::Null()); }

void OdlConvertTimestamp(const Literal& literal) { convert_timestamps(literal, kOdlTimestamp); }

void OdlConvertTime(const Literal& literal) { convert_timestamps(literal, kOdlTime); }

void OdlConvertDate(const Literal& literal) { convert_timestamps(literal, kOdlDate); }

void OdlConvertInterval(const Literal& literal) {
  const auto values = literal.each<RvInterval>([&](const std::string& text) {
    RvInterval value{};
    if (RV_SUCCEEDED(RvIntervalBuild(&value, text.c_str()))) {
      return std::optional<RvInterval>(value);
    }
    sdl_log_error(literal.log, "Invalid time interval format");
    return std::optional<RvInterval>();
  });
  if (!values) return;
  if (literal.single) {
    return literal.store(
        OdlLiteralValue::Interval(values->empty() ? RvInterval{} : values->front()));
  }
  literal.store_list(RV_INTERVAL_LIST, *values, false);
}

void OdlConvertNumeric(const Literal& literal) {
  // A single value takes the precision and scale that its attribute declares; a list element
  // those of its own text.
  const OdlElt* declared = literal.single ? literal.context.currentElement : nullptr;
  const auto values = literal.each<RvNumeric>(
      [&](const std::string& text) { return to_numeric(literal, text, declared); });
  if (!values) return;
  if (literal.single) {
    return literal.store(OdlLiteralValue::Numeric(values->empty() ? RvNumeric{} : values->front()));
  }
  literal.store_list(RV_NUMERIC_LIST, *values, false);
}

void OdlConvertLong(const Literal& literal) {
  convert_integers<int64_t>(literal, kLongRange, RV_LONG_LIST, false);
}

void OdlConvertText(const Literal& literal) {
  const bool null = literal.values.empty();
  literal.store(OdlLiteralValue::String(null ? nullptr : literal.first().c_str(), literal.encoding,
                                        kOdlText));
}

void OdlConvertMedia(const Literal& literal) {
  literal.store(OdlLiteralValue::Media(0, nullptr, literal.context.literalKind));
}

// The kind that a number written without a type takes as the default of `element`: that of the
// attribute where the number's text converts to it exactly as the attribute's own literal would
// (any number for a Float, Double or Numeric, a whole number for a Long, Short or Byte). Other
// cases keep the written kind and are settled when the schema is loaded.
// The type of an attribute's values, RV_NULL when it has none (or `element` is no attribute).
int32_t basic_type_of(const OdlElt* element) {
  if (!element || element->what != OdlElt::kAttribute) return RV_NULL;
  const OdlAttValue* types = element->values.FindByName("RvBasicType");
  const OdlLiteralValue* codes = types ? types->literal() : nullptr;
  if (!codes || !codes->has_data()) return RV_NULL;
  const auto* code = static_cast<const int32_t*>(codes->data());
  const int32_t* end = code + codes->ElementCount();
  const int32_t* basic = std::find_if(code, end, [](int32_t c) { return c != RV_NULL; });
  return basic == end ? RV_NULL : *basic;
}

uint32_t plain_default_kind(const OdlElt* element, uint32_t kind) {
  const bool whole = kind == kOdlInteger;
  switch (basic_type_of(element)) {
    case RV_FLOAT:
      return kOdlFloat;
    case RV_DOUBLE:
      return kOdlDouble;
    case RV_NUMERIC:
      return kOdlNumeric;
    case RV_LONG:
      return whole ? kOdlLong : kind;
    case RV_SHORT:
      return whole ? kOdlShort : kind;
    case RV_BYTE:
      return whole ? kOdlByte : kind;
    default:
      return kind;
  }
}

// A string is kept without its encoding and read back in its attribute's, so a UTF-16 default
// needs an attribute of UTF-16 text and the other way round; an Any attribute keeps 8-bit text
// only. Text written without an encoding takes the attribute's, as SQL gives a quoted text to an
// NVARCHAR. False, with the error logged, for a default that the attribute cannot hold.
bool take_attribute_encoding(const OdlElt* element, Literal& literal) {
  const int32_t basic = basic_type_of(element);
  if (basic != RV_STRING && basic != RV_TEXT && basic != RV_STRING_LIST && basic != RV_ANY) {
    return true;
  }
  const bool wide = basic != RV_ANY && element->encoding == RV_UTF16;
  const bool written_wide = literal.encoding == kOdlUtf16;
  if (wide == written_wide) return true;
  if (wide && literal.encoding == kOdlPlain) {
    literal.encoding = kOdlUtf16;
    return true;
  }
  const char* name = element->GetNameProperty();
  if (basic == RV_ANY) {
    sdl_log_error(literal.log,
                  "The default value of attribute \"%s\" is UTF16 text, which an Any attribute "
                  "cannot hold: it keeps a text without its encoding (give the attribute the type "
                  "String UTF16 or Text UTF16)",
                  name);
  } else if (written_wide) {
    sdl_log_error(literal.log,
                  "The default value of attribute \"%s\" is UTF16 text, which its type of 8-bit "
                  "text cannot hold (write the text without UTF16, or give the type UTF16)",
                  name);
  } else {
    sdl_log_error(literal.log,
                  "The default value of attribute \"%s\" is UTF8 text, which its type of UTF16 "
                  "text cannot hold (write the text with UTF16, or without an encoding)",
                  name);
  }
  return false;
}

// The characters of a string held by a literal, in the units its attribute counts (bytes, or
// UTF-16 units); none for a null string.
std::optional<uint64_t> characters_of(const void* text, uint32_t encoding) {
  if (!text) return std::nullopt;
  if (encoding != RV_UTF16) return std::strlen(static_cast<const char*>(text));
  uint64_t units = 0;
  for (const auto* unit = static_cast<const uint16_t*>(text); *unit != 0; ++unit) ++units;
  return units;
}

// A type as the schema writes it.
std::string schema_type_name(int32_t code) {
  static constexpr std::pair<int32_t, const char*> kNames[] = {
      {RV_ANY, "Any"},
      {RV_AUDIO, "Audio"},
      {RV_IMAGE, "Image"},
      {RV_VIDEO, "Video"},
      {RV_TEXT, "Text"},
      {RV_CHAR, "Char"},
      {RV_BOOLEAN, "Boolean"},
      {RV_BOOLEAN_LIST, "List<Boolean>"},
      {RV_STRING, "String"},
      {RV_STRING_LIST, "List<String>"},
      {RV_DOUBLE, "Double"},
      {RV_DOUBLE_LIST, "List<Double>"},
      {RV_FLOAT, "Float"},
      {RV_FLOAT_LIST, "List<Float>"},
      {RV_DATE, "Date"},
      {RV_DATE_LIST, "List<Date>"},
      {RV_TIMESTAMP, "Timestamp"},
      {RV_TIMESTAMP_LIST, "List<Timestamp>"},
      {RV_INTERVAL, "Interval"},
      {RV_INTERVAL_LIST, "List<Interval>"},
      {RV_BYTE, "Byte"},
      {RV_BYTES, "Bytes"},
      {RV_SHORT, "Short"},
      {RV_SHORT_LIST, "List<Short>"},
      {RV_INTEGER, "Integer"},
      {RV_INTEGER_LIST, "List<Integer>"},
      {RV_LONG, "Long"},
      {RV_LONG_LIST, "List<Long>"},
      {RV_NUMERIC, "Numeric"},
      {RV_NUMERIC_LIST, "List<Numeric>"},
  };
  for (const auto& [type, name] : kNames) {
    if (type == code) return name;
  }
  return "type " + std::to_string(code);
}

// How a default of the type is written.
std::string schema_literal_form(int32_t code) {
  if (code == RV_BYTES) return "Array<Byte>{...}";
  const std::string name = schema_type_name(code);
  return name + (RvTypeIsList(static_cast<RvTypeCode>(code)) ? "{...}" : "(...)");
}

// A number as few digits write it that read back as it.
std::string shortest_number_text(const OdlLiteralValue& literal) {
  char text[64];
  std::to_chars_result end{};
  if (literal.type == RV_DOUBLE) {
    end = std::to_chars(text, text + sizeof text, *static_cast<const double*>(literal.data()));
  } else if (literal.type == RV_FLOAT) {
    end = std::to_chars(text, text + sizeof text, *static_cast<const float*>(literal.data()));
  } else {
    return odl_number_text(literal);
  }
  return std::string(text, end.ptr);
}

// Whether a default of type `given` can be stored in an attribute of type `basic`: a value is
// stored in its attribute's own type, so it must be of that type, but that a quoted text is a
// Text's default as it is a String's, and that a single number takes the type of a numeric
// attribute (whether it does exactly is settled by its value). An Any attribute takes every type.
bool default_type_fits(int32_t given, uint32_t rank, int32_t basic) {
  if (basic == RV_ANY || given == basic) return true;
  if (given == RV_STRING && basic == RV_TEXT) return true;
  return rank == 0 && odl_is_number_type(given) && odl_is_number_type(basic);
}

bool takes_null(const OdlElt& attribute) {
  const OdlLiteralValue* flag = attribute.LiteralValue("RvNullable");
  return flag && flag->has_data() && *static_cast<const int32_t*>(flag->data()) != 0;
}

// The rules that a stored value of the attribute must keep, applied to its default as the
// database would apply them when the schema is loaded: whether it takes NULL, the characters of a
// string or text and of each element of a string list, the bytes of bytes, the elements of a
// list, and a Char's one character. Only a value of the attribute's own type is measured, and an
// Any attribute declares no size. False, with the error logged at the default's line.
bool default_fits_attribute(const OdlElt& attribute, SdlLog& log) {
  const OdlLiteralValue* value = attribute.LiteralValue("RvDefaultValue");
  const int32_t basic = basic_type_of(&attribute);
  if (!value || basic == RV_NULL) return true;
  const char* name = attribute.GetNameProperty();
  const bool is_string = value->type == RV_STRING || value->type == RV_TEXT;
  if (value->type == RV_NULL || (is_string && !value->has_data())) {
    if (takes_null(attribute)) return true;
    sdl_log_error(log,
                  "The default value of attribute \"%s\" is NULL, which the attribute does not "
                  "take (add NULL to its type or make it Nullable, or give another default)",
                  name);
    return false;
  }
  if (basic == RV_CHAR && is_string) {
    sdl_log_error(log,
                  "The default value of attribute \"%s\" is a text, which a Char attribute cannot "
                  "hold (write one character between single quotes, as 'a')",
                  name);
    return false;
  }
  if (!default_type_fits(int32_t(value->type), value->rank, basic)) {
    sdl_log_error(log,
                  "The default value of attribute \"%s\" is of type %s, which an attribute of "
                  "type %s cannot hold (write a value of its type, as %s)",
                  name, schema_type_name(int32_t(value->type)), schema_type_name(basic),
                  schema_literal_form(basic));
    return false;
  }
  // An Any attribute keeps a numeric as a Numeric(19,2), exactly or not at all.
  if (basic == RV_ANY && value->type == RV_NUMERIC && value->rank == 0 && value->has_data()) {
    rvs_numeric number;
    std::memcpy(&number, value->data(), sizeof number);
    if (rvs_numeric_fit_in_any(number) != AnyNumericFit::kExact) {
      sdl_log_error(log,
                    "The default value %s of attribute \"%s\" cannot be kept exactly: an Any "
                    "attribute keeps a numeric as a Numeric(19,2)",
                    shortest_number_text(*value), name);
      return false;
    }
  }
  // A number of another numeric type is loaded in the attribute's, which must hold it exactly.
  bool inexact = false;
  (void)odl_number_of_type(
      *value, basic, attribute.precScaleDefined ? attribute.precision : kOdlUnsizedPrecision,
      attribute.precScaleDefined ? attribute.scale : kOdlUnsizedScale, inexact);
  if (inexact) {
    const std::string type =
        basic == RV_NUMERIC && attribute.precScaleDefined
            ? sts_format("Numeric(%u,%u)", attribute.precision, attribute.scale)
            : schema_type_name(basic);
    sdl_log_error(log, "The default value %s of attribute \"%s\" does not fit its type %s",
                  shortest_number_text(*value), name, type);
    return false;
  }
  // Each element of a list of Numerics is kept in the attribute's precision and scale, exactly.
  if (basic == RV_NUMERIC_LIST && value->type == RV_NUMERIC_LIST && value->has_data()) {
    const uint32_t precision =
        attribute.precScaleDefined ? attribute.precision : kOdlUnsizedPrecision;
    const uint32_t scale = attribute.precScaleDefined ? attribute.scale : kOdlUnsizedScale;
    const auto* elements = static_cast<const RvNumeric*>(value->data());
    for (uint32_t i = 0; i < value->ElementCount(); ++i) {
      if (odl_numeric_exactly(elements[i], precision, scale)) continue;
      char text[64] = {};
      (void)RvNumericPrint(text, sizeof text, &elements[i]);
      sdl_log_error(log,
                    "The default value of attribute \"%s\" holds the element %s, which its type "
                    "Numeric(%u,%u) does not keep exactly",
                    name, text, precision, scale);
      return false;
    }
  }
  // A quoted text is a Text's default as it is a String's.
  const int32_t type =
      value->type == RV_STRING && basic == RV_TEXT ? int32_t{RV_TEXT} : int32_t(value->type);
  if (type != basic) return true;
  const auto refuse = [&](const char* what, uint64_t size, const char* unit, uint32_t limit) {
    sdl_log_error(log,
                  "The default value of attribute \"%s\" %s %llu %s, more than the %u that its "
                  "type allows",
                  name, what, static_cast<unsigned long long>(size), unit, limit);
    return false;
  };
  const bool bytes = basic == RV_BYTES;
  uint32_t size_limit =
      attribute.maxSizeDefined && RvTypeWithMaxSize(basic) ? attribute.maxSize : 0;
  if (bytes && attribute.maxElementsDefined) size_limit = attribute.maxElements;
  const uint32_t count_limit =
      attribute.maxElementsDefined && RvTypeWithMaxElements(basic) ? attribute.maxElements : 0;
  if (is_string) {
    const auto characters = characters_of(value->data(), value->encoding);
    if (size_limit != 0 && characters && *characters > size_limit) {
      return refuse("holds", *characters, "characters", size_limit);
    }
    return true;
  }
  if (bytes || basic == RV_AUDIO || basic == RV_IMAGE || basic == RV_VIDEO) {
    if (size_limit != 0 && value->ElementCount() > size_limit) {
      return refuse("holds", value->ElementCount(), "bytes", size_limit);
    }
    return true;
  }
  if (count_limit != 0 && value->ElementCount() > count_limit) {
    return refuse("holds", value->ElementCount(), "elements", count_limit);
  }
  if (basic == RV_STRING_LIST && size_limit != 0 && value->has_data()) {
    const auto* elements = static_cast<const void* const*>(value->data());
    for (uint32_t i = 0; i < value->ElementCount(); ++i) {
      const auto characters = characters_of(elements[i], value->encoding);
      if (characters && *characters > size_limit) {
        return refuse("holds an element of", *characters, "characters", size_limit);
      }
    }
  }
  return true;
}

using OdlLiteralConverter = void (*)(const Literal&);

constexpr OdlLiteralConverter OdlLiteralConverters[] = {
    OdlConvertFloat,  OdlConvertDouble,  OdlConvertInteger,  OdlConvertShort,   OdlConvertChar,
    OdlConvertString, OdlConvertBoolean, OdlConvertByte,     OdlConvertNull,    OdlConvertTimestamp,
    OdlConvertTime,   OdlConvertDate,    OdlConvertInterval, OdlConvertNumeric, OdlConvertLong,
    OdlConvertText,   OdlConvertMedia,   OdlConvertMedia,    OdlConvertMedia,
};
static_assert(std::size(OdlLiteralConverters) == kOdlAny);

}  // namespace

void OdlConvertLiteral(OdlParseContext& context) {
  uint32_t kind = context.literalKind;
  const bool plain = context.literalPlain;
  context.literalPlain = false;
  Literal literal(context);
  const bool is_default = literal.property == "RvDefaultValue";
  if (plain && literal.single && is_default) {
    kind = plain_default_kind(context.currentElement, kind);
  }
  if (is_default && (kind == kOdlString || kind == kOdlText) &&
      !take_attribute_encoding(context.currentElement, literal)) {
    return;
  }
  if (kind >= std::size(OdlLiteralConverters)) return;
  OdlLiteralConverters[kind](literal);
  const OdlElt* element = context.currentElement;
  if (is_default && element && element->what == OdlElt::kAttribute) {
    default_fits_attribute(*element, literal.log);
  }
}

}  // namespace rv
