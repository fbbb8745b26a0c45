#include "sdl/odl/literals.h"

#include <ravonel/utilities.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sdl/model/elements.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// The literal's texts in their written order, and the property they are for.
struct Literal {
  std::vector<OdlTextEntry> values;
  std::string property;
};

Literal pop_literal(OdlParseContext& context) {
  Literal literal;
  for (;;) {
    if (context.TextCount() == 0) break;
    OdlTextEntry entry = context.PopEntry();
    if (entry.IsMarker()) break;
    literal.values.insert(literal.values.begin(), std::move(entry));
  }
  literal.property = context.PopText().value_or("");
  return literal;
}

struct Range {
  const char* type;
  int64_t low, high;
};

constexpr Range kIntegerRange = {"Integer", std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max()};
constexpr Range kShortRange = {"Short", std::numeric_limits<int16_t>::min(),
                               std::numeric_limits<int16_t>::max()};
constexpr Range kByteRange = {"Byte", -128, 255};

class Converter {
 public:
  explicit Converter(OdlParseContext& context) : context_(context), log_(context.session.log) {}

  void run();

 private:
  template <class T>
  void store_list(RvTypeCode list_type, const std::vector<T>& elements, bool has_array_form) {
    const auto count = static_cast<uint32_t>(elements.size());
    const void* data = elements.empty() ? nullptr : elements.data();
    if (context_.literalShape == kOdlShapeArray && has_array_form) {
      const uint32_t dims[] = {count};
      return store(OdlLiteralValue::Array(list_type, dims, data));
    }
    store(OdlLiteralValue::List(list_type, count, data));
  }
  void store(std::unique_ptr<OdlLiteralValue> value) {
    if (OdlElt* element = context_.currentElement) {
      element->AddValue(literal_.property, std::move(value));
    }
  }
  std::optional<int64_t> integer(const std::string& text, const Range& range) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < range.low || value > range.high) {
      sdl_log_error(log_, "Value %s is out of the range of %s", text, range.type);
      return std::nullopt;
    }
    return value;
  }
  template <class T>
  bool integers(const Range& range, std::vector<T>& out) {
    for (const OdlTextEntry& entry : literal_.values) {
      const std::optional<int64_t> value = integer(entry.text.value_or(""), range);
      if (!value) return false;
      out.push_back(static_cast<T>(*value));
    }
    return true;
  }
  std::optional<RvTimestamp> timestamp(const std::string& text, uint32_t kind) {
    RvTimestamp value{};
    if (RV_SUCCEEDED(RvTimestampBuild(&value, text.c_str(), 1))) return value;
    sdl_log_error(log_, kind == kOdlDate ? "Invalid date format" : "Invalid time format");
    return std::nullopt;
  }
  std::optional<RvInterval> interval(const std::string& text) {
    RvInterval value{};
    if (RV_SUCCEEDED(RvIntervalBuild(&value, text.c_str()))) return value;
    sdl_log_error(log_, "Invalid time interval format");
    return std::nullopt;
  }
  std::optional<RvNumeric> numeric(std::string text, const OdlElt* declared) {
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
    if (RV_SUCCEEDED(RvNumericBuild(&value, text.c_str(), precision, scale))) return value;
    sdl_log_error(log_, "Invalid numeric format");
    return std::nullopt;
  }
  const std::string& single() {
    static const std::string kNone;
    return literal_.values.empty() || !literal_.values.front().text ? kNone
                                                                    : *literal_.values.front().text;
  }

  OdlParseContext& context_;
  SdlLog& log_;
  Literal literal_;
};

void Converter::run() {
  const uint32_t kind = context_.literalKind;
  const bool single_value = context_.literalShape == kOdlShapeSingle;
  const uint32_t encoding = context_.literalEncoding;
  literal_ = pop_literal(context_);
  context_.literalShape = kOdlShapeSingle;
  context_.literalEncoding = kOdlNoEncoding;

  switch (kind) {
    case kOdlFloat:
    case kOdlDouble: {
      std::vector<double> doubles;
      for (const OdlTextEntry& entry : literal_.values) {
        doubles.push_back(std::strtod(entry.text.value_or("").c_str(), nullptr));
      }
      if (kind == kOdlDouble) {
        if (single_value) return store(OdlLiteralValue::Double(doubles.empty() ? 0 : doubles[0]));
        return store_list(RV_DOUBLE_LIST, doubles, true);
      }
      std::vector<float> floats(doubles.begin(), doubles.end());
      if (single_value) return store(OdlLiteralValue::Float(floats.empty() ? 0 : floats[0]));
      return store_list(RV_FLOAT_LIST, floats, true);
    }
    case kOdlInteger: {
      std::vector<int32_t> values;
      if (!integers(kIntegerRange, values)) return;
      if (single_value) return store(OdlLiteralValue::Integer(values.empty() ? 0 : values[0]));
      return store_list(RV_INTEGER_LIST, values, true);
    }
    case kOdlShort: {
      std::vector<int16_t> values;
      if (!integers(kShortRange, values)) return;
      if (single_value) return store(OdlLiteralValue::Short(values.empty() ? 0 : values[0]));
      return store_list(RV_SHORT_LIST, values, true);
    }
    case kOdlByte: {
      std::vector<uint8_t> values;
      if (!integers(kByteRange, values)) return;
      if (single_value) return store(OdlLiteralValue::Byte(values.empty() ? 0 : values[0]));
      return store_list(RV_BYTES, values, true);
    }
    case kOdlLong: {
      std::vector<int64_t> values;
      if (!integers(Range{"Long", std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max()},
                    values)) {
        return;
      }
      if (single_value) return store(OdlLiteralValue::Long(values.empty() ? 0 : values[0]));
      return store_list(RV_LONG_LIST, values, false);
    }
    case kOdlChar:
      return store(OdlLiteralValue::Char(single().empty() ? '\0' : single()[0]));
    case kOdlBoolean: {
      if (single_value) return store(OdlLiteralValue::Boolean(context_.literalBoolean == 1));
      std::vector<uint32_t> values;
      for (const OdlTextEntry& entry : literal_.values) {
        const std::string text = entry.text.value_or("");
        values.push_back(text == "FALSE" || text == "RV_FALSE" ? 0 : 1);
      }
      return store_list(RV_BOOLEAN_LIST, values, false);
    }
    case kOdlString:
    case kOdlText: {
      if (single_value || kind == kOdlText) {
        const bool null = literal_.values.empty();
        return store(OdlLiteralValue::String(null ? nullptr : single().c_str(), encoding, kind));
      }
      std::vector<const char*> strings;
      for (const OdlTextEntry& entry : literal_.values) {
        strings.push_back(entry.nullString || !entry.text ? nullptr : entry.text->c_str());
      }
      const auto count = static_cast<uint32_t>(strings.size());
      if (context_.literalShape == kOdlShapeArray) {
        const uint32_t dims[] = {count};
        return store(OdlLiteralValue::Array(RV_STRING_LIST, dims, strings.data()));
      }
      return store(OdlLiteralValue::StringList(count, count ? strings.data() : nullptr, encoding));
    }
    case kOdlNull:
      return store(OdlLiteralValue::Null());
    case kOdlTimestamp:
    case kOdlTime:
    case kOdlDate: {
      // A Time literal has no type of its own: it is kept as a timestamp.
      const uint32_t type_kind = kind == kOdlDate ? kOdlDate : kOdlTimestamp;
      std::vector<RvTimestamp> values;
      for (const OdlTextEntry& entry : literal_.values) {
        const std::optional<RvTimestamp> value = timestamp(entry.text.value_or(""), kind);
        if (!value) return;
        values.push_back(*value);
      }
      if (single_value) {
        return store(
            OdlLiteralValue::Timestamp(values.empty() ? RvTimestamp{} : values[0], type_kind));
      }
      return store(OdlLiteralValue::TimestampList(static_cast<uint32_t>(values.size()),
                                                  values.empty() ? nullptr : values.data(),
                                                  type_kind));
    }
    case kOdlInterval: {
      std::vector<RvInterval> values;
      for (const OdlTextEntry& entry : literal_.values) {
        const std::optional<RvInterval> value = interval(entry.text.value_or(""));
        if (!value) return;
        values.push_back(*value);
      }
      if (single_value)
        return store(OdlLiteralValue::Interval(values.empty() ? RvInterval{} : values[0]));
      return store_list(RV_INTERVAL_LIST, values, false);
    }
    case kOdlNumeric: {
      std::vector<RvNumeric> values;
      for (const OdlTextEntry& entry : literal_.values) {
        const std::optional<RvNumeric> value =
            numeric(entry.text.value_or(""), single_value ? context_.currentElement : nullptr);
        if (!value) return;
        values.push_back(*value);
      }
      if (single_value)
        return store(OdlLiteralValue::Numeric(values.empty() ? RvNumeric{} : values[0]));
      return store_list(RV_NUMERIC_LIST, values, false);
    }
    case kOdlAudio:
    case kOdlImage:
    case kOdlVideo:
      return store(OdlLiteralValue::Media(0, nullptr, kind));
    default:
      return;
  }
}

}  // namespace

void OdlConvertLiteral(OdlParseContext& context) { Converter(context).run(); }

}  // namespace rv
