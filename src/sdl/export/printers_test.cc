// The literal forms of both writers: each must read back, through its own language's scanner, as
// the value that was written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "sdl/export/ddl_literals.h"
#include "sdl/export/odl_printers.h"

namespace rv {
namespace {

// Each row pairs a raw text with the exact literal expected. The row "end\" matters most for the
// syntax: an undoubled backslash there would escape the closing quote and the literal would run
// on.
TEST(OdlPrinters, QuotedStringsAndCharactersEscapeWhatTheScannerUndoes) {
  struct Case {
    const char* text;
    const char* written;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"plain", "\"plain\""},
           {"say \"hi\"", "\"say \\\"hi\\\"\""},
           {"tab\tbell\a\b\v", "\"tab\\tbell\\a\\b\\v\""},
           {"it's", "\"it's\""},
           {"a\\b", "\"a\\\\b\""},
           {"end\\", "\"end\\\\\""},
           {"\\u00e9", "\"\\u00e9\""},  // an escape of the UTF-16 conversion stays one
           {"\\uzz", "\"\\\\uzz\""},    // a backslash that begins none is doubled
           {"\\u00", "\"\\\\u00\""},
       }) {
    std::string out;
    OdlPrintQuotedString(out, c.text);
    EXPECT_EQ(out, c.written) << c.text;
  }
  std::string out;
  // A null pointer prints the bare word NULL, without quotes, so it stays distinct from the string
  // "NULL".
  OdlPrintQuotedString(out, nullptr);
  EXPECT_EQ(out, "NULL");

  struct CharCase {
    char c;
    const char* written;
  };
  // The quote that needs escaping depends on the literal: the single quote is escaped here but
  // stays plain in the strings above. 200 is 0xC8 and must print as such even where char is signed
  // and holds it as -56. The code 1 prints as \x1, without padding.
  for (const CharCase& c : std::initializer_list<CharCase>{{'a', "'a'"},
                                                           {' ', "' '"},
                                                           {'\'', "'\\''"},
                                                           {'\\', "'\\\\'"},
                                                           {'\n', "'\\n'"},
                                                           {static_cast<char>(200), "'\\xC8'"},
                                                           {static_cast<char>(1), "'\\x1'"}}) {
    std::string written;
    OdlPrintChar(written, c.c);
    EXPECT_EQ(written, c.written);
  }
}

TEST(OdlPrinters, FloatsReadBackAsTheSameValue) {
  // The values sit where a fixed "%f" breaks down. 1e-7 would print as 0.000000, and 1e32 has 33
  // digits before the point, which with six decimals makes 39, one over the limit tested below.
  // 5e-324 is the smallest positive double.
  for (const double value : {0.0, 1.5, -2.25, 1e-7, 123456789.125, 1e300, 0.1, 5e-324, 1e32,
                             -1.7e308, std::numeric_limits<double>::max(), 1e31 + 0.5}) {
    const std::string text = odl_float_text(value, false);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // A point or an exponent must be present, or a whole number such as 0.0 would read back as an
    // integer.
    EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    // No longer than a decimal literal may be: 38 digits.
    EXPECT_LE(std::count_if(text.begin(), text.end(), [](char c) { return std::isdigit(c); }), 38)
        << text;
  }
  EXPECT_EQ(odl_float_text(1.7e308, false), "1.7e+308");
  EXPECT_EQ(odl_float_text(1.5, false), "1.500000");  // "%f" when it is exact
  // The second argument selects single precision. The text has to give the same value through
  // strtof, so the test reads it as a float and not as a double.
  for (const float value : {0.1f, 1e-7f, 3.4e38f, std::numeric_limits<float>::min()}) {
    const std::string text = odl_float_text(value, true);
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
  }
}

TEST(OdlPrinters, ValuesOfEveryKindTakeTheirLiteralForm) {
  // Prints one value into a fresh string. count matters for lists and bytes and stays 0 for single
  // values; encoding is given only for strings that carry one.
  const auto printed = [](RvTypeCode type, const void* value, uint32_t count = 0,
                          uint32_t encoding = 0) {
    std::string out;
    odl_print_value(out, type, {value, count, encoding});
    return out;
  };
  const int32_t integers[] = {1, -2};
  // Beyond the 32-bit range, so a printer that narrowed the value would fail the test.
  const int64_t wide = -9000000000;
  const int16_t small = -5;
  const uint8_t byte = 200;
  const RvBoolean flags[] = {1, 0};
  // The last field counts microseconds: 1 prints as .000001. A timestamp whose time fields are all
  // zero prints the date alone.
  const RvTimestamp midnight{2024, 3, 1, 0, 0, 0, 0}, precise{2024, 3, 1, 10, 20, 30, 1};
  const RvInterval back{RV_INTERVAL_NEGATIVE, 3, 0, 0, 0, 0};
  const char* strings[] = {"a", nullptr};
  EXPECT_EQ(printed(RV_INTEGER, integers), "1");
  EXPECT_EQ(printed(RV_INTEGER_LIST, integers, 2), "List<Integer>{ 1, -2 }");
  // The expected texts are exact down to the blanks: this empty list ends in a blank, the empty
  // Numeric list below does not, and a filled Numeric list has no blank before its closing brace.
  EXPECT_EQ(printed(RV_INTEGER_LIST, nullptr), "List<Integer>{} ");
  EXPECT_EQ(printed(RV_LONG, &wide), "Long(-9000000000)");
  EXPECT_EQ(printed(RV_SHORT, &small), "Short(-5)");
  EXPECT_EQ(printed(RV_BYTE, &byte), "Byte(200)");
  EXPECT_EQ(printed(RV_BOOLEAN_LIST, flags, 2), "List<Boolean>{ TRUE, FALSE }");
  EXPECT_EQ(printed(RV_TIMESTAMP, &midnight), "Timestamp(\"2024-03-01\")");
  EXPECT_EQ(printed(RV_TIMESTAMP, &precise), "Timestamp(\"2024-03-01 10:20:30.000001\")");
  // The sign is a field of its own in the interval and becomes a minus in front; the zero parts
  // after the 3 are not printed.
  EXPECT_EQ(printed(RV_INTERVAL, &back), "Interval(\"-3\")");
  EXPECT_EQ(printed(RV_STRING, "x", 0, RV_UTF8), "UTF8(\"x\")");
  EXPECT_EQ(printed(RV_STRING, nullptr, 0, RV_UTF16), "UTF16(NULL)");
  EXPECT_EQ(printed(RV_STRING_LIST, strings, 2), "List<String>{ \"a\", NULL }");
  EXPECT_EQ(printed(RV_TEXT, "t"), "Text(\"t\")");
  // The five bytes do not appear in the output: an Audio value prints as an empty constructor.
  EXPECT_EQ(printed(RV_AUDIO, "bytes", 5), "Audio()");
  RvNumeric numerics[2] = {};
  // ASSERT rather than EXPECT, since the comparisons below make no sense if the numerics were not
  // filled in.
  ASSERT_TRUE(RV_SUCCEEDED(RvNumericFromLong(&numerics[0], 12)));
  ASSERT_TRUE(RV_SUCCEEDED(RvNumericFromLong(&numerics[1], -3)));
  EXPECT_EQ(printed(RV_NUMERIC_LIST, numerics, 2), "List<Numeric>{ Numeric(12), Numeric(-3)}");
  EXPECT_EQ(printed(RV_NUMERIC_LIST, nullptr), "List<Numeric>{}");
  // A null single value has no element to read: it is NULL, never a made-up zero.
  for (RvTypeCode type : {RV_DATE, RV_TIMESTAMP, RV_INTERVAL, RV_DOUBLE, RV_INTEGER, RV_NUMERIC})
    EXPECT_EQ(printed(type, nullptr), "NULL") << type;
}

// Values take single quotes and names take double quotes, with different rules. Only the enclosing
// quote is doubled. In a value the backslash is doubled and a newline becomes \n, while in a name
// the backslash stays as it is.
TEST(DdlLiterals, ValuesAndNamesCannotEndTheirQuotes) {
  struct Case {
    const char* text;
    char quote;
    const char* written;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"it's", '\'', "'it''s'"},
           {"'); DROP CLASS Person; --", '\'', "'''); DROP CLASS Person; --'"},
           {"say \"hi\"", '\'', "'say \"hi\"'"},
           {"a\\b\n", '\'', "'a\\\\b\\n'"},
           {"na\"me", '"', "\"na\"\"me\""},
           {"a\\b", '"', "\"a\\b\""},
       }) {
    std::string out;
    ddl_write_quoted(out, c.text, c.quote);
    EXPECT_EQ(out, c.written) << c.text;
  }
  struct Name {
    const char* name;
    bool plain;
  };
  // Every name that is not plain needs quotes. "Order" shows that the keyword test ignores case,
  // and "X" is refused although it is a single letter; X also opens a bytes literal, as in X
  // '0AFF'.
  for (const Name& n : std::initializer_list<Name>{{"Person", true},
                                                   {"select", false},
                                                   {"Order", false},
                                                   {"ref", false},
                                                   {"X", false},
                                                   {"interface", false},
                                                   {"two words", false},
                                                   {"1st", false},
                                                   {"", false}}) {
    EXPECT_EQ(ddl_is_plain_identifier(n.name), n.plain) << n.name;
  }
}

TEST(DdlLiterals, TimestampsNameTheirZoneAndBytesTheirHex) {
  const auto printed = [](RvTypeCode type, const void* value, uint32_t count = 0) {
    std::string out;
    ddl_print_value(out, type, {value, count, 0});
    return out;
  };
  const RvTimestamp midnight{2024, 3, 1, 0, 0, 0, 0};
  // The second time has no fraction, so it prints whole seconds. In a list each element repeats
  // TIMESTAMP and AT UTC, whereas numerics in a list are bare numbers.
  const RvTimestamp times[] = {midnight, {2024, 3, 1, 1, 2, 3, 0}};
  // 0x0A must keep its leading zero, or the hex text would have an odd number of digits.
  const uint8_t bytes[] = {0x0A, 0xFF};
  const int16_t small = -5;
  EXPECT_EQ(printed(RV_TIMESTAMP, &midnight), "TIMESTAMP '2024-03-01' AT UTC");
  EXPECT_EQ(printed(RV_TIMESTAMP_LIST, times, 2),
            "LIST(TIMESTAMP)( TIMESTAMP '2024-03-01' AT UTC, TIMESTAMP '2024-03-01 01:02:03' AT "
            "UTC )");
  EXPECT_EQ(printed(RV_DATE, &midnight), "DATE '2024-03-01'");
  EXPECT_EQ(printed(RV_BYTES, bytes, 2), "X '0AFF'");
  // Null bytes print as an empty literal, unlike the types in the loop below, which print NULL.
  EXPECT_EQ(printed(RV_BYTES, nullptr), "X ''");
  EXPECT_EQ(printed(RV_SHORT, &small), "-5");
  RvNumeric numerics[2] = {};
  ASSERT_TRUE(RV_SUCCEEDED(RvNumericFromLong(&numerics[0], 12)));
  ASSERT_TRUE(RV_SUCCEEDED(RvNumericFromLong(&numerics[1], -3)));
  EXPECT_EQ(printed(RV_NUMERIC_LIST, numerics, 2), "LIST(NUMERIC)( 12, -3)");
  EXPECT_EQ(printed(RV_NUMERIC_LIST, nullptr), "LIST(NUMERIC)()");
  for (RvTypeCode type : {RV_CHAR, RV_BOOLEAN, RV_DATE, RV_TIMESTAMP, RV_DOUBLE, RV_NUMERIC})
    EXPECT_EQ(printed(type, nullptr), "NULL") << type;
  // One null element is enough to leave a whole list without a literal.
  const char* with_null[] = {"a", nullptr};
  EXPECT_FALSE(ddl_has_literal(RV_STRING_LIST, {with_null, 2, 0}));
  EXPECT_FALSE(ddl_has_literal(RV_STRING, {nullptr, 0, 0}));
  EXPECT_FALSE(ddl_has_literal(RV_AUDIO, {bytes, 2, 0}));
  // NUL is the only one of these two control characters without a literal form; code 1 has one.
  const char nul = '\0', control = '\x01';
  EXPECT_FALSE(ddl_has_literal(RV_CHAR, {&nul, 0, 0}));
  EXPECT_TRUE(ddl_has_literal(RV_CHAR, {&control, 0, 0}));
}

}  // namespace
}  // namespace rv
