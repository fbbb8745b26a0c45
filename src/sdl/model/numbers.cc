/*
 * Converts a single numeric literal to the numeric type that an attribute expects, or refuses it
 * when that type cannot take it. odl_number_of_type leads: it writes the literal as decimal text,
 * then reads that text in the target type, through whole_number for the integer types and through
 * a Numeric of the text's own digits for RV_NUMERIC. A null result has two meanings that the
 * refused flag tells apart: keep the literal as it is, or report it.
 */
#include "sdl/model/numbers.h"

#include <ravonel/utilities.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "runtime/status.h"

namespace rv {

bool odl_is_number_type(int32_t type) {
  switch (type) {
    case RV_BYTE:
    case RV_SHORT:
    case RV_INTEGER:
    case RV_LONG:
    case RV_FLOAT:
    case RV_DOUBLE:
    case RV_NUMERIC:
      return true;
    default:
      return false;
  }
}

// The literal must be a single number with data: the pointer is read unchecked, and a type not
// listed is read as an RvNumeric. An RvNumeric that cannot be printed gives an empty text.
std::string odl_number_text(const OdlLiteralValue& literal) {
  const void* data = literal.data();
  switch (literal.type) {
    case RV_BYTE:
      return std::to_string(*static_cast<const uint8_t*>(data));
    case RV_SHORT:
      return std::to_string(*static_cast<const int16_t*>(data));
    case RV_INTEGER:
      return std::to_string(*static_cast<const int32_t*>(data));
    case RV_LONG:
      return std::to_string(*static_cast<const int64_t*>(data));
    case RV_FLOAT:
      return sts_format("%.9g", *static_cast<const float*>(data));
    case RV_DOUBLE:
      return sts_format("%.17g", *static_cast<const double*>(data));
    default: {
      char text[64] = {};
      if (RvNumericPrint(text, sizeof text, static_cast<const RvNumeric*>(data)) != sts::SUCCESS) {
        return {};
      }
      return text;
    }
  }
}

namespace {

// A whole number of the text within [low, high].
std::optional<int64_t> whole_number(const std::string& text, int64_t low, int64_t high) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Rejects text that is not fully a number, a fraction such as 2.5, NaN, which is unequal to its
  // floor, and values outside the range, infinities included.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value != std::floor(value) ||
      value < static_cast<double>(low) || value > static_cast<double>(high)) {
    return std::nullopt;
  }
  // Plain digits are read again as an integer, because a double cannot hold them all:
  // 9007199254740993 would come out as 9007199254740992. Forms such as 2.00 or 1e3 keep the value
  // read above.
  if (text.find_first_of(".eE") == std::string::npos) {
    const long long exact = std::strtoll(text.c_str(), nullptr, 10);
    if (exact < low || exact > high) return std::nullopt;
    return exact;
  }
  return static_cast<int64_t>(value);
}

// The shortest text of a Float or Double that reads back as the same number, without an exponent,
// so that its decimals are those that a Numeric must keep.
std::string shortest_fixed_text(const OdlLiteralValue& literal) {
  char text[400];
  const std::to_chars_result end =
      literal.type == RV_FLOAT
          ? std::to_chars(text, text + sizeof text, *static_cast<const float*>(literal.data()),
                          std::chars_format::fixed)
          : std::to_chars(text, text + sizeof text, *static_cast<const double*>(literal.data()),
                          std::chars_format::fixed);
  return end.ec == std::errc() ? std::string(text, end.ptr) : std::string();
}

}  // namespace

std::optional<RvNumeric> odl_numeric_exactly(const RvNumeric& value, uint32_t precision,
                                             uint32_t scale) {
  RvNumeric held = value;
  // Starts as unequal. The value is retyped in a copy and compared with the original: 1.50 at
  // scale 1 stays equal, 1.25 does not and gives nothing.
  int32_t order = 1;
  if (RvNumericSetPrecisionScale(&held, precision, scale) != sts::SUCCESS ||
      RvNumericCompare(&order, &held, &value) != sts::SUCCESS || order != 0) {
    return std::nullopt;
  }
  return held;
}

std::unique_ptr<OdlLiteralValue> odl_number_of_type(const OdlLiteralValue& literal, int32_t basic,
                                                    uint32_t precision, uint32_t scale,
                                                    bool& refused) {
  refused = false;
  // Numeric to Numeric never makes a new literal; it only tests the fit, so a null result with
  // refused clear means that the literal stays.
  if (basic == RV_NUMERIC && literal.type == RV_NUMERIC && literal.rank == 0 &&
      literal.has_data()) {
    refused =
        !odl_numeric_exactly(*static_cast<const RvNumeric*>(literal.data()), precision, scale);
    return nullptr;
  }
  if (!odl_is_number_type(literal.type) || literal.rank != 0 ||
      basic == static_cast<int32_t>(literal.type) || !odl_is_number_type(basic)) {
    return nullptr;
  }
  // A Float of 0.1 would print as 0.100000001 and be refused for a scale of 2, so a real number
  // bound for a Numeric uses its shortest text, 0.1.
  const bool real = literal.type == RV_FLOAT || literal.type == RV_DOUBLE;
  const std::string text =
      basic == RV_NUMERIC && real ? shortest_fixed_text(literal) : odl_number_text(literal);
  // Assumed until a case succeeds, so each break below leaves the number refused: 3.5 for an
  // Integer, 300 for a Byte.
  refused = true;
  switch (basic) {
    case RV_DOUBLE:
      refused = false;
      return OdlLiteralValue::Double(std::strtod(text.c_str(), nullptr));
    case RV_FLOAT: {
      // A Double beyond the range of a Float would become an infinity, and one too small for it
      // to be anything but 0 would be lost.
      const float value = std::strtof(text.c_str(), nullptr);
      if (std::isinf(value) || (value == 0 && std::strtod(text.c_str(), nullptr) != 0)) break;
      refused = false;
      return OdlLiteralValue::Float(value);
    }
    case RV_LONG:
      if (const auto n = whole_number(text, INT64_MIN, INT64_MAX)) {
        refused = false;
        return OdlLiteralValue::Long(*n);
      }
      break;
    case RV_INTEGER:
      if (const auto n = whole_number(text, INT32_MIN, INT32_MAX)) {
        refused = false;
        return OdlLiteralValue::Integer(static_cast<int32_t>(*n));
      }
      break;
    case RV_SHORT:
      if (const auto n = whole_number(text, INT16_MIN, INT16_MAX)) {
        refused = false;
        return OdlLiteralValue::Short(static_cast<int16_t>(*n));
      }
      break;
    case RV_BYTE:
      if (const auto n = whole_number(text, 0, UINT8_MAX)) {
        refused = false;
        return OdlLiteralValue::Byte(static_cast<uint8_t>(*n));
      }
      break;
    case RV_NUMERIC: {
      // Built with the digits that the text holds, then given the attribute's type if it holds
      // them all.
      RvNumeric written{};
      uint32_t own_precision = 0, own_scale = 0;
      if (RvNumericGetPrecision(&own_precision, text.c_str()) != sts::SUCCESS ||
          RvNumericGetScale(&own_scale, text.c_str()) != sts::SUCCESS ||
          RvNumericBuild(&written, text.c_str(), own_precision, own_scale) != sts::SUCCESS) {
        break;
      }
      if (const auto numeric = odl_numeric_exactly(written, precision, scale)) {
        refused = false;
        return OdlLiteralValue::Numeric(*numeric);
      }
      break;
    }
    default:
      break;
  }
  return nullptr;
}

}  // namespace rv
