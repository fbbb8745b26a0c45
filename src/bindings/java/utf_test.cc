#include "bindings/java/utf.h"

#include <gtest/gtest.h>

#include "bindings/java/fields.h"

namespace rv::java {
namespace {

TEST(Utf, SurrogatePairsBecomeFourByteCharacters) {
  // Java's modified UTF-8 would write the pair as two three-byte halves.
  EXPECT_EQ(utf8_from_utf16(u"a\u00e9\U0001F389"), "a\xC3\xA9\xF0\x9F\x8E\x89");
  EXPECT_EQ(utf16_from_utf8("a\xC3\xA9\xF0\x9F\x8E\x89"), u"a\u00e9\U0001F389");
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, u'\0')), std::string(1, '\0'));
}

TEST(Utf, WhatCannotBeConvertedReadsAsTheReplacementCharacter) {
  const struct {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"\xE9", u"\uFFFD"},                      // Latin-1, not UTF-8
      {"a\x80z", u"a\uFFFDz"},                  // a continuation on its own
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\xBC", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate, as modified UTF-8 writes it
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xE2\x82", u"\uFFFD\uFFFD"},                      // cut short
  };
  for (const auto& [bytes, units] : cases) EXPECT_EQ(utf16_from_utf8(bytes), units) << bytes;
  EXPECT_EQ(utf8_from_utf16(u"x\xD800y\xDC00"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(Utf, PrefixesEndBetweenCharacters) {
  const std::u16string units = u"ab\U0001F389";  // four units
  EXPECT_EQ(utf16_prefix(units, 3), u"ab");
  EXPECT_EQ(utf16_prefix(units, 4), units);
  EXPECT_EQ(utf16_prefix(units, 2), u"ab");
  // A string of `limit` characters of three bytes each fits 3 * limit bytes.
  const std::u16string euros(5, u'\u20ac');
  EXPECT_EQ(utf8_from_utf16(utf16_prefix(euros + u"\u20ac", 5)).size(), 15u);
  EXPECT_EQ(utf8_prefix("a\xC3\xA9", 2), "a");
  EXPECT_EQ(utf8_prefix("a\xC3\xA9", 3), "a\xC3\xA9");
}

TEST(Fields, IntervalsAreMillisecondsBothWays) {
  const std::optional<RvInterval> minus_one = rvj_interval_from_millis(-1);
  ASSERT_TRUE(minus_one);
  EXPECT_EQ(minus_one->sign, RV_INTERVAL_NEGATIVE);
  EXPECT_EQ(minus_one->days, 0u);
  EXPECT_EQ(minus_one->hours + minus_one->minutes + minus_one->seconds, 0);
  EXPECT_EQ(minus_one->microseconds, 1000u);
  for (const int64_t millis : {int64_t{0}, int64_t{-1}, int64_t{90061001}, int64_t{-86400000},
                               int64_t{86400000} * UINT32_MAX}) {
    const std::optional<RvInterval> interval = rvj_interval_from_millis(millis);
    ASSERT_TRUE(interval) << millis;
    EXPECT_EQ(rvj_interval_to_millis(*interval), millis);
  }
  EXPECT_FALSE(rvj_interval_from_millis(INT64_MIN));
  EXPECT_FALSE(rvj_interval_from_millis(int64_t{86400000} * (int64_t{UINT32_MAX} + 1)));
}

TEST(Fields, TimestampsCarryMilliseconds) {
  const RvTimestamp record{2024, 2, 29, 23, 59, 58, 1500};
  int16_t shorts[kTimestampShorts];
  rvj_timestamp_to_shorts(record, shorts);
  EXPECT_EQ(shorts[6], 1);
  shorts[6] = 999;
  const RvTimestamp back = timestamp_from_shorts(shorts);
  EXPECT_EQ(back.microsecond, 999000u);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.second, 58);
}

}  // namespace
}  // namespace rv::java
