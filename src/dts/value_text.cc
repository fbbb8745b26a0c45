/*
 * Turns typed values into the text of a CSV export and names the list and media types. Numerics,
 * timestamps and intervals are printed by the library into a local buffer and returned as strings,
 * with an empty string when printing fails. The format built by date_format() or
 * timestamp_format() is in the form timestamp_text() takes. No state is kept between calls.
 */
#include "dts/value_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "dts/writer.h"

namespace rv::dts {
namespace {

constexpr size_t kTextBufferSize = 64;

}  // namespace

// IsListOrMediaType() takes a non-null result as the sign of a list, so a case added here changes
// its answer too.
const char* list_type_name(RvTypeCode type) {
  switch (type) {
    case RV_BOOLEAN_LIST:
      return "Boolean List";
    case RV_STRING_LIST:
      return "String List";
    case RV_DOUBLE_LIST:
      return "Double List";
    case RV_FLOAT_LIST:
      return "Float List";
    case RV_DATE_LIST:
      return "Date List";
    case RV_TIMESTAMP_LIST:
      return "Timestamp List";
    case RV_INTERVAL_LIST:
      return "Interval List";
    case RV_SHORT_LIST:
      return "Short List";
    case RV_INTEGER_LIST:
      return "Integer List";
    case RV_LONG_LIST:
      return "Long List";
    case RV_NUMERIC_LIST:
      return "Numeric List";
    default:
      return nullptr;
  }
}

// The default also answers for types that are no media, so "txt" does not tell what the type is.
const char* media_extension(RvTypeCode type) {
  switch (type) {
    case RV_AUDIO:
      return "ado";
    case RV_IMAGE:
      return "img";
    case RV_VIDEO:
      return "vdo";
    case RV_BYTES:
      return "blb";
    default:
      return "txt";
  }
}

std::string date_format(const CsvFormat& f) {
  const char year = f.yearDigits == 2 ? 'y' : 'Y';
  char directives[3];
  switch (f.dateOrder) {
    case DateOrder::kMDY:
      directives[0] = 'm', directives[1] = 'D', directives[2] = year;
      break;
    case DateOrder::kDMY:
      directives[0] = 'D', directives[1] = 'm', directives[2] = year;
      break;
    // Takes any remaining order as year first, so the three directives are always set.
    default:
      directives[0] = year, directives[1] = 'm', directives[2] = 'D';
      break;
  }
  // Day first with two year digits and '/' gives "%D/%m/%y".
  std::string format;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) format += f.dateDelimiter;
    format += '%';
    format += directives[i];
  }
  return format;
}

std::string timestamp_format(const CsvFormat& f) {
  std::string format = date_format(f) + " %H";
  format += f.timeDelimiter;
  format += "%M";
  format += f.timeDelimiter;
  // The point before %U is fixed; only the date and time delimiters follow the settings.
  return format + "%S.%U";
}

std::string safe_name_part(std::string_view text) {
  std::string part(text);
  for (char& c : part) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // control characters, and UTF-8 names would turn into underscores.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  return part;
}

std::string printf_text(const char* format, ...) {
  // Holds 127 characters and the NUL; vsnprintf cuts longer text, so this suits short formats such
  // as those for one number.
  char buffer[kTextBufferSize * 2];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

std::string numeric_text(const RvNumeric& value, char decimal_symbol) {
  char buffer[kTextBufferSize];
  if (!RV_SUCCEEDED(RvNumericPrint(buffer, sizeof buffer, &value))) return "";
  std::string text = buffer;
  // The point is replaced after printing: 12.50 with ',' becomes "12,50". A text without a point
  // stays as it is.
  if (const size_t point = text.rfind('.'); point != std::string::npos)
    text[point] = decimal_symbol;
  return text;
}

std::string timestamp_text(const RvTimestamp& value, const std::string& format, bool utc) {
  char buffer[kTextBufferSize];
  if (!RV_SUCCEEDED(RvTimestampPrint(buffer, sizeof buffer, format.c_str(), &value, utc))) {
    return "";
  }
  return buffer;
}

std::string interval_text(const RvInterval& value) {
  char buffer[kTextBufferSize];
  // Takes no settings, so an interval has the same separators in every export.
  if (!RV_SUCCEEDED(RvIntervalPrint(buffer, sizeof buffer, "%s%D %H:%M:%S.%U", &value))) return "";
  return buffer;
}

bool IsListOrMediaType(RvTypeCode type) {
  switch (type) {
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
    case RV_BYTES:
      return true;
    default:
      return list_type_name(type) != nullptr;
  }
}

// Tries ten significant digits and adds one at a time until the text reads back as the value. For
// 0.1 + 0.2 ten digits give 0.3, which is another double, and only 17 digits give
// 0.30000000000000004.
std::string dts_format_double(double value, RvTypeCode type) {
  constexpr int kShortDigits = 10;  // of "%11.10lg"
  // A float reads back through a double narrowed to a float, so it is that which must match: ten
  // digits always do, however many more its double would need.
  const auto reads_back = [&](const std::string& text) {
    const double read = std::strtod(text.c_str(), nullptr);
    return type == RV_FLOAT ? static_cast<float>(read) == static_cast<float>(value) : read == value;
  };
  std::string text = printf_text("%11.10lg", value);
  // A NaN never equals what is read back, so without the first test it would run through every
  // precision for nothing.
  if (!std::isfinite(value) || reads_back(text)) return text;
  // max_digits10 is 17 for a double, enough to tell any two apart, so the last round matches at
  // the latest.
  for (int digits = kShortDigits + 1; digits <= std::numeric_limits<double>::max_digits10;
       ++digits) {
    text = printf_text("%11.*lg", digits, value);
    if (reads_back(text)) break;
  }
  return text;
}

}  // namespace rv::dts
