/*
 * Turns the text of document values into the client's typed values, and looks up an attribute's
 * type, precision and scale in the schema. The integer and real converters share one template
 * each; those for timestamps, intervals and numerics trim the text and leave the parsing to the
 * client library. They work on a local value and assign the destination last, so a refused text
 * leaves it untouched. A refused text ends in Xml_InvalidValue, which reports it as it was given,
 * before trimming; a failed schema lookup ends in Xml_ClientFailure instead. Nothing is kept
 * between calls.
 */
#include "xml/run/convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "runtime/status.h"
#include "runtime/text.h"
#include "xml/status/status.h"

namespace rv {
namespace {

constexpr const char* kXmlWhiteSpace = " \t\r\n";

std::string hex_id(RvOid attribute) { return sts_format("0x%x", attribute); }

// A whole integer text, the base taken from its prefix. 0 for no number, -1 for out of range.
int parse_integer(const char* text, int64_t min, int64_t max, int64_t* value) {
  // A null text is read as an empty one, and both count as no number rather than as zero.
  const std::string trimmed(Xml_Trim(text ? text : ""));
  if (trimmed.empty()) return 0;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  // Base 0 reads "0x1F" as 31 and "010" as octal 8.
  const long long parsed = strtoll(trimmed.c_str(), &end, 0);
  // This test comes before the range test, so a text with trailing characters is reported as not
  // numeric even when its digits also overflow.
  if (end == trimmed.c_str() || *end != '\0') return 0;
  // For int64_t bounds errno is what catches overflow: strtoll then returns the limit itself,
  // which passes both comparisons.
  if (errno == ERANGE || parsed < min || parsed > max) return -1;
  *value = parsed;
  return 1;
}

// Maps the three results of parse_integer to success or to one of the two reasons. The bounds must
// lie within Integer, since the cast after the switch relies on them to keep the value unchanged.
template <class Integer>
RvXMLSTS convert_integer(Integer* value, const char* text, RvOid attribute, int64_t min,
                         int64_t max, const char* not_numeric, const char* out_of_range) {
  int64_t parsed = 0;
  switch (parse_integer(text, min, max, &parsed)) {
    case 0:
      return Xml_InvalidValue(attribute, text ? text : "", not_numeric);
    case -1:
      return Xml_InvalidValue(attribute, text ? text : "", out_of_range);
    default:
      *value = static_cast<Integer>(parsed);
      return RVXML_SUCCESS;
  }
}

// strtof or strtod of the whole text, as integers are read: "3.14xyz" is refused like "12abc", and
// white space around the number is not part of it. A result that overflows, or that underflows to
// zero from a number that is not zero, is refused; a subnormal result stands.
template <class Real>
RvXMLSTS convert_real(Real* value, const char* text, RvOid attribute,
                      Real (*parse)(const char*, char**), const char* not_numeric,
                      const char* range) {
  const char* original = text ? text : "";
  const std::string trimmed(Xml_Trim(original));
  const char* input = trimmed.c_str();
  char* end = nullptr;
  errno = 0;
  const Real parsed = parse(input, &end);
  // The end pointer stays at the start when no number was read, which also covers empty and null
  // text; any other stop before the terminator means trailing characters.
  if (end == input || *end != '\0') return Xml_InvalidValue(attribute, original, not_numeric);
  // ERANGE alone is not enough to refuse, because strtod may also set it for a subnormal result. A
  // plain "0" gives zero without ERANGE and is accepted, while "1e-400" gives zero with it and is
  // refused.
  if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) {
    return Xml_InvalidValue(attribute, original, range);
  }
  *value = parsed;
  return RVXML_SUCCESS;
}

}  // namespace

// The view need not end in a null character, so it is copied before its c_str is passed on.
RvXMLSTS Xml_InvalidValue(RvOid attribute, std::string_view text, const char* reason) {
  const std::string id = hex_id(attribute);
  const std::string copy(text);
  return Xml_Signal(RVXML_INVALATTVALUE, id.c_str(), copy.c_str(), reason);
}

// The result points into the caller's text and lives no longer than it does. For " 12\n" the first
// kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. Text of white space alone
// gives an empty view.
std::string_view Xml_Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kXmlWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kXmlWhiteSpace) - first + 1);
}

// The value is parsed as a signed 64-bit number first, so "-1" and "256" are both reported as out
// of range, not as invalid input.
RvXMLSTS Xml_TextToByte(uint8_t* value, const char* text, RvOid attribute) {
  return convert_integer(value, text, attribute, 0, 255, "Not valid numeric input for byte",
                         "Byte out of range");
}

RvXMLSTS Xml_TextToShort(int16_t* value, const char* text, RvOid attribute) {
  return convert_integer(value, text, attribute, std::numeric_limits<int16_t>::min(),
                         std::numeric_limits<int16_t>::max(), "Not valid numeric input for short",
                         "Short out of range");
}

RvXMLSTS Xml_TextToInteger(int32_t* value, const char* text, RvOid attribute) {
  return convert_integer(value, text, attribute, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max(), "Not valid numeric input for Integer",
                         "Integer out of range");
}

RvXMLSTS Xml_TextToLong(int64_t* value, const char* text, RvOid attribute) {
  return convert_integer(value, text, attribute, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max(), "Not valid numeric input for Long",
                         "Long out of range");
}

RvXMLSTS Xml_TextToFloat(float* value, const char* text, RvOid attribute) {
  return convert_real<float>(value, text, attribute, strtof, "Not valid numeric input for float",
                             "Overflow or underflow for float");
}

RvXMLSTS Xml_TextToDouble(double* value, const char* text, RvOid attribute) {
  return convert_real<double>(value, text, attribute, strtod, "Not valid numeric input for double",
                              "Overflow or underflow for double");
}

// Only the two words are taken; "1" and "0" are refused.
RvXMLSTS Xml_TextToBoolean(RvBoolean* value, const char* text, RvOid attribute) {
  const std::string trimmed(Xml_Trim(text ? text : ""));
  if (equal_ignoring_case(trimmed, "true")) {
    *value = 1;
  } else if (equal_ignoring_case(trimmed, "false")) {
    *value = 0;
  } else {
    return Xml_InvalidValue(attribute, text ? text : "", "Boolean must be either true or false");
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_TextToTimestamp(RvTimestamp* value, const char* text, RvOid attribute) {
  const std::string trimmed(Xml_Trim(text ? text : ""));
  RvTimestamp built{};
  if (RvTimestampBuild(&built, trimmed.c_str(), 1) != RAVONEL_SUCCESS) {
    return Xml_InvalidValue(attribute, text ? text : "", "Not valid timestamp/date format");
  }
  *value = built;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_TextToDate(RvTimestamp* value, const char* text, RvOid attribute) {
  RvTimestamp built{};
  // A text that is no timestamp keeps the reason given by Xml_TextToTimestamp; the reason below is
  // for a valid timestamp with a time in it.
  if (const RvXMLSTS status = Xml_TextToTimestamp(&built, text, attribute);
      status != RVXML_SUCCESS) {
    return status;
  }
  // A date is stored without its time of day, which would be dropped without a word.
  if (built.hour != 0 || built.minute != 0 || built.second != 0 || built.microsecond != 0) {
    return Xml_InvalidValue(attribute, text ? text : "", "A date holds no time of day");
  }
  *value = built;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_TextToInterval(RvInterval* value, const char* text, RvOid attribute) {
  const std::string trimmed(Xml_Trim(text ? text : ""));
  RvInterval built{};
  if (RvIntervalBuild(&built, trimmed.c_str()) != RAVONEL_SUCCESS) {
    return Xml_InvalidValue(attribute, text ? text : "", "Not valid interval format");
  }
  *value = built;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_TextToNumeric(RvNumeric* value, const char* text, RvOid attribute, uint32_t precision,
                           uint32_t scale) {
  const std::string trimmed(Xml_Trim(text ? text : ""));
  // A precision other than 0 is used with the caller's scale as they stand. With 0 the caller's
  // scale is ignored too, and both are overwritten from the text.
  if (precision == 0) {
    // An attribute with no precision of its own, RV_ANY, keeps every digit of the text.
    if (RvNumericGetPrecision(&precision, trimmed.c_str()) != RAVONEL_SUCCESS ||
        RvNumericGetScale(&scale, trimmed.c_str()) != RAVONEL_SUCCESS) {
      return Xml_InvalidValue(attribute, text ? text : "", "Not valid numeric format");
    }
    // Keeps the precision at least 1 and no smaller than the scale: a precision of 1 with a scale
    // of 3 becomes 3.
    precision = std::max({precision, scale, 1u});
  }
  RvNumeric built{};
  if (RvNumericBuild(&built, trimmed.c_str(), precision, scale) != RAVONEL_SUCCESS) {
    return Xml_InvalidValue(attribute, text ? text : "", "Not valid numeric format");
  }
  *value = built;
  return RVXML_SUCCESS;
}

// Takes two steps, since the code is stored on the type object and not on the attribute: first the
// attribute's type, then that object's RvBasicType.
RvXMLSTS Xml_GetBasicType(RvContext context, RvOid attribute, RvTypeCode* type) {
  RvOid type_object = 0;
  sts_status status = RvCtx_GetAttributeType(context, &type_object, attribute);
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(context, status);
  int32_t code = 0;
  uint32_t size = sizeof code;
  status =
      RvCtxGetValue(context, type_object, "RvBasicType", nullptr, &code, nullptr, &size, nullptr);
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(context, status);
  *type = static_cast<RvTypeCode>(code);
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_GetPrecisionScale(RvContext context, RvOid attribute, uint32_t* precision,
                               uint32_t* scale) {
  RvOid type_object = 0;
  sts_status status = RvCtx_GetAttributeType(context, &type_object, attribute);
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(context, status);
  int32_t pair[2] = {0, 0};
  uint32_t size = sizeof pair;
  RvBoolean is_default = 0;
  status = RvCtxGetValue(context, type_object, "RvPrecisionScale", nullptr, pair, nullptr, &size,
                         &is_default);
  // The call updates size, so a value shorter than the two integers is taken as absent and gives 0
  // and 0. Xml_TextToNumeric reads a precision of 0 as a request to use the digits of the text.
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(context, status);
  *precision = size >= sizeof pair ? static_cast<uint32_t>(pair[0]) : 0;
  *scale = size >= sizeof pair ? static_cast<uint32_t>(pair[1]) : 0;
  return RVXML_SUCCESS;
}

// Nothing is trimmed here, so white space counts as an invalid digit. Empty text succeeds with no
// bytes.
RvXMLSTS Xml_HexToBytes(RvOid attribute, std::string_view hex, std::vector<uint8_t>* bytes) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  bytes->clear();
  // An even length also guarantees that hex[i + 1] exists in the loop below.
  if (hex.size() % 2 != 0) return Xml_InvalidValue(attribute, hex, "Not valid Bytes format");
  bytes->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return Xml_InvalidValue(attribute, hex, "Not valid Bytes format");
    // The first digit is the high half: "1F" gives 1 << 4 | 15 = 31.
    bytes->push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return RVXML_SUCCESS;
}

size_t Xml_ElementSize(RvTypeCode base) {
  switch (base) {
    case RV_BOOLEAN:
      return sizeof(RvBoolean);
    case RV_DOUBLE:
      return sizeof(double);
    case RV_FLOAT:
      return sizeof(float);
    // Dates share the timestamp's size because Xml_TextToDate also yields an RvTimestamp.
    case RV_DATE:
    case RV_TIMESTAMP:
      return sizeof(RvTimestamp);
    case RV_INTERVAL:
      return sizeof(RvInterval);
    case RV_BYTE:
      return sizeof(uint8_t);
    case RV_SHORT:
      return sizeof(int16_t);
    case RV_INTEGER:
      return sizeof(int32_t);
    case RV_LONG:
      return sizeof(int64_t);
    case RV_NUMERIC:
      return sizeof(RvNumeric);
    default:
      return 0;
  }
}

bool Xml_IsMediaType(RvTypeCode type) {
  return type == RV_AUDIO || type == RV_IMAGE || type == RV_VIDEO || type == RV_BYTES;
}

bool Xml_IsCommaSeparated(RvTypeCode base) {
  return base == RV_DATE || base == RV_TIMESTAMP || base == RV_INTERVAL || base == RV_NUMERIC;
}

// Class id 255 gives "RvXsrOid000000FF".
std::string Xml_XsrOidName(RvOid class_id) { return sts_format("RvXsrOid%08X", class_id); }

bool Xml_IsXsrOidName(std::string_view name) {
  constexpr std::string_view kPrefix = "RvXsrOid";
  // substr stops at the end of a shorter name, which then compares unequal. What follows the
  // prefix is not checked, so eight valid digits are not implied.
  return equal_ignoring_case(name.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace rv
