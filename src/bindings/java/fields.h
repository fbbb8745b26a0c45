// Dates, timestamps and intervals as Java sees them: seven shorts, and milliseconds.

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ravonel/types.h"

namespace rv::java {

// year, month, day, hour, minute, second, milliseconds
inline constexpr size_t kTimestampShorts = 7;

constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kMicrosPerMilli = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kMinutesPerHour = 60;
constexpr int64_t kHoursPerDay = 24;

// Fields go out in the order year, month, day, hour, minute, second, milliseconds.
constexpr void rvj_timestamp_to_shorts(const RvTimestamp& record,
                                       std::span<int16_t, kTimestampShorts> s) {
  s[0] = static_cast<int16_t>(record.year);
  s[1] = static_cast<int16_t>(record.month);
  s[2] = static_cast<int16_t>(record.day);
  s[3] = static_cast<int16_t>(record.hour);
  s[4] = static_cast<int16_t>(record.minute);
  s[5] = static_cast<int16_t>(record.second);
  // The division drops what is below a millisecond: 123456 microseconds go out as 123 and come
  // back as 123000.
  s[6] = static_cast<int16_t>(record.microsecond / kMicrosPerMilli);
}

// The cast to uint16_t undoes the one made on the way out: a year of 40000 leaves as the short
// -25536 and returns as 40000.
constexpr RvTimestamp timestamp_from_shorts(std::span<const int16_t, kTimestampShorts> s) {
  const auto field = [&](size_t i) { return static_cast<uint16_t>(s[i]); };
  return {field(0),
          field(1),
          field(2),
          field(3),
          field(4),
          field(5),
          static_cast<uint32_t>(static_cast<int64_t>(s[6]) * kMicrosPerMilli)};
}

// Folds the fields from days down to milliseconds and applies the sign last, so the cut to
// milliseconds is toward zero. For a negative 1 day 2:03:04 and 5000 microseconds: 26 hours, 1563
// minutes, 93784 seconds, -93784005 ms.
constexpr int64_t rvj_interval_to_millis(const RvInterval& record) {
  // Widening before the product matters, because 4294967295 days times 24 does not fit 32 bits.
  const int64_t hours = int64_t{record.days} * kHoursPerDay + record.hours;
  const int64_t seconds =
      (hours * kMinutesPerHour + record.minutes) * kSecondsPerMinute + record.seconds;
  const int64_t millis = seconds * kMillisPerSecond + record.microseconds / kMicrosPerMilli;
  return record.sign == RV_INTERVAL_POSITIVE ? millis : -millis;
}

// None when the days do not fit the record.
constexpr std::optional<RvInterval> rvj_interval_from_millis(int64_t millis) {
  // Negating as unsigned keeps INT64_MIN defined: its magnitude, 2^63, has no int64_t.
  const uint64_t magnitude = millis < 0 ? 0 - static_cast<uint64_t>(millis) : millis;
  const uint64_t seconds = magnitude / kMillisPerSecond;
  const uint64_t minutes = seconds / kSecondsPerMinute;
  const uint64_t hours = minutes / kMinutesPerHour;
  const uint64_t days = hours / kHoursPerDay;
  // An int64_t of milliseconds reaches about 106 billion days, while the record holds 4294967295.
  if (days > UINT32_MAX) return std::nullopt;
  RvInterval record{};
  // Zero counts as positive.
  record.sign = millis < 0 ? RV_INTERVAL_NEGATIVE : RV_INTERVAL_POSITIVE;
  record.days = static_cast<uint32_t>(days);
  record.hours = static_cast<uint16_t>(hours % kHoursPerDay);
  record.minutes = static_cast<uint16_t>(minutes % kMinutesPerHour);
  record.seconds = static_cast<uint16_t>(seconds % kSecondsPerMinute);
  record.microseconds = static_cast<uint32_t>(magnitude % kMillisPerSecond * kMicrosPerMilli);
  return record;
}

}  // namespace rv::java
