/*
 * Converts one CSV field at a time into the bytes that the client library stores, checking it
 * against the type and limits of its attribute. Convert settles empty fields, nulls, string lists,
 * media and columns read from files, and hands the rest to ConvertScalar, which switches on the
 * type and fills Value::bytes. Text that does not convert gives a warning and kInvalidValue, which
 * costs only the row, while other failures set a message and return a status that stops the load.
 * configure must run before the first Convert, because the parameters are reached through a
 * pointer that starts as null.
 */
#include "dts/values.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "dts/messages.h"
#include "dts/scanner.h"
#include "dts/schema_values.h"
#include "runtime/numeric.h"
#include "runtime/real.h"
#include "runtime/status.h"
#include "runtime/text.h"
#include "runtime/time.h"

namespace rv::dts {
namespace {

// The digits of a fraction of a second that are kept: dts_extract_time pads shorter fractions to
// this many, and dts_is_date_text refuses longer ones.
constexpr int kMicrosecondDigits = 6;
constexpr int kHoursPerHalfDay = 12;
// Added to the year whenever the format has fewer than four year digits. There is no pivot, so
// "24" is 2024 and "99" is 2099.
constexpr int kTwoDigitYearBase = 2000;

// Leading blanks are left in place for the number parsers to refuse. The result is a view into the
// argument, whose characters must outlive it.
std::string_view trim_right(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Copies the object's memory as it stands, in the machine's own byte order, so T must be trivially
// copyable.
template <class T>
std::string bytes_of(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A failure of a utility of the client library, which leaves no message of its own.
int utility_error(sts_status status, int line) {
  // The result of dts_set_message is passed on, so a caller can return this call directly as its
  // own status.
  return dts_set_message(kApiError, "line %d: Error: %s - Status 0x%X.", line,
                         sts_msgl(status).c_str(), status);
}

// Decides which lists become kNullOfType for a null field. String lists take their own path in
// Convert before this is asked, and numeric lists are treated as the scalars are: kNull for
// CSV_NULL, kUnchanged for CSV_NULLPTR.
bool is_list_of_elements(RvTypeCode type) {
  return RvTypeIsList(type) && type != RV_STRING_LIST && type != RV_NUMERIC_LIST;
}

// The types whose field is hex digits or a file name instead of a literal. Convert finishes them
// before any scalar conversion.
bool is_media(RvTypeCode type) {
  return type == RV_AUDIO || type == RV_IMAGE || type == RV_VIDEO || type == RV_BYTES;
}

// The text as the stored form of a string of the encoding, with its terminator.
bool encode_string(std::string_view text, RvCharacterEncoding encoding, std::string& bytes) {
  // A UTF-16 text's \\ is a backslash that begins no \uXXXX after it.
  const std::string unescaped =
      dts_unescape(encoding == RV_UTF16 ? escape_backslash_pairs(text) : std::string(text));
  if (encoding != RV_UTF16) {
    bytes = unescaped;
    bytes.push_back('\0');
    return true;
  }
  uint16_t* units = nullptr;
  uint32_t length = 0;
  // c_str() ends at the first NUL byte, so callers refuse a text holding one before they encode it
  // as UTF-16.
  if (!RV_SUCCEEDED(RvStringAsciiToUtf16(&units, &length, unescaped.c_str()))) return false;
  // The length is used as a count of bytes, not of units: "ab" gives 4 bytes, and the two zero
  // bytes appended next are the terminator that too_long leaves out of its count. The library's
  // buffer is copied first and then released with RvMFree.
  bytes.assign(reinterpret_cast<const char*>(units), length);
  bytes.append(2, '\0');
  RvMFree(units);
  return true;
}

// A string ends at its first NUL byte, so one in the field would cut the value short: the row is
// refused instead.
int nul_in_text(const std::string& text, int column, std::string& warning) {
  // Both callers have already found a NUL, so the substring ends just before it and the warning
  // can show what a cut value would have been. Columns are 0-based here and 1-based in warnings.
  const std::string before = text.substr(0, text.find('\0'));
  warning = "The field of column " + std::to_string(column + 1) +
            (before.empty() ? std::string(" begins with a NUL byte")
                            : " holds a NUL byte after \"" + before + "\"") +
            ", which no value of its attribute can hold.";
  return kInvalidValue;
}

// A UTF-16 string ends at its first 0 unit, which "\u0000" gives: the row is refused as for a NUL
// byte. `bytes` ends with the string's terminator.
bool nul_unit_in_text(const std::string& bytes, int column, std::string& warning) {
  // Steps by whole units, so two zero bytes that belong to neighbouring units do not count, and i
  // + 2 < size leaves out the terminator. For "a" followed by a 0 unit there are 6 bytes: the
  // units at 0 and 2 are tested and the one at 2 is found.
  for (size_t i = 0; i + 2 < bytes.size(); i += 2) {
    if (bytes[i] == '\0' && bytes[i + 1] == '\0') {
      warning = "The field of column " + std::to_string(column + 1) +
                " holds the character \\u0000, which no value of its attribute can hold.";
      return true;
    }
  }
  return false;
}

// A value larger than its attribute's type declares, which the client library refuses with
// INVALATTSIZE: the warning names its size as that status does.
bool too_large(size_t size, uint32_t limit, int column, std::string& warning) {
  // A limit of 0 means that the attribute declares none. A size equal to the limit passes.
  if (limit == 0 || size <= limit) return false;
  warning = "Invalid size " + std::to_string(size) + " on column " + std::to_string(column + 1) +
            ", whose attribute takes at most " + std::to_string(limit) + ".";
  return true;
}

// A string, a text or a string of a list longer than its attribute's maximum size. `bytes` ends
// with its terminator.
bool too_long(const ColumnType& type, const std::string& bytes, int column, std::string& warning) {
  // The limit counts characters without the terminator, while `bytes` counts bytes with it: 3
  // UTF-16 units take 8 bytes, and 8 / 2 - 1 is 3. The terminator must be there, as the unsigned
  // subtraction would wrap for an empty string.
  const size_t unit = type.encoding == RV_UTF16 ? 2 : 1;
  return too_large(bytes.size() / unit - 1, type.max_size, column, warning);
}

}  // namespace

// Convert sets the count of a list field to 1, one element a call, so the total can be checked
// only where the elements are gathered.
bool dts_too_many_elements(const ColumnType& type, uint32_t count, int column,
                           std::string& warning) {
  return too_large(count, type.max_elements, column, warning);
}

void dts_read_value_limits(RvContext context, RvOid type_object, ColumnType& type) {
  get_u32(context, type_object, "RvMaxSize", type.max_size);
  int32_t max_elements = 0;
  uint32_t elements_size = sizeof max_elements;
  RvTypeCode elements_code = 0;
  // The size goes in as the buffer's and comes back as the value's. The maximum counts only if
  // exactly one 32-bit integer came back as an integer list; a zero or negative one leaves the
  // attribute without a limit.
  if (RV_SUCCEEDED(RvCtxGetValue(context, type_object, "RvMaxElements", &elements_code,
                                 &max_elements, nullptr, &elements_size, nullptr)) &&
      elements_code == RV_INTEGER_LIST && elements_size == sizeof max_elements &&
      max_elements > 0) {
    type.max_elements = static_cast<uint32_t>(max_elements);
  }
  int32_t precision_scale[2] = {};
  uint32_t size = sizeof precision_scale;
  RvTypeCode code = 0;
  // Precision and scale come as one list of two integers and are taken together or not at all, so
  // half a pair cannot pass for a declared Numeric.
  if (RV_SUCCEEDED(RvCtxGetValue(context, type_object, "RvPrecisionScale", &code, precision_scale,
                                 nullptr, &size, nullptr)) &&
      code == RV_INTEGER_LIST && size == sizeof precision_scale) {
    type.precision = static_cast<uint32_t>(precision_scale[0]);
    type.scale = static_cast<uint32_t>(precision_scale[1]);
  }
}

// `value` is written only on success. The bounds are inclusive and let one function serve the
// boolean, byte, short and integer types.
bool dts_parse_integer(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value) {
  const std::string whole(trim_right(text));
  // strtoll would skip a leading space without a word, so it is refused here.
  if (whole.empty() || whole[0] == ' ') return false;
  // strtoll leaves errno alone when it succeeds, so an older ERANGE must be cleared for the test
  // below to speak of this call.
  errno = 0;
  char* end = nullptr;
  // Base 0 takes C prefixes: "0x1F" is 31 and "010" is 8. The parse stops at the first character
  // that it cannot use, so "12x" leaves `end` on the x and fails the next test.
  const long long parsed = std::strtoll(whole.c_str(), &end, 0);
  if (end == whole.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (parsed < minimum || parsed > maximum) return false;
  value = parsed;
  return true;
}

// Reads base 10 only, unlike dts_parse_integer: "010" is 10, and "0x10" fails because the parse
// stops at the x. The 64-bit range needs no bounds of its own, as strtoll reports an overflow with
// ERANGE.
bool dts_parse_long(std::string_view text, int64_t& value) {
  const std::string whole(trim_right(text));
  if (whole.empty() || whole[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(whole.c_str(), &end, 10);
  if (end == whole.c_str() || *end != '\0' || errno == ERANGE) return false;
  value = parsed;
  return true;
}

bool dts_parse_double(std::string_view text, char decimal_symbol, double& value) {
  std::string whole(trim_right(text));
  if (whole.empty() || whole[0] == ' ') return false;
  // strtod expects a point in the C locale, so "3,5" becomes "3.5" when the symbol is a comma.
  // Each occurrence is replaced, and "1,2,3" then fails as a whole, since the parse stops at the
  // second point.
  if (decimal_symbol != '.') {
    for (char& c : whole) {
      if (c == decimal_symbol) c = '.';
    }
  }
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(whole.c_str(), &end);
  if (end == whole.c_str() || *end != '\0') return false;
  // "nan", "inf" and "-inf", which the export writes for such values, stand. A subnormal result
  // stands too (strtod sets ERANGE for it); digits that overflowed to an infinity, or that are not
  // all zero and underflowed to zero, do not.
  if (errno == ERANGE && (parsed == 0 || std::isinf(parsed))) return false;
  value = parsed;
  return true;
}

bool dts_hex_to_bytes(std::string_view text, std::string_view prefix, std::string& bytes) {
  // The prefix is optional and dropped once: with the prefix "0x", both "0xFF" and "FF" give the
  // single byte 255. A text that is empty or only the prefix converts to no bytes.
  if (!text.empty() && !prefix.empty() && text.substr(0, prefix.size()) == prefix) {
    text.remove_prefix(prefix.size());
  }
  if (text.size() % 2 != 0) return false;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The output is rebuilt from here on, so a bad digit later leaves it partly filled. It means
  // something only when the function returns true.
  bytes.clear();
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit of a pair is the high half: "4A" is 4 << 4 | 10, which is 74.
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return true;
}

// Works in one pass from the left, and a decoded pair is consumed whole, so a backslash that came
// out of a pair never starts another: two backslashes and an n give one backslash and an n, not a
// newline.
std::string dts_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to pair with and stays as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[i + 1];
    // 0 can mark a pair that is not known, because none of the escapes below decodes to NUL. For
    // such a pair only the backslash is written, and the next character gets its own turn in the
    // loop.
    char decoded = 0;
    switch (next) {
      case '\\':
        decoded = '\\';
        break;
      case 'a':
        decoded = '\a';
        break;
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'v':
        decoded = '\v';
        break;
      default:
        break;
    }
    if (decoded == 0) {
      out += '\\';  // other pairs stay, "\u" among them
      continue;
    }
    out += decoded;
    ++i;
  }
  return out;
}

// Checks nothing: atoi gives 0 where there are no digits, so ConvertScalar calls dts_is_date_text
// first. The numbers are found by the first and last delimiter before the space: "03/15/2024
// 10:00" in kMDY order gives month 3, day 15 and year 2024. The time fields stay 0.
RvTimestamp dts_extract_date(std::string_view text, const CsvFormat& format) {
  RvTimestamp date{};
  const std::string copy(text);
  const char delimiter = format.dateDelimiter;
  const size_t first = copy.find(delimiter);
  const size_t space = copy.find(' ');
  const std::string date_part = copy.substr(0, space);
  const size_t last = date_part.rfind(delimiter);
  const int leading = std::atoi(date_part.c_str());
  const int middle = first != std::string::npos ? std::atoi(date_part.c_str() + first + 1) : 0;
  // With a single delimiter the first and the last are the same one, and there is no third number
  // to read.
  const int trailing =
      last != std::string::npos && last != first ? std::atoi(date_part.c_str() + last + 1) : 0;
  int year = 0, month = 0, day = 0;
  switch (format.dateOrder) {
    case DateOrder::kMDY:
      month = leading, day = middle, year = trailing;
      break;
    case DateOrder::kDMY:
      day = leading, month = middle, year = trailing;
      break;
    // Any other order is read with the year first.
    default:
      year = leading, month = middle, day = trailing;
      break;
  }
  if (format.yearDigits < 4) year += kTwoDigitYearBase;
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint16_t>(month);
  date.day = static_cast<uint16_t>(day);
  return date;
}

TimeOfDay dts_extract_time(std::string_view text, char delimiter) {
  TimeOfDay time;
  std::string t(text);
  const auto contains = [&](const char* word) { return t.find(word) != std::string::npos; };
  // The markers are looked for before the loop below cuts the dotted ones away.
  const bool morning = contains("AM") || contains("am") || contains("a.m.") || contains("A.M.");
  const bool afternoon = contains("PM") || contains("pm") || contains("p.m.") || contains("P.M.");
  // The points of "a.m." would be taken for the start of a fraction by the rfind below, so the
  // text is cut before them. "AM" and "PM" can stay, as atoi stops at the first character that is
  // not a digit.
  for (const char* marker : {"a.m.", "A.M.", "p.m.", "P.M."}) {
    if (const size_t at = t.find(marker); at != std::string::npos) t.resize(at);
  }
  if (const size_t point = t.rfind('.'); point != std::string::npos) {
    // The fraction is scaled by its digits: ".25" is 250000 microseconds; digits past six are cut.
    int digits = 0;
    int microseconds = 0;
    for (size_t i = point + 1; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]));
         ++i) {
      // Digits past the sixth are counted but not added, so the number stays at or below 999999
      // and cannot overflow.
      if (digits < kMicrosecondDigits) microseconds = microseconds * 10 + (t[i] - '0');
      ++digits;
    }
    for (int i = std::min(digits, kMicrosecondDigits); i < kMicrosecondDigits; ++i) {
      microseconds *= 10;
    }
    time.microsecond = microseconds;
    t.resize(point);
  }
  // The fields count from the left: "10:15" is hours and minutes.
  int* fields[] = {&time.hour, &time.minute, &time.second};
  size_t start = 0;
  // A text with fewer fields ends the loop early and leaves the rest at 0, and anything after the
  // third field is not read.
  for (int* field : fields) {
    *field = std::atoi(t.c_str() + start);
    const size_t next = t.find(delimiter, start);
    if (next == std::string::npos) break;
    start = next + 1;
  }
  // 12 is the exception on both sides: 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
  // Without a marker the hour stands as written.
  if (morning && time.hour == kHoursPerHalfDay) time.hour = 0;
  if (afternoon && time.hour != kHoursPerHalfDay) time.hour += kHoursPerHalfDay;
  return time;
}

// Whether the text is wholly a date of the file's format, with or without a time after it: the
// readings above take the numbers they meet, so "2020-1x-01" would be the first of January and
// "1o:00" one o'clock. A fraction holds at most six digits, as a timestamp keeps microseconds.
bool dts_is_date_text(std::string_view text, const CsvFormat& format) {
  text = trim_right(text);
  size_t at = 0;
  // Takes a run of at least one and at most `most` digits, and fails if one more digit follows.
  // That is how a fraction of seven digits is refused: the seventh still stands after six are
  // taken.
  const auto digits = [&](size_t most) {
    const size_t start = at;
    while (at < text.size() && at - start < most &&
           std::isdigit(static_cast<unsigned char>(text[at]))) {
      ++at;
    }
    return at > start && (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at])));
  };
  const auto take = [&](char c) {
    if (at == text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  constexpr size_t kAnyDigits = std::string_view::npos;
  // The three numbers have the same shape in every date order, so dateOrder plays no part here.
  if (!digits(kAnyDigits) || !take(format.dateDelimiter) || !digits(kAnyDigits) ||
      !take(format.dateDelimiter) || !digits(kAnyDigits)) {
    return false;
  }
  if (at == text.size()) return true;
  if (!take(' ')) return false;
  // One blank must separate date and time, and further ones are passed over.
  while (take(' ')) {
  }
  if (!digits(kAnyDigits)) return false;
  // Minutes and seconds may each be absent, but a delimiter needs digits after it: "10" and
  // "10:15" pass, "10:" fails. The field count is tested before take, so a third delimiter is not
  // consumed and makes the rest below fail.
  for (int field = 0; field < 2 && take(format.timeDelimiter);) {
    if (!digits(kAnyDigits)) return false;
    ++field;
  }
  // A fraction may follow whichever field came last, and a point without digits after it fails.
  if (take('.') && !digits(kMicrosecondDigits)) return false;
  while (take(' ')) {
  }
  // What remains must be nothing or exactly one of the markers that dts_extract_time knows, so
  // "10:15 Pm" is refused instead of being read as a morning hour.
  const std::string_view rest = text.substr(at);
  return rest.empty() || rest == "AM" || rest == "am" || rest == "PM" || rest == "pm" ||
         rest == "a.m." || rest == "A.M." || rest == "p.m." || rest == "P.M.";
}

// When the clocks go forward, the local times of the hour that they skip never occur: such a text
// reads as the moment that the offset from before the change gives, which the clocks show an hour
// later. Nothing written by an export is such a time.
void ValueConverter::NoteSkippedLocalTime(const rvs_time_fields& fields, const char* normalised,
                                          int column) {
  rvs_timestamp local;
  if (rvs_time_build(fields, local) != TimeResult::kOk) return;
  // The trip to UTC and back finds the gap: a time that the clocks skip comes back changed. Where
  // they go from 2:00 to 3:00, 2:30 returns as 3:30.
  const rvs_timestamp shown = rvs_utc_to_local(rvs_local_to_utc(local));
  if (shown == local) return;
  const rvs_time_fields read = rvs_time_split(shown);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", read.year, read.month,
                read.day, read.hour, read.minute, read.second, static_cast<int>(read.microsecond));
  // The note names the column but not the line, so it must be collected with TakeNotes before the
  // next row is converted to be matched with its row.
  notes_.push_back("The local time " + std::string(normalised) + " on column " +
                   std::to_string(column + 1) +
                   " does not occur, as the clocks skip it, and is read as " + text + ".");
}

int ValueConverter::Convert(const std::string& column_name, const ColumnType& type, int token,
                            const std::string& text, int column, int line, Value& value,
                            std::string& warning) {
  // Everything is reset first, so a caller that reuses one Value carries nothing over from the
  // previous field.
  value = Value{};
  value.type = type.basic;
  // Tested before the type and the other tokens, so an empty field has the same kind for every
  // type.
  if (token == 0) {
    value.kind = Value::Kind::kEmptyField;
    return kSuccess;
  }
  // One field is one element of the list, and its bytes go to `element` instead of Value::bytes,
  // since an element can be null on its own.
  if (type.basic == RV_STRING_LIST) {
    // A null element keeps the kind kValue and a count of 0, so it is known by element.is_null.
    if (token == CSV_NULL || token == CSV_NULLPTR || token == CSV_NULLELT) {
      value.element.is_null = true;
      // Outside a continuing row the first two make a null list; the loader tells them apart.
      if (token != CSV_NULLELT) value.kind = Value::Kind::kNullOfType;
      return kSuccess;
    }
    // The order of these checks matters. A raw NUL must be caught before encoding, which may pass
    // a C string on; a 0 unit made by an escape exists only after it; and the length is measured
    // on the decoded form, where a backslash and an n are one character.
    if (text.find('\0') != std::string::npos) return nul_in_text(text, column, warning);
    if (!encode_string(text, type.encoding, value.element.bytes)) {
      return utility_error(RAVONEL_INVALARG, line);
    }
    if (type.encoding == RV_UTF16 && nul_unit_in_text(value.element.bytes, column, warning)) {
      return kInvalidValue;
    }
    if (too_long(type, value.element.bytes, column, warning)) return kInvalidValue;
    value.count = 1;
    return kSuccess;
  }
  const bool string_like = type.basic == RV_STRING || type.basic == RV_TEXT;
  if (token == CSV_NULL) {
    // A nullable attribute takes RV_NULL itself. One that is not nullable gets the null of its own
    // type, if that type has one, and kNull otherwise.
    if (type.nullable) {
      value.kind = Value::Kind::kNull;
    } else {
      value.kind = is_media(type.basic) || is_list_of_elements(type.basic) || string_like
                       ? Value::Kind::kNullOfType
                       : Value::Kind::kNull;
    }
    return kSuccess;
  }
  // Nullability is not asked here: this token never gives RV_NULL, and a type without a null of
  // its own, such as an integer, is marked kUnchanged.
  if (token == CSV_NULLPTR) {
    value.kind = is_media(type.basic) || is_list_of_elements(type.basic) || string_like
                     ? Value::Kind::kNullOfType
                     : Value::Kind::kUnchanged;
    return kSuccess;
  }
  RvTypeCode scalar = RvTypeToBaseType(type.basic);
  // An attribute of type ANY has no type to convert to, so the token, that is the way the field
  // was written, chooses one.
  if (type.basic == RV_ANY) {
    switch (token) {
      case CSV_TRUE:
      case CSV_FALSE:
        scalar = RV_BOOLEAN;
        break;
      case CSV_INTEGER: {
        // An integer beyond 32 bits is stored as a long.
        int64_t parsed = 0;
        // Only the fit matters here; the number is dropped and ConvertScalar reads the text again.
        // 3000000000 is above the 32-bit maximum of 2147483647 and so becomes a long.
        scalar = dts_parse_integer(text, INT32_MIN, INT32_MAX, parsed) ? RV_INTEGER : RV_LONG;
        break;
      }
      case CSV_REAL:
        scalar = RV_DOUBLE;
        break;
      case CSV_NUMERIC:
        scalar = RV_NUMERIC;
        break;
      case CSV_DATE:
        scalar = RV_DATE;
        break;
      case CSV_TIMESTAMP:
        scalar = RV_TIMESTAMP;
        break;
      case CSV_INTERVAL:
        scalar = RV_INTERVAL;
        break;
      default:
        // A string cannot hold byte 0 and a text can.
        scalar = text.find('\0') == std::string::npos ? RV_STRING : RV_TEXT;
        break;
    }
    // The value carries the type chosen, not RV_ANY, so that its bytes can be read back correctly.
    value.type = scalar;
  }
  if (is_media(type.basic)) {
    // Bytes are hex digits in the CSV whatever mediaData says, the other media only under kColumn.
    // An entry for the column in the parameters overrides both and makes the field a file name.
    const bool inline_data = type.basic == RV_BYTES || parameters_->mediaData == MediaData::kColumn;
    if (inline_data && parameters_->FindColumnFromFile(column_name) == nullptr) {
      if (!dts_hex_to_bytes(text, parameters_->bytesQualifier, value.bytes)) {
        warning = "Not valid numeric input for bytes \"" + text + "\" on column " +
                  std::to_string(column + 1) + ".";
        return kInvalidValue;
      }
      value.count = static_cast<uint32_t>(value.bytes.size());
      return too_large(value.count, type.max_size, column, warning) ? kInvalidValue : kSuccess;
    }
    // A field without a file name gives a value of zero bytes, not a null.
    if (text.empty()) return kSuccess;
    const int status = ReadFile(column_name, type.basic, text, value);
    // The limit is checked only after a successful read, as the count is set at the end of
    // ReadFile.
    if (status == kSuccess && too_large(value.count, type.max_size, column, warning)) {
      return kInvalidValue;
    }
    return status;
  }
  // The file's content is stored as it stands, so backslash escapes are decoded only in a text
  // that is in the CSV itself.
  if (type.basic == RV_TEXT && parameters_->FindColumnFromFile(column_name) != nullptr) {
    if (text.empty()) {
      // An empty file name gives a null text here, where for media it gives a value without bytes.
      value.kind = Value::Kind::kNullOfType;
      return kSuccess;
    }
    const int status = ReadFile(column_name, type.basic, text, value);
    if (status == kSuccess && too_long(type, value.bytes, column, warning)) return kInvalidValue;
    return status;
  }
  const int status = ConvertScalar(type, scalar, token, text, column, line, value, warning);
  // A scalar conversion yields one element, so a list field counts as 1.
  if (status == kSuccess && RvTypeIsList(type.basic)) value.count = 1;
  return status;
}

// `type` is the type to convert to, and column_type.basic still tells whether the attribute is ANY
// or a list. `text` is a copy because the numeric case shortens it.
int ValueConverter::ConvertScalar(const ColumnType& column_type, RvTypeCode type, int token,
                                  std::string text, int column, int line, Value& value,
                                  std::string& warning) {
  const RvOid attribute = column_type.attribute;
  const RvCharacterEncoding encoding = column_type.encoding;
  // The text is captured by reference, so the warning shows it as it is at that moment: a numeric
  // has lost its N by then.
  const auto invalid = [&](const char* kind) {
    warning = std::string("Not valid numeric input for ") + kind + " \"" + text + "\" on column " +
              std::to_string(column + 1) + ".";
    return kInvalidValue;
  };
  const auto invalid_time = [&](const char* kind) {
    warning = std::string("Not valid ") + kind + " input \"" + text + "\" on column " +
              std::to_string(column + 1) + ".";
    return kInvalidValue;
  };
  // A number or a time read from the text would stop at the NUL and take the bytes before it. A
  // text of single bytes can hold one, set by its elements as the loader does; a string cannot.
  const bool nul_is_content = type == RV_TEXT && encoding != RV_UTF16;
  if (!nul_is_content && text.find('\0') != std::string::npos) {
    return nul_in_text(text, column, warning);
  }
  const char decimal = parameters_->decimalSymbol;
  int64_t integer = 0;
  switch (type) {
    case RV_STRING:
    case RV_TEXT:
      if (!encode_string(text, encoding, value.bytes)) return utility_error(RAVONEL_INVALARG, line);
      if (encoding == RV_UTF16 && nul_unit_in_text(value.bytes, column, warning)) {
        return kInvalidValue;
      }
      return too_long(column_type, value.bytes, column, warning) ? kInvalidValue : kSuccess;
    case RV_CHAR: {
      // Decoding comes before the count, so a backslash and an n are the one character newline. An
      // empty field that has a token gives a NUL character.
      const std::string unescaped = dts_unescape(text);
      if (unescaped.size() > 1) {
        warning = "Text \"" + text + "\" on column " + std::to_string(column + 1) +
                  " holds more than the one character of a char.";
        return kInvalidValue;
      }
      value.bytes = std::string(1, unescaped.empty() ? '\0' : unescaped[0]);
      return kSuccess;
    }
    case RV_BOOLEAN: {
      RvBoolean flag = 0;
      if (token == CSV_TRUE) {
        flag = 1;
      } else if (token != CSV_FALSE) {
        // A field that is neither true nor false may be a 32-bit integer: 0 is false and any other
        // number, such as 2, is stored as 1.
        if (!dts_parse_integer(text, INT32_MIN, INT32_MAX, integer)) return invalid("boolean");
        flag = integer != 0;
      }
      value.bytes = bytes_of(flag);
      return kSuccess;
    }
    case RV_DOUBLE:
    case RV_FLOAT: {
      double number = 0;
      if (!dts_parse_double(text, decimal, number)) {
        return invalid(type == RV_DOUBLE ? "double" : "float");
      }
      if (type == RV_DOUBLE) {
        value.bytes = bytes_of(number);
      } else {
        // A finite value that rounds beyond the largest float, or one so small that it would be
        // stored as 0, is not stored changed.
        if (!rv_fits_float(number) || rv_float_underflows(number)) return invalid("float");
        value.bytes = bytes_of(static_cast<float>(number));
      }
      return kSuccess;
    }
    case RV_DATE: {
      if (!dts_is_date_text(text, *parameters_)) return invalid_time("date");
      // Midnight passes, since dropping it loses nothing: "2024-01-05 00:00:00" is taken as the
      // date alone. A blank at the end of the field leaves an empty time, which also reads as
      // zeros.
      if (const size_t space = text.find(' '); space != std::string::npos) {
        const TimeOfDay time =
            dts_extract_time(std::string_view(text).substr(space + 1), parameters_->timeDelimiter);
        if (time.hour != 0 || time.minute != 0 || time.second != 0 || time.microsecond != 0) {
          warning = "Date \"" + text + "\" on column " + std::to_string(column + 1) +
                    " holds a time of day, which a date does not keep.";
          return kInvalidValue;
        }
      }
      const RvTimestamp date = dts_extract_date(text, *parameters_);
      value.bytes = bytes_of(date);
      return kSuccess;
    }
    case RV_TIMESTAMP: {
      if (!dts_is_date_text(text, *parameters_)) return invalid_time("timestamp");
      const RvTimestamp date = dts_extract_date(text, *parameters_);
      TimeOfDay time;
      if (const size_t space = text.find(' '); space != std::string::npos) {
        time =
            dts_extract_time(std::string_view(text).substr(space + 1), parameters_->timeDelimiter);
      }
      // The library builds from text, so the fields are written in one fixed layout whatever the
      // file's format. "3/5/24 2:07 PM" in kMDY order with two-digit years becomes "2024-03-05
      // 14:07:00.000000".
      char normalised[64];
      std::snprintf(normalised, sizeof normalised, "%04d-%02d-%02d %02d:%02d:%02d.%06d", date.year,
                    date.month, date.day, time.hour, time.minute, time.second, time.microsecond);
      RvTimestamp stamp{};
      if (const sts_status status = RvTimestampBuild(&stamp, normalised, 0);
          !RV_SUCCEEDED(status)) {
        return utility_error(status, line);
      }
      // Called after the build has succeeded, so a note is made only for a timestamp that is
      // returned.
      NoteSkippedLocalTime(
          rvs_time_fields{date.year, date.month, date.day, static_cast<uint16_t>(time.hour),
                          static_cast<uint16_t>(time.minute), static_cast<uint16_t>(time.second),
                          static_cast<uint32_t>(time.microsecond)},
          normalised, column);
      value.bytes = bytes_of(stamp);
      return kSuccess;
    }
    case RV_INTERVAL: {
      RvInterval interval{};
      if (const sts_status status = RvIntervalBuild(&interval, trim_right(text).data());
          !RV_SUCCEEDED(status)) {
        return utility_error(status, line);
      }
      value.bytes = bytes_of(interval);
      return kSuccess;
    }
    case RV_BYTE:
      // Parsed over 64 bits so that a number out of range is told from bad text: "300" parses and
      // returns the kOutOfRange message, while "x" only makes the row invalid.
      if (!dts_parse_integer(text, INT64_MIN, INT64_MAX, integer)) return invalid("byte");
      if (integer < 0 || integer > UINT8_MAX) {
        return dts_set_message(kOutOfRange, "Byte out of range (%s) on line %d - column %d",
                               text.c_str(), line, column);
      }
      value.bytes = bytes_of(static_cast<uint8_t>(integer));
      return kSuccess;
    case RV_SHORT:
      // The bounds belong to the parser, so the cast below cannot cut a value: "70000" gets the
      // same warning as text that is no number.
      if (!dts_parse_integer(text, INT16_MIN, INT16_MAX, integer)) return invalid("short");
      value.bytes = bytes_of(static_cast<int16_t>(integer));
      return kSuccess;
    case RV_INTEGER:
      if (!dts_parse_integer(text, INT32_MIN, INT32_MAX, integer)) return invalid("integer");
      value.bytes = bytes_of(static_cast<int32_t>(integer));
      return kSuccess;
    case RV_LONG:
      // The long case reads decimal digits only, while the smaller integers also take the prefixes
      // of base 0.
      if (!dts_parse_long(text, integer)) return invalid("long");
      value.bytes = bytes_of(integer);
      return kSuccess;
    case RV_NUMERIC: {
      if (token == CSV_NUMERIC) {
        // The token's N is a marker, not part of the number: "12.50N" becomes "12.50".
        if (const size_t n = text.rfind('N'); n != std::string::npos) text.resize(n);
      }
      std::string literal(trim_right(text));
      if (decimal != '.') {
        for (char& c : literal) {
          if (c == decimal) c = '.';
        }
      }
      // An ANY attribute takes only what it keeps exactly, and zeros at the end of the decimals
      // change nothing there.
      const bool in_any = column_type.basic == RV_ANY;
      // Kept for the warning, which should show the number as the file gives it, before zeros are
      // taken off.
      const std::string given = literal;
      if (const size_t point = literal.find('.'); in_any && point != std::string::npos) {
        // Done only when there is a point, so "1200" keeps its zeros. "1.230" becomes "1.23", and
        // "5.00" becomes "5." and then "5".
        literal.erase(literal.find_last_not_of('0') + 1);
        if (literal.ends_with('.')) literal.pop_back();
      }
      const auto inexact = [&] {
        warning = "Numeric \"" + given + "\" on column " + std::to_string(column + 1) +
                  " cannot be kept exactly: an attribute of type ANY keeps a numeric as "
                  "Numeric(19,2).";
        return kInvalidValue;
      };
      uint32_t precision = 0, scale = 0;
      if (!RV_SUCCEEDED(RvNumericGetPrecision(&precision, literal.c_str())) ||
          !RV_SUCCEEDED(RvNumericGetScale(&scale, literal.c_str()))) {
        return invalid("numeric");
      }
      if (in_any && scale > kMaxNumericScale) return inexact();
      if (precision > kMaxNumericPrecision) return invalid("numeric");
      // An attribute of type ANY was refused above for such a scale; for the others the scale is
      // capped and the number still goes on to the build.
      if (scale > kMaxNumericScale) scale = kMaxNumericScale;
      RvNumeric numeric{};
      if (const sts_status status = RvNumericBuild(&numeric, literal.c_str(), precision, scale);
          !RV_SUCCEEDED(status)) {
        return invalid("numeric");
      }
      // Asks whether ANY would round this number, which must then be refused. The bit_cast
      // compiles only while the library's and the runtime's numeric structs have the same size.
      if (in_any &&
          rvs_numeric_fit_in_any(std::bit_cast<rvs_numeric>(numeric)) == AnyNumericFit::kRounded) {
        return inexact();
      }
      // The client library brings a numeric to its attribute's precision and scale, and refuses
      // one whose digits before the point do not fit.
      const bool names_none = column_type.precision == 0 && column_type.scale == 0;
      const uint32_t stored_precision =
          names_none ? uint32_t{kDefaultNumericPrecision} : column_type.precision;
      const uint32_t stored_scale = names_none ? uint32_t{kDefaultNumericScale} : column_type.scale;
      // The fit is tried on a copy. The value returned keeps the precision and scale of its
      // literal, and the library brings it to the attribute's own when it is set.
      RvNumeric stored = numeric;
      if (!RV_SUCCEEDED(RvNumericSetPrecisionScale(&stored, stored_precision, stored_scale))) {
        warning = "Numeric \"" + literal + "\" on column " + std::to_string(column + 1) +
                  " does not fit Numeric(" + std::to_string(stored_precision) + "," +
                  std::to_string(stored_scale) + ").";
        return kInvalidValue;
      }
      value.bytes = bytes_of(numeric);
      return kSuccess;
    }
    default:
      // A type that has no name gives a null pointer, which %s must not receive.
      return dts_set_message(
          kUnsupportedType, "Type %s is not supported for property Oid 0x%x (%d)",
          RvTypeToString(type) ? RvTypeToString(type) : "?", attribute, attribute);
  }
}

int ValueConverter::ReadFile(const std::string& column_name, RvTypeCode type,
                             const std::string& text, Value& value) {
  const DTScolumnFile* file = parameters_->FindColumnFromFile(column_name);
  // A directory given for the column comes first; otherwise names are resolved against the one
  // passed to configure.
  const std::string directory = file != nullptr && file->directory ? *file->directory : directory_;
  const std::string path = directory + "/" + text;
  // Whole components are compared, so "a..b.png" is allowed and "x/../y.png" is not. This comes
  // before the file is opened.
  for (const auto& part : std::filesystem::path(text)) {
    if (part == "..") {
      return dts_set_message(kFileError, "%s: %s", path.c_str(),
                             "A file name may not leave its directory");
    }
  }
  // Binary mode keeps line ends as they are, so the count equals the file's size on every
  // platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) return dts_set_message(kFileError, "%s: %s", path.c_str(), std::strerror(errno));
  std::ostringstream content;
  // Inserting an empty file sets the fail bit of `content`, not of `in`, so an empty file passes
  // the check below and gives no bytes.
  content << in.rdbuf();
  if (in.bad()) return dts_set_message(kFileError, "%s: %s", path.c_str(), std::strerror(errno));
  value.bytes = content.str();
  // Convert checks a text by its bytes less the terminator and media by the count, so each gets
  // what its check needs.
  if (type == RV_TEXT) {
    value.bytes.push_back('\0');
  } else {
    value.count = static_cast<uint32_t>(value.bytes.size());
  }
  return kSuccess;
}

}  // namespace rv::dts
