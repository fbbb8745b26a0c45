/*
 * Turns values and names into text that the SQL lexer reads back. A caller asks ddl_has_literal
 * first; ddl_print_value then picks the form by the type code and appends it to the caller's
 * string. ddl_print_any_value stands in front of it and takes over single reals, which
 * real_with_exponent writes, while elsewhere real_text decides whether a real needs an exponent.
 * Names go another way, through ddl_write_name_text, which quotes what the lexer would not take as
 * a plain identifier. Between calls nothing is kept but the client's keyword list.
 */
#include "sdl/export/ddl_literals.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "runtime/numeric.h"
#include "runtime/status.h"
#include "runtime/text.h"
#include "sdl/odl/scanner.h"

namespace rv {
namespace {

// Words that the SQL lexer reserves beyond the client's keyword list.
constexpr std::string_view kLexerWords[] = {"CAST",   "CURDATE", "EXISTS",        "EXTRACT",
                                            "LOOKUP", "NCHAR",   "NOW",           "NTEXT",
                                            "PI",     "REF",     "SCHEMA_OBJECT", "X"};

// Reads an untyped value as the C type of its type code; the caller must have matched the two,
// since nothing is checked here.
template <class T>
const T* as(const void* value) {
  return static_cast<const T*>(value);
}

// The prefix tells the lexer the encoding of the quoted text that follows. UTF-16 needs the
// printer for 16-bit units, because a char loop would stop at the zero byte that half of an ASCII
// unit holds.
void string_literal(std::string& out, const void* text, uint32_t encoding, bool is_text) {
  if (encoding == RV_UTF16) {
    out += is_text ? "_UTF16 " : "N ";
    ddl_write_quoted_utf16(out, as<uint16_t>(text));
  } else {
    if (encoding == RV_UTF8) out += "_UTF8 ";
    ddl_write_quoted(out, as<char>(text), '\'');
  }
}

// "LIST(name)( e1, e2 )"; "LIST(name)() " for none.
template <class T, class Element>
void list(std::string& out, const OdlValueRef& ref, const char* name, Element element) {
  const std::string head = sts_format("LIST(%s)(", name);
  odl_print_list<T>(out, ref, head + " ", " )", head + ") ", element);
}

// Whether SQL reads the text as a NUMERIC literal: one without an exponent, of at most as many
// digits and decimals as a NUMERIC holds. A longer one is refused there.
bool is_decimal_literal(std::string_view text) {
  // One other character, such as the E of an exponent, rules the text out.
  if (text.find_first_not_of("+-.0123456789") != std::string_view::npos) return false;
  const size_t point = text.find('.');
  const auto digits = [](std::string_view part) {
    return static_cast<int>(
        std::count_if(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }));
  };
  // The part from the point on still holds the point, which digits passes over:
  // 0.30000000000000004 has 17 decimals and 18 digits in all, the zero before the point included.
  const int decimals = point == std::string_view::npos ? 0 : digits(text.substr(point));
  return digits(text) <= kMaxNumericPrecision && decimals <= kMaxNumericScale;
}

// The longest text is a sign, a digit, a point, 16 more digits, an exponent such as E-308 and the
// closing zero byte, 25 bytes together.
constexpr size_t kExponentTextSize = 32;

// The shortest exponent form that reads back as the value.
std::string exponent_text(double value, bool single) {
  std::string text;
  // Adds one significant digit at a time, so the first text that reads back is the shortest: 0.1
  // stops at 1E-01, while 0.30000000000000004 goes on to 17 digits, 3.0000000000000004E-01. A
  // finite double reads back from max_digits10 digits at the latest.
  for (int digits = 1; digits <= std::numeric_limits<double>::max_digits10; ++digits) {
    char buffer[kExponentTextSize] = {};
    std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, value);
    text = buffer;
    const double read = std::strtod(text.c_str(), nullptr);
    // A float arrives widened to double, so both sides are narrowed before they are compared. The
    // float 0.1 then stops at 1E-01; compared as a double it would drag along the digits of
    // 0.10000000149011612.
    if (single ? static_cast<float>(read) == static_cast<float>(value) : read == value) break;
  }
  return text;
}

// A real as SQL reads it back. A number without an exponent is a NUMERIC literal there, whose
// zero has no sign: a negative zero is written with an exponent, which makes it a real; so is a
// number whose digits no NUMERIC holds, such as 0.30000000000000004.
std::string real_text(double value, bool single) {
  // Zero equals negative zero, so only the sign bit tells them apart.
  if (value == 0 && std::signbit(value)) return "-0.0E0";
  std::string text = odl_float_text(value, single);
  // Infinities and NaN keep the text of odl_float_text, since digits with an exponent cannot
  // express them.
  const bool refused = std::isfinite(value) && text.find_first_of("eE") == std::string::npos &&
                       !is_decimal_literal(text);
  return refused ? exponent_text(value, single) : text;
}

// A real with an exponent, which SQL reads as a double whatever its digits.
std::string real_with_exponent(double value, bool single) {
  // Values that are not finite must leave before exponent_text, where a NaN would equal no text
  // read back.
  if (!std::isfinite(value)) return real_text(value, single);
  if (value == 0) return std::signbit(value) ? "-0.0E0" : "0.0E0";
  return exponent_text(value, single);
}

}  // namespace

void ddl_write_quoted(std::string& out, const char* text, char quote) {
  // Values leave here, with the lexer's escapes; the rest of the function is for names, which
  // would come back changed if a backslash in them were escaped.
  if (quote != '"') {
    odl_write_escaped(out, text, quote, "''");
    return;
  }
  if (!text) {
    out += "NULL";
    return;
  }
  // In a name the lexer undoes only the doubled quote.
  out += quote;
  // The name a"b becomes "a""b".
  for (const char* at = text; *at; ++at) {
    if (*at == '"') out += '"';
    out += *at;
  }
  out += quote;
}

void ddl_write_quoted_utf16(std::string& out, const uint16_t* text) {
  odl_print_utf16(out, text, "''",
                  [](std::string& to, const char* ascii) { ddl_write_quoted(to, ascii, '\''); });
}

// A name must pass three tests: the ODL identifier rule, the lexer's own words and the client's
// reserved keywords. Case is ignored in the last two, so a class called Now is quoted as well.
bool ddl_is_plain_identifier(const std::string& name) {
  if (name.empty() || !OdlIsIdentifier(name)) return false;
  for (const std::string_view word : kLexerWords) {
    if (equal_ignoring_case(word, name)) return false;
  }
  // Fetched on the first call and kept for the life of the process. The list ends with a null
  // pointer, and a null list counts as one without words.
  static const char* const* keywords = RvCtxSQLGetReservedKeywords();
  for (const char* const* word = keywords; word && *word; ++word) {
    if (equal_ignoring_case(*word, name)) return false;
  }
  return true;
}

void ddl_write_name_text(std::string& out, const std::string& name) {
  if (ddl_is_plain_identifier(name)) {
    out += name;
  } else {
    ddl_write_quoted(out, name.c_str(), '"');
  }
}

// A null is judged by type: a null char passes, because it prints as NULL, while a null string or
// text does not.
bool ddl_has_literal(RvTypeCode type, const OdlValueRef& ref) {
  switch (type) {
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
      return false;
    case RV_TEXT:
    case RV_STRING:
      return ref.value != nullptr;
    case RV_CHAR:
      // A statement is a C string, and no escape of an SQL literal gives byte 0.
      return !ref.value || *as<char>(ref.value) != '\0';
    case RV_STRING_LIST:
      if (!ref.value) return true;
      for (uint32_t i = 0; i < ref.count; ++i) {
        // The list holds pointers to strings, and one null among them refuses the whole list.
        if (!as<const void*>(ref.value)[i]) return false;
      }
      return true;
    default:
      return odl_has_printer(type);
  }
}

void ddl_print_any_value(std::string& out, RvTypeCode type, const OdlValueRef& ref) {
  // A null real falls through to ddl_print_value and becomes NULL. Lists of reals go there too,
  // where the literal names its element type.
  if ((type == RV_DOUBLE || type == RV_FLOAT) && ref.value) {
    out += type == RV_DOUBLE ? real_with_exponent(*as<double>(ref.value), false)
                             : real_with_exponent(*as<float>(ref.value), true);
    return;
  }
  ddl_print_value(out, type, ref);
}

// A null result also tells the writer that it has no change of type to warn of.
const char* ddl_any_literal_type(RvTypeCode type) {
  switch (type) {
    case RV_CHAR:
    case RV_TEXT:
      return "string";
    case RV_BYTE:
    case RV_SHORT:
    case RV_INTEGER:
      return "long";
    case RV_FLOAT:
      return "double";
    default:
      return nullptr;
  }
}

void ddl_print_value(std::string& out, RvTypeCode type, const OdlValueRef& ref) {
  const void* value = ref.value;
  // A null single value has no element to read.
  const bool single = !RvTypeIsList(type) && type != RV_BYTES && type != RV_TEXT &&
                      type != RV_STRING && type != RV_STRING_LIST;
  if (!value && single) {
    out += "NULL";
    return;
  }
  switch (type) {
    case RV_ANY:
    case RV_NULL:
      out += "NULL";
      return;
    case RV_TEXT:
    case RV_STRING:
      string_literal(out, value, ref.encoding, type == RV_TEXT);
      return;
    case RV_CHAR: {
      // Where char is signed, a byte above 0x7F would otherwise reach odl_named_escape as a
      // negative number.
      const auto c = static_cast<unsigned char>(*as<char>(value));
      out += '\'';
      // Named escapes go first, then the two characters that the literal itself gives a meaning
      // to. An apostrophe alone comes out as four: the outer pair and the doubled one.
      if (const char* escape = odl_named_escape(c)) {
        out += escape;
      } else if (c == '\'') {
        out += "''";
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += static_cast<char>(c);
      }
      out += '\'';
      return;
    }
    case RV_BOOLEAN:
      out += *as<RvBoolean>(value) ? "TRUE" : "FALSE";
      return;
    case RV_BOOLEAN_LIST:
      list<RvBoolean>(out, ref, "BOOLEAN", [&](RvBoolean b) { out += b ? "TRUE" : "FALSE"; });
      return;
    case RV_STRING_LIST: {
      // The encoding is told twice, in the list's type and before each element: two UTF-8 strings
      // a and b give LIST(STRING CHARACTER SET UTF8)( _UTF8 'a', _UTF8 'b' ).
      const char* name = ref.encoding == RV_UTF8    ? "STRING CHARACTER SET UTF8"
                         : ref.encoding == RV_UTF16 ? "STRING CHARACTER SET UTF16"
                                                    : "STRING";
      list<const void*>(out, ref, name,
                        [&](const void* text) { string_literal(out, text, ref.encoding, false); });
      return;
    }
    case RV_DOUBLE:
      out += real_text(*as<double>(value), false);
      return;
    case RV_DOUBLE_LIST:
      list<double>(out, ref, "DOUBLE", [&](double d) { out += real_text(d, false); });
      return;
    case RV_FLOAT:
      // The float widens to double here, and the flag lets real_text keep to the digits that a
      // float needs.
      out += real_text(*as<float>(value), true);
      return;
    case RV_FLOAT_LIST:
      list<float>(out, ref, "FLOAT", [&](float f) { out += real_text(f, true); });
      return;
    case RV_DATE:
      out += "DATE ";
      ddl_write_quoted(out, odl_timestamp_text(*as<RvTimestamp>(value), true).c_str(), '\'');
      return;
    case RV_DATE_LIST:
      list<RvTimestamp>(out, ref, "DATE", [&](const RvTimestamp& t) {
        out += "DATE ";
        ddl_write_quoted(out, odl_timestamp_text(t, true).c_str(), '\'');
      });
      return;
    // The stored value is UTC, and SQL reads a timestamp text as local time unless told.
    case RV_TIMESTAMP:
      out += "TIMESTAMP ";
      ddl_write_quoted(out, odl_timestamp_text(*as<RvTimestamp>(value), false).c_str(), '\'');
      out += " AT UTC";
      return;
    case RV_TIMESTAMP_LIST:
      list<RvTimestamp>(out, ref, "TIMESTAMP", [&](const RvTimestamp& t) {
        out += "TIMESTAMP ";
        ddl_write_quoted(out, odl_timestamp_text(t, false).c_str(), '\'');
        out += " AT UTC";
      });
      return;
    case RV_INTERVAL:
      out += "INTERVAL ";
      ddl_write_quoted(out, odl_interval_text(*as<RvInterval>(value)).c_str(), '\'');
      return;
    case RV_INTERVAL_LIST:
      list<RvInterval>(out, ref, "INTERVAL", [&](const RvInterval& i) {
        out += "INTERVAL ";
        ddl_write_quoted(out, odl_interval_text(i).c_str(), '\'');
      });
      return;
    case RV_BYTE:
      out += sts_format("%u", static_cast<unsigned>(*as<uint8_t>(value)));
      return;
    case RV_BYTES:
      out += "X '";
      // A null value gives the empty literal X ''. The bytes 0A and FF give X '0AFF', two digits
      // each, so that the digits pair up again.
      for (uint32_t i = 0; value && i < ref.count; ++i) {
        out += sts_format("%02X", static_cast<unsigned>(as<uint8_t>(value)[i]));
      }
      out += "'";
      return;
    case RV_SHORT:
      out += sts_format("%d", static_cast<int>(*as<int16_t>(value)));
      return;
    case RV_SHORT_LIST:
      list<int16_t>(out, ref, "SHORT",
                    [&](int16_t s) { out += sts_format("%d", static_cast<int>(s)); });
      return;
    case RV_INTEGER:
      out += sts_format("%d", *as<int32_t>(value));
      return;
    case RV_INTEGER_LIST:
      list<int32_t>(out, ref, "INTEGER", [&](int32_t i) { out += sts_format("%d", i); });
      return;
    case RV_LONG:
      out += sts_format("%" PRId64, *as<int64_t>(value));
      return;
    case RV_LONG_LIST:
      list<int64_t>(out, ref, "LONG", [&](int64_t l) { out += sts_format("%" PRId64, l); });
      return;
    case RV_NUMERIC:
      out += odl_numeric_text(*as<RvNumeric>(value));
      return;
    case RV_NUMERIC_LIST:
      // Calls the printer directly, because the closing text differs from that of the list helper:
      // no blank before the parenthesis, and none after an empty list.
      odl_print_list<RvNumeric>(out, ref, "LIST(NUMERIC)( ", ")", "LIST(NUMERIC)()",
                                [&](const RvNumeric& n) { out += odl_numeric_text(n); });
      return;
    // A type without a case appends nothing, which after DEFAULT would leave a broken statement;
    // hence the need to ask ddl_has_literal before.
    default:
      return;
  }
}

}  // namespace rv
