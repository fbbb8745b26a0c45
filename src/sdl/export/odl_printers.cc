/*
 * Turns one database value into ODL literal text, appended to a string that the caller owns.
 * odl_print_value chooses a branch by type code, and that branch decodes the untyped pointer of
 * the OdlValueRef, prints a word such as Long( or List<Date>{ where the type has one, and leaves
 * the inside to a text helper. Strings of either width end up in odl_write_escaped, UTF-16 ones
 * after a conversion to 8 bits. Times, numerics and floating-point numbers are first formatted
 * into a separate string. The printers keep no state between calls, and a null pointer becomes a
 * fixed text chosen by type.
 */
#include "sdl/export/odl_printers.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "runtime/numeric.h"
#include "runtime/status.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// Room for the longest text that the client library prints for a time or a numeric.
constexpr size_t kTimeTextSize = 32;
constexpr size_t kNumericTextSize = 64;
constexpr size_t kFloatTextSize = 40;

// The cast is unchecked: the type code and the encoding alone say what the pointer refers to, so
// each case has to name the element type that belongs to its code.
template <class T>
const T* as(const void* value) {
  return static_cast<const T*>(value);
}

// Wraps the quoted text in a word for the two Unicode encodings and leaves 8-bit text bare: abc
// comes out as UTF8("abc") or as plain "abc". RV_TEXT does not come through here, since its own
// prefix already names the encoding.
void string_value(std::string& out, const void* text, uint32_t encoding) {
  if (encoding == RV_UTF16) {
    out += "UTF16(";
    OdlPrintUtf16String(out, as<uint16_t>(text));
    out += ")";
  } else if (encoding == RV_UTF8) {
    out += "UTF8(";
    OdlPrintQuotedString(out, as<char>(text));
    out += ")";
  } else {
    OdlPrintQuotedString(out, as<char>(text));
  }
}

// A single value that dereferences its element: a null one has no other text than NULL.
bool is_single_element(RvTypeCode type) {
  // RV_CHAR and RV_BOOLEAN are left out because their cases replace a null by zero, and the text,
  // string and list types because they print their own null or empty form. A new type whose case
  // dereferences the value without a check has to be added here, or a null would crash it.
  switch (type) {
    case RV_DOUBLE:
    case RV_FLOAT:
    case RV_DATE:
    case RV_TIMESTAMP:
    case RV_INTERVAL:
    case RV_BYTE:
    case RV_SHORT:
    case RV_INTEGER:
    case RV_LONG:
    case RV_NUMERIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* odl_named_escape(unsigned char c) {
  // Ordered by character code, from \a (7) to \r (13), so that the code minus 7 is the index: a
  // newline, 10, takes entry 3. The range test below keeps other characters out of the table.
  static constexpr const char* kEscapes[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
  return c >= '\a' && c <= '\r' ? kEscapes[c - '\a'] : nullptr;
}

std::string odl_timestamp_text(const RvTimestamp& time, bool date_only) {
  // The microseconds are tested first, so half a second past midnight still prints its full time
  // of day although hour, minute and second are all zero.
  const char* format = date_only                                 ? "%Y-%m-%D"
                       : time.microsecond != 0                   ? "%Y-%m-%D %H:%M:%S.%U"
                       : time.hour || time.minute || time.second ? "%Y-%m-%D %H:%M:%S"
                                                                 : "%Y-%m-%D";
  // Zero-filled, so that the conversion to a string finds a terminator even when the print call
  // writes nothing.
  char text[kTimeTextSize] = {};
  (void)RvTimestampPrint(text, sizeof text, format, &time, 1);
  return text;
}

std::string odl_interval_text(const RvInterval& interval) {
  // The same order of tests as for a timestamp: any microseconds ask for the whole time part, and
  // an interval of whole days prints the day part alone.
  const char* format = interval.microseconds != 0                               ? "%s%D %H:%M:%S.%U"
                       : interval.hours || interval.minutes || interval.seconds ? "%s%D %H:%M:%S"
                                                                                : "%s%D";
  char text[kTimeTextSize] = {};
  (void)RvIntervalPrint(text, sizeof text, format, &interval);
  return text;
}

std::string odl_numeric_text(const RvNumeric& numeric) {
  char text[kNumericTextSize] = {};
  (void)RvNumericPrint(text, sizeof text, &numeric);
  return text;
}

void SdlPrintNull(std::string& out) { out += "NULL"; }

void SdlPrintBoolean(std::string& out, RvBoolean value) { out += value ? "TRUE" : "FALSE"; }

void SdlWarnTypeMismatch() {
  // sdl_print_message takes no argument, so the text has to be set before the call.
  sdl_set_warning(
      "Unsupported type value. Mismatch between the generated file and the database content.");
  sdl_print_message();
}

std::string odl_float_text(double value, bool single) {
  // A single is compared after narrowing both sides. The float nearest 0.1 widens to about
  // 0.1000000015, and "0.100000" equals it only as a float; compared as doubles, it would be
  // refused and a longer text chosen.
  const auto reads_back = [&](const char* text) {
    const double read = std::strtod(text, nullptr);
    return single ? static_cast<float>(read) == static_cast<float>(value) : read == value;
  };
  // "%f" when it is exact and no longer than a decimal literal may be (a default of 1e32 would
  // otherwise be written with 39 digits, and DBL_MAX with 309, which the loaders refuse); else the
  // shortest text that reads back.
  std::string text = sts_format("%f", value);
  // Counts digits only, so that the sign and the point do not use up the precision limit.
  const auto digits_of = [](const std::string& t) {
    return std::count_if(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // 0.1 leaves here as "0.100000". 1e-7 does not, because "%f" gives "0.000000", which reads back
  // as zero. Infinity also leaves here, as it equals itself and its text has no digits.
  if (reads_back(text.c_str()) && digits_of(text) <= kMaxNumericPrecision) return text;
  // Tries one significant digit more on each round and stops at the first text that reads back:
  // 1e-7 is done at once with "1e-07". The last round, max_digits10, is enough for any finite
  // double. A NaN equals nothing, so it runs through all the rounds and keeps its last text.
  for (int digits = 1; digits <= std::numeric_limits<double>::max_digits10; ++digits) {
    char shortest[kFloatTextSize] = {};
    std::snprintf(shortest, sizeof shortest, "%.*g", digits, value);
    text = shortest;
    if (reads_back(text.c_str())) break;
  }
  // Without a point or an exponent the text would read as an integer. The n in the set keeps "nan"
  // from becoming "nan.0".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

namespace {

// A backslash, "u" and four hexadecimal digits: the escape of a UTF-16 unit.
bool begins_unicode_escape(const char* at) {
  constexpr int kDigits = 4;
  if (at[0] != '\\' || at[1] != 'u') return false;
  for (int i = 0; i < kDigits; ++i) {
    // The terminator is not a hexadecimal digit, so a text that ends early stops the loop before
    // anything past its end is read. The cast is needed because isxdigit is undefined for a
    // negative char.
    if (!std::isxdigit(static_cast<unsigned char>(at[2 + i]))) return false;
  }
  return true;
}

}  // namespace

void odl_write_escaped(std::string& out, const char* text, char quote,
                       std::string_view quote_escape) {
  if (!text) {
    out += "NULL";
    return;
  }
  // The quotes are added here, so callers pass the bare text. Bytes without an escape, those above
  // 127 included, are copied unchanged.
  out += quote;
  for (const char* at = text; *at; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    // Control characters go first. After them come the quote and the backslash, so a backslash in
    // the text followed by the letter n is written as two backslashes and n, and stays distinct
    // from a real newline.
    if (const char* escape = odl_named_escape(c)) {
      out += escape;
    } else if (c == static_cast<unsigned char>(quote)) {
      out += quote_escape;
    } else if (c == '\\') {
      // SQL reads a backslash alone only before an escape that it knows.
      out += begins_unicode_escape(at) ? "\\" : "\\\\";
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
}

void odl_print_utf16(std::string& out, const uint16_t* text, std::string_view unconvertible,
                     void (*print)(std::string& out, const char* text)) {
  if (!text) {
    out += "NULL";
    return;
  }
  // The client library allocates the converted text and this function owns it: `print` may use it
  // only during the call, as it is released right afterwards.
  char* ascii = nullptr;
  if (!RV_SUCCEEDED(RvStringUtf16ToAscii(&ascii, text))) {
    out += unconvertible;
    return;
  }
  print(out, ascii);
  RvMFree(ascii);
}

void OdlPrintQuotedString(std::string& out, const char* text) {
  odl_write_escaped(out, text, '"', "\\\"");
}

void OdlPrintUtf16String(std::string& out, const uint16_t* text) {
  odl_print_utf16(out, text, "\"\"", OdlPrintQuotedString);
}

void OdlPrintChar(std::string& out, char character) {
  // Unsigned, so that a byte such as 0xE9 prints as '\xE9' and is not sign-extended to eight
  // digits, and so that the range test below sees it as above 127.
  const auto c = static_cast<unsigned char>(character);
  if (const char* escape = odl_named_escape(c)) {
    out += sts_format("'%s'", escape);
  } else if (c == ' ') {
    out += "' '";
  } else if (c == '"' || c == '\'' || c == '\\') {
    out += sts_format("'\\%c'", character);
  } else if (c > ' ' && c < 127) {
    out += sts_format("'%c'", character);
  } else {
    // Reached by the remaining control characters, by 127 and by the bytes above it; a zero
    // character becomes '\x0'.
    out += sts_format("'\\x%X'", static_cast<unsigned>(c));
  }
}

bool odl_has_printer(RvTypeCode type) {
  // The same types as the cases of odl_print_value. A type added to one switch has to be added to
  // the other, or a value is announced as printable and then only raises the warning.
  switch (type) {
    case RV_ANY:
    case RV_NULL:
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
    case RV_TEXT:
    case RV_CHAR:
    case RV_BOOLEAN:
    case RV_BOOLEAN_LIST:
    case RV_STRING:
    case RV_STRING_LIST:
    case RV_DOUBLE:
    case RV_DOUBLE_LIST:
    case RV_FLOAT:
    case RV_FLOAT_LIST:
    case RV_DATE:
    case RV_DATE_LIST:
    case RV_TIMESTAMP:
    case RV_TIMESTAMP_LIST:
    case RV_INTERVAL:
    case RV_INTERVAL_LIST:
    case RV_BYTE:
    case RV_BYTES:
    case RV_SHORT:
    case RV_SHORT_LIST:
    case RV_INTEGER:
    case RV_INTEGER_LIST:
    case RV_LONG:
    case RV_LONG_LIST:
    case RV_NUMERIC:
    case RV_NUMERIC_LIST:
      return true;
    default:
      return false;
  }
}

void odl_print_value(std::string& out, RvTypeCode type, const OdlValueRef& ref) {
  const void* value = ref.value;
  // Checked before the switch, so the scalar cases below can dereference `value` without a test of
  // their own.
  if (!value && is_single_element(type)) {
    SdlPrintNull(out);
    return;
  }
  switch (type) {
    case RV_ANY:
    case RV_NULL:
      SdlPrintNull(out);
      return;
    case RV_AUDIO:
      out += "Audio()";
      return;
    case RV_IMAGE:
      out += "Image()";
      return;
    case RV_VIDEO:
      out += "Video()";
      return;
    case RV_TEXT: {
      // The encoding is part of the opening word, so the content is printed directly; going
      // through string_value would name it twice.
      const char* word = ref.encoding == RV_UTF8    ? "Text UTF8("
                         : ref.encoding == RV_UTF16 ? "Text UTF16("
                                                    : "Text(";
      out += word;
      if (!value) {
        out += "NULL";
      } else if (ref.encoding == RV_UTF16) {
        OdlPrintUtf16String(out, as<uint16_t>(value));
      } else {
        OdlPrintQuotedString(out, as<char>(value));
      }
      out += ")";
      return;
    }
    case RV_CHAR:
      // A null char prints as the zero character and a null boolean as FALSE, not as NULL.
      OdlPrintChar(out, value ? *as<char>(value) : '\0');
      return;
    case RV_BOOLEAN:
      SdlPrintBoolean(out, value ? *as<RvBoolean>(value) : 0);
      return;
    case RV_BOOLEAN_LIST:
      odl_print_list<RvBoolean>(out, ref, "List<Boolean>{ ", " }", "List<Boolean>{} ",
                                [&](RvBoolean b) { SdlPrintBoolean(out, b); });
      return;
    case RV_STRING:
      if (!value) {
        // Only a null 8-bit string carries the word String; one with content is just the quoted
        // text.
        out += ref.encoding == RV_UTF8    ? "UTF8(NULL)"
               : ref.encoding == RV_UTF16 ? "UTF16(NULL)"
                                          : "String(NULL)";
        return;
      }
      string_value(out, value, ref.encoding);
      return;
    case RV_STRING_LIST: {
      const char* name = ref.encoding == RV_UTF8    ? "List<String UTF8>{"
                         : ref.encoding == RV_UTF16 ? "List<String UTF16>{"
                                                    : "List<String>{";
      if (!value || ref.count == 0) {
        out += std::string(name) + "}";
        return;
      }
      out += std::string(name) + " ";
      for (uint32_t i = 0; i < ref.count; ++i) {
        if (i > 0) out += ", ";
        // The list is an array of pointers, one for each string, and an element may be null on its
        // own. An 8-bit list of a and a null gives List<String>{ "a", NULL }, a UTF-8 one
        // List<String UTF8>{ UTF8("a"), UTF8(NULL) }.
        const void* element = as<const void*>(value)[i];
        if (!element && (ref.encoding == RV_UTF8 || ref.encoding == RV_UTF16)) {
          out += ref.encoding == RV_UTF8 ? "UTF8(NULL)" : "UTF16(NULL)";
        } else if (!element) {
          out += "NULL";
        } else {
          string_value(out, element, ref.encoding);
        }
      }
      out += " }";
      return;
    }
    case RV_DOUBLE:
      out += "Double(" + odl_float_text(*as<double>(value), false) + ")";
      return;
    case RV_DOUBLE_LIST:
      odl_print_list<double>(out, ref, "List<Double>{ ", " }", "List<Double>{} ",
                             [&](double d) { out += odl_float_text(d, false); });
      return;
    case RV_FLOAT:
      // The float is widened to double for the call, and `true` makes the read-back test compare
      // as float again.
      out += "Float(" + odl_float_text(*as<float>(value), true) + ")";
      return;
    case RV_FLOAT_LIST:
      odl_print_list<float>(out, ref, "List<Float>{ ", " }", "List<Float>{} ",
                            [&](float f) { out += odl_float_text(f, true); });
      return;
    case RV_DATE:
    case RV_TIMESTAMP: {
      // Dates and timestamps arrive in the same RvTimestamp structure; the type code alone decides
      // the word and whether the time of day is dropped.
      const bool date = type == RV_DATE;
      out += date ? "Date(" : "Timestamp(";
      OdlPrintQuotedString(out, odl_timestamp_text(*as<RvTimestamp>(value), date).c_str());
      out += ")";
      return;
    }
    case RV_DATE_LIST:
    case RV_TIMESTAMP_LIST: {
      const bool date = type == RV_DATE_LIST;
      const char* word = date ? "Date(" : "Timestamp(";
      odl_print_list<RvTimestamp>(out, ref, date ? "List<Date>{ " : "List<Timestamp>{ ", " }",
                                  date ? "List<Date>{} " : "List<Timestamp>{} ",
                                  [&](const RvTimestamp& t) {
                                    out += word;
                                    OdlPrintQuotedString(out, odl_timestamp_text(t, date).c_str());
                                    out += ")";
                                  });
      return;
    }
    case RV_INTERVAL:
      out += "Interval(";
      OdlPrintQuotedString(out, odl_interval_text(*as<RvInterval>(value)).c_str());
      out += ")";
      return;
    case RV_INTERVAL_LIST:
      odl_print_list<RvInterval>(out, ref, "List<Interval>{ ", " }", "List<Interval>{} ",
                                 [&](const RvInterval& i) {
                                   out += "Interval(";
                                   OdlPrintQuotedString(out, odl_interval_text(i).c_str());
                                   out += ")";
                                 });
      return;
    case RV_BYTE:
      out += sts_format("Byte(%u)", static_cast<unsigned>(*as<uint8_t>(value)));
      return;
    case RV_BYTES:
      odl_print_list<uint8_t>(out, ref, "List<Byte>{ ", " }", "List<Byte>{} ", [&](uint8_t b) {
        out += sts_format("%u", static_cast<unsigned>(b));
      });
      return;
    case RV_SHORT:
      out += sts_format("Short(%d)", static_cast<int>(*as<int16_t>(value)));
      return;
    case RV_SHORT_LIST:
      odl_print_list<int16_t>(out, ref, "List<Short>{ ", " }", "List<Short>{} ",
                              [&](int16_t s) { out += sts_format("%d", static_cast<int>(s)); });
      return;
    case RV_INTEGER:
      // Integer is the plain number of ODL and has no word around it, unlike Byte, Short and Long.
      // In lists those three drop theirs too, as the list's own word gives the type.
      out += sts_format("%d", *as<int32_t>(value));
      return;
    case RV_INTEGER_LIST:
      odl_print_list<int32_t>(out, ref, "List<Integer>{ ", " }", "List<Integer>{} ",
                              [&](int32_t i) { out += sts_format("%d", i); });
      return;
    case RV_LONG:
      out += sts_format("Long(%" PRId64 ")", *as<int64_t>(value));
      return;
    case RV_LONG_LIST:
      odl_print_list<int64_t>(out, ref, "List<Long>{ ", " }", "List<Long>{} ",
                              [&](int64_t l) { out += sts_format("%" PRId64, l); });
      return;
    case RV_NUMERIC:
      out += "Numeric(" + odl_numeric_text(*as<RvNumeric>(value)) + ")";
      return;
    case RV_NUMERIC_LIST:
      // Each element keeps its Numeric( ) word, as dates and intervals do. The closing brace has
      // no space before it and the empty form none after it, unlike the other lists printed
      // through odl_print_list.
      odl_print_list<RvNumeric>(
          out, ref, "List<Numeric>{ ", "}", "List<Numeric>{}",
          [&](const RvNumeric& n) { out += "Numeric(" + odl_numeric_text(n) + ")"; });
      return;
    default:
      // Nothing has been appended at this point, so `out` is left exactly as the caller passed it.
      SdlWarnTypeMismatch();
      return;
  }
}

}  // namespace rv
