/*
 * Tests the exported functions on numerics, times, types and UTF-16 text, none of which needs a
 * context. Small helpers build values from text and print them back, so the cases compare readable
 * strings instead of the bytes of a struct. The type tests probe a range of codes and compare the
 * answers with fixed numbers, so renumbering a type shows up here.
 */
#include "ravonel/utilities.h"

#include <gmock/gmock.h>

#include <string>

#include "support/scratch.h"

namespace {

// EXPECT and not ASSERT, here and in the other helpers, because a fatal assertion can only be used
// in a function that returns void. A failed build is reported with its text, and the test goes on
// with the value as it stands.
RvNumeric numeric(const char* text, uint32_t precision = 19, uint32_t scale = 2) {
  RvNumeric value{};
  EXPECT_EQ(RvNumericBuild(&value, text, precision, scale), RAVONEL_SUCCESS) << text;
  return value;
}

RvTimestamp timestamp(const char* text, RvBoolean utc = true) {
  RvTimestamp value{};
  EXPECT_EQ(RvTimestampBuild(&value, text, utc), RAVONEL_SUCCESS) << text;
  return value;
}

RvInterval interval(const char* text) {
  RvInterval value{};
  EXPECT_EQ(RvIntervalBuild(&value, text), RAVONEL_SUCCESS) << text;
  return value;
}

std::string printed(const RvNumeric& value) {
  char text[48] = "";
  EXPECT_EQ(RvNumericPrint(text, sizeof text, &value), RAVONEL_SUCCESS);
  return text;
}

std::string printed(const RvTimestamp& value, RvBoolean utc = true) {
  char text[48] = "";
  EXPECT_EQ(RvTimestampPrint(text, sizeof text, "%Y-%m-%D %H:%M", &value, utc), RAVONEL_SUCCESS);
  return text;
}

std::string printed(const RvInterval& value) {
  char text[48] = "";
  EXPECT_EQ(RvIntervalPrint(text, sizeof text, "%s%D %H:%M", &value), RAVONEL_SUCCESS);
  return text;
}

// The position in `by_mode` is the mode. 2.50 and 2.51 differ only in mode 3, which gives 2 for
// the tie and 3 just above it; -3.50 shows how each mode treats the sign.
TEST(Numerics, RoundInEveryMode) {
  const struct {
    const char* value;
    std::vector<std::string> by_mode;
  } cases[] = {
      {"2.50", {"3", "3", "3", "2", "2", "2"}},
      {"2.51", {"3", "3", "3", "3", "2", "2"}},
      {"-3.50", {"-4", "-3", "-4", "-4", "-3", "-4"}},
  };
  RvNumeric result;
  for (const auto& [text, by_mode] : cases) {
    const RvNumeric value = numeric(text);
    for (RvRounding mode = 0; mode < by_mode.size(); ++mode) {
      ASSERT_EQ(RvNumericRound(&result, &value, 0, mode), RAVONEL_SUCCESS);
      EXPECT_EQ(printed(result), by_mode[mode]) << text << " in mode " << mode;
    }
  }
  // Modes run from 0 to 5, so 6 is the first to be refused.
  EXPECT_EQ(RvNumericRound(&result, &result, 0, 6), RAVONEL_INVALOPTION);
}

// `value` is the destination of the failing arithmetic and is often an operand as well, so a
// function that wrote before it had checked everything would spoil the 123.45 expected at the end.
TEST(Numerics, AFailureLeavesTheResultAlone) {
  RvNumeric value = numeric("123.45");
  const RvNumeric zero = numeric("0");
  RvNumeric garbage = value;
  garbage.digits[20] = 0xFF;
  // One byte short: "123.45" takes six characters and a terminator.
  char text[6] = "";
  EXPECT_EQ(RvNumericDivide(&value, &value, &zero), RAVONEL_DIVISION_BY_ZERO);
  EXPECT_EQ(RvNumericAdd(&value, &value, &garbage), RAVONEL_INVALNUMFORMAT);
  EXPECT_EQ(RvNumericAdd(&value, &value, nullptr), RAVONEL_NULLPOINTER);
  // 123.45 has five digits at scale 2, one more than a precision of 4 can hold.
  EXPECT_EQ(RvNumericSetPrecisionScale(&value, 4, 2), RAVONEL_NUMERICOVERFLOW);
  // 0x100 + 10 would become an acceptable 10 if it were cut to eight bits before the range check.
  EXPECT_EQ(RvNumericBuild(&value, "1", 0x100 + 10, 0), RAVONEL_INVALNUMFORMAT);
  EXPECT_EQ(RvNumericPrint(text, sizeof text, &value), RAVONEL_NOTENOUGHSPACE);
  EXPECT_EQ(printed(value), "123.45");
  EXPECT_STREQ(text, "");
}

// One day and one hour after 23:30 on 28 February crosses the leap day and then midnight, which
// gives 00:30 on 1 March.
TEST(Times, ComputeAcrossDaysAndSigns) {
  const RvTimestamp start = timestamp("2024-02-28 23:30:00");
  const RvInterval span = interval("1 01:00:00");
  RvTimestamp end;
  RvInterval difference;
  int32_t order = 0;
  ASSERT_EQ(RvTimestampAdd(&end, &start, &span), RAVONEL_SUCCESS);
  EXPECT_EQ(printed(end), "2024-03-01 00:30");
  // The end is taken from the start, so the difference is negative. Times -2 it becomes 2 days and
  // 2 hours, longer than `span`, hence an order of 1.
  ASSERT_EQ(RvTimestampDiff(&difference, &start, &end), RAVONEL_SUCCESS);
  EXPECT_EQ(printed(difference), "-1 01:00");
  ASSERT_EQ(RvIntervalMultiply(&difference, &difference, -2), RAVONEL_SUCCESS);
  ASSERT_EQ(RvIntervalCompare(&order, &difference, &span), RAVONEL_SUCCESS);
  EXPECT_EQ(order, 1);

  const RvTimestamp month_13 = {2024, 13, 1};
  EXPECT_EQ(RvTimestampAdd(&end, &month_13, &span), RAVONEL_INVALID_TIMESTAMP);
  // 2023 has no 29 February. This failure and the one before it must leave `end` as it was, which
  // the last line checks.
  EXPECT_EQ(RvTimestampBuild(&end, "2023-02-29", true), RAVONEL_INVALID_TIMESTAMP);
  EXPECT_EQ(RvIntervalBuild(&difference, "1 25:00:00"), RAVONEL_INVALID_TIMEINTERVAL);
  EXPECT_EQ(RvIntervalDivide(&difference, &span, 0), RAVONEL_DIVISION_BY_ZERO);
  EXPECT_EQ(printed(end), "2024-03-01 00:30");
}

TEST(Times, TextIsLocalUnlessSaidOtherwise) {
  {
    // In a POSIX TZ the offset is what must be added to local time to get UTC, so -2 is a zone two
    // hours ahead: 01:00 there is 23:00 UTC on the day before.
    const rv::test::ScopedVariable zone("TZ", "EAST-2");
    tzset();
    const RvTimestamp time = timestamp("2024-01-01 01:00:00", false);
    EXPECT_EQ(printed(time), "2023-12-31 23:00");
    EXPECT_EQ(printed(time, false), "2024-01-01 01:00");
  }
  // Called outside the block, once `zone` is gone, so that the C library reads TZ again and later
  // tests don't run in this zone.
  tzset();
}

// Tries codes that no type has as well, so a wrong yes for a gap in the numbering is caught too.
std::vector<RvTypeCode> codes_where(RvBoolean (*holds)(RvTypeCode)) {
  std::vector<RvTypeCode> codes;
  for (RvTypeCode code = 0; code < 100; ++code) {
    if (holds(code)) codes.push_back(code);
  }
  return codes;
}

TEST(Types, AnswerFromTheTypeTable) {
  using testing::ElementsAre;
  EXPECT_THAT(codes_where(RvTypeIsList),
              ElementsAre(5, 6, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55));
  // 15, the string list, is here and among the types with a maximum of elements: it has a limit
  // for each string and one for their number.
  EXPECT_THAT(codes_where(RvTypeWithMaxSize), ElementsAre(5, 6, 7, 8, 14, 15, 39));
  EXPECT_THAT(codes_where(RvTypeWithMaxElements),
              ElementsAre(11, 15, 19, 23, 27, 31, 35, 43, 47, 51, 55));
  EXPECT_THAT(codes_where(RvTypeWithPrecisionScale), ElementsAre(54, 55));

  const std::pair<RvTypeCode, RvTypeCode> bases[] = {
      {0, 0}, {2, 1}, {3, 3}, {6, 38}, {8, 8}, {12, 0}, {15, 14}, {39, 38}, {62, 62}, {70, 70}};
  for (const auto& [code, base] : bases) EXPECT_EQ(RvTypeToBaseType(code), base) << code;

  const auto named =
      codes_where([](RvTypeCode code) -> RvBoolean { return !!RvTypeToString(code); });
  EXPECT_EQ(named.size(), 34u);
  // The way back only works if no two types share a name.
  for (const RvTypeCode code : named) EXPECT_EQ(RvStringToType(RvTypeToString(code)), code);
  EXPECT_EQ(RvStringToType("UNKNOWN TYPE"), 0u);
}

TEST(Types, ListEveryPredefinedName) {
  std::vector<std::string> names;
  for (auto name = RvGetPredefinedMetaSchemaNames(); *name; ++name) names.push_back(*name);
  ASSERT_EQ(names.size(), 62u);
  EXPECT_EQ(names[0], "RvClass");
  EXPECT_EQ(names[53], "RvNamespaceIndexes");
  EXPECT_EQ(names[61], "RvNameDictionary");
}

TEST(Utf16, EscapesAreReversible) {
  const struct {
    std::string text;
    std::u16string units;
    std::string written;
  } cases[] = {
      {"", u"", ""},
      {"A\\u00e9", u"A\u00e9", "A\\u00E9"},
      {"\xE9", u"\u00e9", "\\u00E9"},
      // UTF-8, as 8-bit text holds it, gives its characters; a byte that no character of it
      // begins or ends stays a unit of its value.
      {"Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"Jos\u00e9 \u20ac \U0001F600",
       "Jos\\u00E9 \\u20AC \\uD83D\\uDE00"},
      {"\xC3 \xC3\x28 \xC0\xAF \xED\xA0\x80 \xE9\x80",
       u"\u00c3 \u00c3( \u00c0\u00af "
       u"\u00ed\u00a0\u0080 \u00e9\u0080",
       "\\u00C3 \\u00C3( \\u00C0\\u00AF \\u00ED\\u00A0\\u0080 \\u00E9\\u0080"},
      {"\\u41", u"\\u41", "\\u41"},
      {"C:\\users\\u-123", u"C:\\users\\u-123", "C:\\users\\u-123"},
      {"\\u005Cu0041", u"\\u0041", "\\u005Cu0041"},
  };
  for (const auto& [text, units, written] : cases) {
    uint16_t* wide = nullptr;
    // Not 0, so that the empty text proves that the length is written.
    uint32_t length = 1;
    char* narrow = nullptr;
    ASSERT_EQ(RvStringAsciiToUtf16(&wide, &length, text.c_str()), RAVONEL_SUCCESS);
    EXPECT_TRUE(std::u16string(wide, wide + length / 2) == units) << text;
    ASSERT_EQ(RvStringUtf16ToAscii(&narrow, wide), RAVONEL_SUCCESS);
    EXPECT_EQ(narrow, written);
    RvMFree(wide);
    RvMFree(narrow);
  }
}

}  // namespace
