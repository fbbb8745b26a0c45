// Timestamps and intervals on the Gregorian calendar, to the microsecond.

#pragma once

#include <compare>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rv {

inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
inline constexpr uint32_t kMinutesPerDay = 24 * 60;

// Stored in datafiles and plans.
struct rvs_timestamp {
  uint32_t minutes = 0;       // since 0001-01-01 00:00
  uint32_t microseconds = 0;  // within the minute

  auto operator<=>(const rvs_timestamp&) const = default;
};
static_assert(sizeof(rvs_timestamp) == 8);

// Stored in datafiles and plans. The two fields never have opposite signs.
struct rvs_interval {
  int32_t minutes = 0;
  int32_t microseconds = 0;

  int64_t total_microseconds() const { return minutes * kMicrosPerMinute + microseconds; }
  auto operator<=>(const rvs_interval&) const = default;
};
static_assert(sizeof(rvs_interval) == 8);

// The layout of the client API's RvTimestamp.
struct rvs_time_fields {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint32_t microsecond = 0;

  auto operator<=>(const rvs_time_fields&) const = default;
};
static_assert(sizeof(rvs_time_fields) == 16);

// The layout of the client API's RvInterval.
struct rvs_interval_fields {
  int16_t sign = 1;  // 1 or -1
  uint32_t days = 0;
  uint16_t hours = 0;
  uint16_t minutes = 0;
  uint16_t seconds = 0;
  uint32_t microseconds = 0;

  bool operator==(const rvs_interval_fields&) const = default;
};
static_assert(sizeof(rvs_interval_fields) == 20);

// A call that fails zeroes its output.
enum class [[nodiscard]] TimeResult : uint32_t{
    kOk = 1,
    kInvalidInterval = 2,  // also: more minutes than 32 bits hold
    kInvalidTime = 4,      // also: beyond the year 8163
    kDivisionByZero = 8,
};

rvs_timestamp rvs_time_get();  // UTC
rvs_timestamp rvs_localtime_get();
rvs_timestamp rvs_local_to_utc(rvs_timestamp local);
rvs_timestamp rvs_utc_to_local(rvs_timestamp utc);
// Whether the local time of `utc` is also that of another moment, as in the hour that is repeated
// when the clocks go back: written as local time, it does not say which of the two it was.
bool rvs_local_time_is_ambiguous(rvs_timestamp utc);

// Microseconds since 1970-01-01 00:00; a time outside the calendar becomes its nearest end.
int64_t rvs_time_to_epoch(rvs_timestamp time);
rvs_timestamp rvs_time_from_epoch(int64_t microseconds);

rvs_time_fields rvs_time_split(rvs_timestamp time);
TimeResult rvs_time_build(const rvs_time_fields& fields, rvs_timestamp& time);
// Whether the fields are a real date and time of day.
bool rvs_time_fields_check(const rvs_time_fields& fields);

rvs_interval_fields rvs_interval_split(rvs_interval interval);
// Carries fields that exceed their range into the next larger unit.
TimeResult rvs_interval_build(const rvs_interval_fields& fields, rvs_interval& interval);
// Whether each field is within its range and the whole fits an rvs_interval.
bool rvs_interval_fields_check(const rvs_interval_fields& fields);

// A result before the start of the calendar becomes the zero timestamp.
TimeResult rvs_time_add(rvs_timestamp time, rvs_interval interval, rvs_timestamp& result);
TimeResult rvs_time_sub(rvs_timestamp time, rvs_interval interval, rvs_timestamp& result);
// a - b. Fails when they are more than about 4,000 years apart.
TimeResult rvs_time_diff(rvs_timestamp a, rvs_timestamp b, rvs_interval& result);
// a - b, for two readings of the clock.
rvs_interval rvs_time_diff(rvs_timestamp a, rvs_timestamp b);

TimeResult rvs_interval_add(rvs_interval a, rvs_interval b, rvs_interval& result);
TimeResult rvs_interval_sub(rvs_interval a, rvs_interval b, rvs_interval& result);
TimeResult rvs_interval_multiply(rvs_interval interval, int64_t factor, rvs_interval& result);
TimeResult rvs_interval_divide(rvs_interval interval, int64_t divisor, rvs_interval& result);
TimeResult rvs_interval_from_microseconds(int64_t microseconds, rvs_interval& result);

// -1, 0 or 1.
inline int rvs_time_compare(rvs_timestamp a, rvs_timestamp b) { return (a > b) - (a < b); }
inline int rvs_interval_compare(rvs_interval a, rvs_interval b) { return (a > b) - (a < b); }

// "YYYY-M-D[ H:M[:S[.fraction]]]"
TimeResult rvs_time_parse_ascii(rvs_time_fields& fields, std::string_view text);
// "[+|-]days[ H:M[:S[.fraction]]]"
TimeResult rvs_interval_parse_ascii(rvs_interval_fields& fields, std::string_view text);

inline constexpr std::string_view kDateFormat = "%Y-%m-%D";
inline constexpr std::string_view kTimestampFormat = "%Y-%m-%D %H:%M:%S.%U";
inline constexpr std::string_view kIntervalFormat = "%s%D %H:%M:%S.%U";
inline constexpr std::string_view kLogTimeFormat = "%D %b. %Y %H:%M:%S";

// Formats take %Y, %y, %m, %b (month name), %D (day), %H, %M, %S, %U (microseconds),
// %c (hundredths) and %%. Anything else is copied.
std::string rvs_time_split_ascii(const rvs_time_fields& fields, std::string_view format);
std::string rvs_time_ascii(rvs_timestamp time, std::string_view format);

// Formats take %s (sign), %D (days, unpadded), %H, %M, %S, %U, %c and %%.
std::string rvs_interval_split_ascii(const rvs_interval_fields& fields, std::string_view format);
std::string rvs_interval_ascii(rvs_interval interval, std::string_view format);

// The "[TIME]" line of the tools: a label, the end time and the time taken.
std::string rvs_sprint_elapsed_time(std::string_view label, const rvs_time_fields& start,
                                    const rvs_time_fields& end);
void rvs_fprint_elapsed_time(std::FILE* stream, std::string_view label,
                             const rvs_time_fields& start, const rvs_time_fields& end);

}  // namespace rv
