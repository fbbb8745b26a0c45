/*
 * Checks timestamps and intervals mostly through their text form: at() and span() parse and build
 * a value, and the tests compare it with printed text, raw fields or another parsed value. The
 * cases sit at the edges, such as both ends of the calendar, leap days, clock changes and 32-bit
 * overflow. The daylight-saving test sets TZ for itself.
 */
#include "runtime/time.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace rv {
namespace {

rvs_timestamp at(std::string_view text) {
  rvs_time_fields fields;
  rvs_timestamp time;
  // EXPECT lets the test go on after a bad text; the parser has zeroed the fields, so the build
  // then fails too.
  EXPECT_EQ(rvs_time_parse_ascii(fields, text), TimeResult::kOk) << text;
  EXPECT_EQ(rvs_time_build(fields, time), TimeResult::kOk);
  return time;
}

rvs_interval span(std::string_view text) {
  rvs_interval_fields fields;
  rvs_interval interval;
  EXPECT_EQ(rvs_interval_parse_ascii(fields, text), TimeResult::kOk) << text;
  EXPECT_EQ(rvs_interval_build(fields, interval), TimeResult::kOk);
  return interval;
}

TEST(Time, RoundTripsOverTheWholeCalendar) {
  for (const char* text :
       {"0001-01-01 00:00:00.000000", "2000-02-29 12:34:56.000789", "8163-12-31 23:59:59.999999"}) {
    EXPECT_EQ(rvs_time_ascii(at(text), kTimestampFormat), text);
  }
  // One whole day and one minute make 1441 minutes; the remaining 2.5 seconds are counted within
  // the minute.
  EXPECT_EQ(at("0001-01-02 00:01:02.5"), (rvs_timestamp{1441, 2'500'000}));
  EXPECT_EQ(rvs_time_to_epoch(at("1970-01-01 00:00:01")), 1'000'000);
  // An unknown letter and a lone % at the end are copied as they stand.
  EXPECT_EQ(rvs_time_ascii(at("2024-3-7 1:02:03.45"), "%D %b. %y %c%% %q%"), "07 Mar. 24 45% %q%");
}

TEST(Time, RefusesWhatIsNoDate) {
  for (const char* text :
       {"1900-02-29", "2001-13-01", "2001-00-10", "0000-01-01", "8164-01-01", "01-01-01",
        "2001-01-01 24:00:00", "2001-01-01 10:00:00.1234567", "2001-01-01x", ""}) {
    rvs_time_fields fields;
    EXPECT_EQ(rvs_time_parse_ascii(fields, text), TimeResult::kInvalidTime) << text;
  }
  // Starts with non-zero fields so that the clearing on failure shows; month 257 would be January
  // if cut to a byte.
  rvs_timestamp time = {1, 1};
  EXPECT_EQ(rvs_time_build({2001, 257, 1}, time), TimeResult::kInvalidTime);
  EXPECT_EQ(time, rvs_timestamp());
}

TEST(Time, FollowsDaylightSaving) {
  const test::ScopedVariable zone("TZ", "EST5EDT,M3.2.0,M11.1.0");
  const std::pair<const char*, const char*> local_and_utc[] = {
      {"2024-03-10 01:59:59", "2024-03-10 06:59:59"},
      {"2024-03-10 03:00:00", "2024-03-10 07:00:00"},
      {"2024-11-03 01:30:00", "2024-11-03 05:30:00"},
      {"2024-11-03 02:00:00", "2024-11-03 07:00:00"},
  };
  // 01:30 on 2024-11-03 occurs twice, and the table expects the earlier moment, 05:30 UTC.
  for (const auto& [local, utc] : local_and_utc) {
    EXPECT_EQ(rvs_local_to_utc(at(local)), at(utc)) << local;
    EXPECT_EQ(rvs_utc_to_local(at(utc)), at(local)) << utc;
  }
  // 01:00 to 01:59 local comes twice on 2024-11-03, at 05:xx and at 06:xx UTC.
  for (const char* utc : {"2024-11-03 05:00:00", "2024-11-03 05:30:00", "2024-11-03 06:59:59"}) {
    EXPECT_TRUE(rvs_local_time_is_ambiguous(at(utc))) << utc;
  }
  // The first two lie just outside the repeated hour; in March an hour is skipped, which repeats
  // nothing.
  for (const char* utc : {"2024-11-03 04:59:59", "2024-11-03 07:00:00", "2024-03-10 07:30:00",
                          "2024-07-01 12:00:00"}) {
    EXPECT_FALSE(rvs_local_time_is_ambiguous(at(utc))) << utc;
  }
}

TEST(Time, AddsAndSubtractsWithinTheCalendar) {
  rvs_timestamp result;
  ASSERT_EQ(rvs_time_add(at("2000-03-01"), span("-0 00:00:00.000001"), result), TimeResult::kOk);
  EXPECT_EQ(result, at("2000-02-29 23:59:59.999999"));
  // Falling off the start is no error: the result is the zero timestamp.
  ASSERT_EQ(rvs_time_sub(at("0001-01-02"), span("2"), result), TimeResult::kOk);
  EXPECT_EQ(result, rvs_timestamp());
  EXPECT_EQ(rvs_time_add(at("8163-12-31"), span("1"), result), TimeResult::kInvalidTime);

  rvs_interval interval;
  EXPECT_EQ(rvs_time_diff(at("8000-01-01"), at("0001-01-01"), interval),
            TimeResult::kInvalidInterval);
  // 90 seconds back: both fields carry the sign.
  EXPECT_EQ(rvs_time_diff(at("2000-01-01 00:00:30"), at("2000-01-01 00:02:00")),
            (rvs_interval{-1, -30'000'000}));
}

TEST(Interval, NegativeOnesPrintAndOrder) {
  const char* const ascending[] = {"-2 00:00:00.000000", "-0 00:01:00.000001", "-0 00:01:00.000000",
                                   "-0 00:00:00.500000", "+0 00:00:00.000000", "+0 00:00:59.000000",
                                   "+12 03:04:05.000006"};
  for (size_t i = 0; i < std::size(ascending); ++i) {
    EXPECT_EQ(rvs_interval_ascii(span(ascending[i]), kIntervalFormat), ascending[i]);
    EXPECT_EQ(rvs_interval_compare(span(ascending[0]), span(ascending[i])), i == 0 ? 0 : -1);
    EXPECT_TRUE(i == 0 || span(ascending[i - 1]) < span(ascending[i])) << ascending[i];
  }
}

TEST(Interval, ReportsOverflow) {
  rvs_interval result;
  ASSERT_EQ(rvs_interval_divide(span("-1"), 48, result), TimeResult::kOk);
  EXPECT_EQ(result, span("-0 00:30:00"));
  EXPECT_EQ(rvs_interval_divide(span("1"), 0, result), TimeResult::kDivisionByZero);
  EXPECT_EQ(rvs_interval_multiply(span("1000000"), 1 << 30, result), TimeResult::kInvalidInterval);
  // 2,000,000 days are 2,880 million minutes, above the signed 32-bit limit of 2,147 million.
  EXPECT_EQ(rvs_interval_add(span("1000000"), span("1000000"), result),
            TimeResult::kInvalidInterval);
  rvs_interval_fields fields;
  EXPECT_EQ(rvs_interval_parse_ascii(fields, "999999999"), TimeResult::kInvalidInterval);
  // Parsing does not carry: minute 60 is refused, though rvs_interval_build would accept it.
  EXPECT_EQ(rvs_interval_parse_ascii(fields, "1 10:60:00"), TimeResult::kInvalidInterval);
}

}  // namespace
}  // namespace rv
