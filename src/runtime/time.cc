/*
 * Converts between stored timestamps or intervals, calendar fields, local time and epoch time, and
 * does checked arithmetic on them. Values are turned into signed 64-bit microseconds, worked on
 * there, and brought back through nearest_timestamp, to_timestamp or
 * rvs_interval_from_microseconds, which enforce the limits of the stored types. Timestamps count
 * from 0001-01-01 but the system clock from 1970, and kEpoch bridges the two. No state is kept
 * here between calls.
 */
#include "runtime/time.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "platform/system.h"

namespace rv {
namespace {

namespace chrono = std::chrono;

// The minutes up to the end of this year, about 4,293 million, still fit the unsigned 32-bit field
// of rvs_timestamp, whose limit is about 4,295 million.
constexpr int kLastYear = 8163;
constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;
constexpr chrono::sys_days kFirstDay = chrono::year(1) / chrono::January / 1;

// Times are worked on as microseconds since the start of the calendar.
constexpr int64_t start_of(chrono::sys_days day) {
  return (day - kFirstDay).count() * kMicrosPerDay;
}
constexpr int64_t kEpoch = start_of(chrono::sys_days());
constexpr int64_t kEndOfCalendar = start_of(chrono::year(kLastYear + 1) / chrono::January / 1);

int64_t to_micros(rvs_timestamp time) {
  return time.minutes * kMicrosPerMinute + time.microseconds;
}

// Clamps instead of failing: -1 becomes the zero timestamp, and a value past the end becomes
// 8163-12-31 23:59:59.999999.
rvs_timestamp nearest_timestamp(int64_t micros) {
  micros = std::clamp<int64_t>(micros, 0, kEndOfCalendar - 1);
  return {static_cast<uint32_t>(micros / kMicrosPerMinute),
          static_cast<uint32_t>(micros % kMicrosPerMinute)};
}

// Fails at the upper end but not at the lower: a negative count passes the test, and
// nearest_timestamp lifts it to zero with kOk.
TimeResult to_timestamp(int64_t micros, rvs_timestamp& result) {
  const bool valid = micros < kEndOfCalendar;
  result = valid ? nearest_timestamp(micros) : rvs_timestamp();
  return valid ? TimeResult::kOk : TimeResult::kInvalidTime;
}

TimeResult invalid(rvs_interval& result, TimeResult why = TimeResult::kInvalidInterval) {
  result = {};
  return why;
}

template <class Count>
bool is_time_of_day(Count hours, Count minutes, Count seconds, uint32_t microseconds) {
  return hours < 24 && minutes < 60 && seconds < 60 && microseconds < kMicrosPerSecond;
}

int64_t clock_micros(int64_t hours, int64_t minutes, int64_t seconds, int64_t microseconds) {
  return hours * kMicrosPerHour + minutes * kMicrosPerMinute + seconds * kMicrosPerSecond +
         microseconds;
}

// How far local time is ahead at the UTC time `micros`.
int64_t zone_offset(int64_t micros) {
  // Rounds down, not toward zero, so half a second before 1970 belongs to second -1 and not to
  // second 0.
  const auto moment = chrono::floor<chrono::seconds>(chrono::microseconds(micros - kEpoch));
  return chrono::microseconds(utc_offset_at(moment.count())).count();
}

}  // namespace

rvs_timestamp rvs_time_get() {
  const auto now = chrono::system_clock::now().time_since_epoch();
  return rvs_time_from_epoch(chrono::duration_cast<chrono::microseconds>(now).count());
}

rvs_timestamp rvs_localtime_get() { return rvs_utc_to_local(rvs_time_get()); }

rvs_timestamp rvs_utc_to_local(rvs_timestamp utc) {
  return nearest_timestamp(to_micros(utc) + zone_offset(to_micros(utc)));
}

// Tries the offsets in force a day earlier and a day later. With New York rules, 05:30 UTC on
// 2024-11-03 is 01:30 local at -4 h; the next day's -5 h maps 01:30 to 06:30 UTC, where -5 h does
// hold, so the time is ambiguous.
bool rvs_local_time_is_ambiguous(rvs_timestamp utc) {
  const int64_t micros = to_micros(utc);
  const int64_t offset = zone_offset(micros);
  const int64_t local = micros + offset;
  for (const int64_t other :
       {zone_offset(micros - kMicrosPerDay), zone_offset(micros + kMicrosPerDay)}) {
    if (other != offset && zone_offset(local - other) == other) return true;
  }
  return false;
}

// Near a change of the clocks a local time may occur twice or never. It is read with the offset
// from before the change, unless only the later offset leads back to it.
rvs_timestamp rvs_local_to_utc(rvs_timestamp local) {
  const int64_t micros = to_micros(local);
  const int64_t before = zone_offset(micros - kMicrosPerDay);
  const int64_t after = zone_offset(micros + kMicrosPerDay);
  // An offset fits when the UTC time it yields has that same offset. In New York, 02:30 on
  // 2024-03-10 is skipped and neither -5 h nor -4 h fits, so -5 h gives 07:30 UTC, which shows as
  // 03:30 local.
  const auto fits = [&](int64_t offset) { return zone_offset(micros - offset) == offset; };
  return nearest_timestamp(micros -
                           (before != after && !fits(before) && fits(after) ? after : before));
}

int64_t rvs_time_to_epoch(rvs_timestamp time) { return to_micros(time) - kEpoch; }

rvs_timestamp rvs_time_from_epoch(int64_t microseconds) {
  // The cap comes before the addition so that a huge input cannot overflow; nearest_timestamp then
  // clamps both ends.
  return nearest_timestamp(std::min(microseconds, kEndOfCalendar) + kEpoch);
}

rvs_time_fields rvs_time_split(rvs_timestamp time) {
  const int64_t micros = to_micros(time);
  const chrono::year_month_day date = kFirstDay + chrono::days(micros / kMicrosPerDay);
  const chrono::hh_mm_ss clock(chrono::microseconds(micros % kMicrosPerDay));
  return {static_cast<uint16_t>(static_cast<int>(date.year())),
          static_cast<uint16_t>(static_cast<unsigned>(date.month())),
          static_cast<uint16_t>(static_cast<unsigned>(date.day())),
          static_cast<uint16_t>(clock.hours().count()),
          static_cast<uint16_t>(clock.minutes().count()),
          static_cast<uint16_t>(clock.seconds().count()),
          static_cast<uint32_t>(clock.subseconds().count())};
}

TimeResult rvs_time_build(const rvs_time_fields& fields, rvs_timestamp& time) {
  if (!rvs_time_fields_check(fields)) {
    time = {};
    return TimeResult::kInvalidTime;
  }
  return to_timestamp(
      start_of(chrono::year(fields.year) / fields.month / fields.day) +
          clock_micros(fields.hour, fields.minute, fields.second, fields.microsecond),
      time);
}

// The plain bounds come first because && stops there; ok() then refuses a zero month or day and
// dates such as 1900-02-29.
bool rvs_time_fields_check(const rvs_time_fields& fields) {
  // The calendar types keep only a byte of the month and the day.
  return fields.year >= 1 && fields.year <= kLastYear && fields.month <= 12 && fields.day <= 31 &&
         (chrono::year(fields.year) / fields.month / fields.day).ok() &&
         is_time_of_day(fields.hour, fields.minute, fields.second, fields.microsecond);
}

// Splits the magnitude and keeps the sign apart: -90 seconds gives sign -1, 1 minute and 30
// seconds. Zero gets sign 1.
rvs_interval_fields rvs_interval_split(rvs_interval interval) {
  const int64_t micros = interval.total_microseconds();
  const chrono::hh_mm_ss clock(chrono::microseconds(std::abs(micros) % kMicrosPerDay));
  rvs_interval_fields fields;
  fields.sign = micros < 0 ? -1 : 1;
  fields.days = static_cast<uint32_t>(std::abs(micros) / kMicrosPerDay);
  fields.hours = static_cast<uint16_t>(clock.hours().count());
  fields.minutes = static_cast<uint16_t>(clock.minutes().count());
  fields.seconds = static_cast<uint16_t>(clock.seconds().count());
  fields.microseconds = static_cast<uint32_t>(clock.subseconds().count());
  return fields;
}

TimeResult rvs_interval_build(const rvs_interval_fields& fields, rvs_interval& interval) {
  // Up to 1,491,308 days fit 32 bits of minutes. This early limit also keeps the multiplication
  // below within 64 bits; a day count that passes can still be refused once the hours are added.
  if (fields.days > std::numeric_limits<int32_t>::max() / kMinutesPerDay) return invalid(interval);
  const int64_t micros =
      fields.days * kMicrosPerDay +
      clock_micros(fields.hours, fields.minutes, fields.seconds, fields.microseconds);
  return rvs_interval_from_microseconds(fields.sign < 0 ? -micros : micros, interval);
}

// Building alone would carry 60 minutes into an hour, so the ranges are tested first; the built
// interval is thrown away.
bool rvs_interval_fields_check(const rvs_interval_fields& fields) {
  rvs_interval interval;
  return is_time_of_day(fields.hours, fields.minutes, fields.seconds, fields.microseconds) &&
         rvs_interval_build(fields, interval) == TimeResult::kOk;
}

TimeResult rvs_interval_from_microseconds(int64_t microseconds, rvs_interval& result) {
  const int64_t minutes = microseconds / kMicrosPerMinute;
  if (std::abs(minutes) > std::numeric_limits<int32_t>::max()) return invalid(result);
  // Division and remainder both truncate toward zero, which gives the two fields like signs:
  // -90,000,000 becomes {-1, -30,000,000}.
  result = {static_cast<int32_t>(minutes), static_cast<int32_t>(microseconds % kMicrosPerMinute)};
  return TimeResult::kOk;
}

TimeResult rvs_time_add(rvs_timestamp time, rvs_interval interval, rvs_timestamp& result) {
  return to_timestamp(to_micros(time) + interval.total_microseconds(), result);
}

TimeResult rvs_time_sub(rvs_timestamp time, rvs_interval interval, rvs_timestamp& result) {
  return to_timestamp(to_micros(time) - interval.total_microseconds(), result);
}

TimeResult rvs_time_diff(rvs_timestamp a, rvs_timestamp b, rvs_interval& result) {
  return rvs_interval_from_microseconds(to_micros(a) - to_micros(b), result);
}

// A difference too large for an interval comes back as zero, since the checked overload clears its
// output.
rvs_interval rvs_time_diff(rvs_timestamp a, rvs_timestamp b) {
  rvs_interval result;
  (void)rvs_time_diff(a, b, result);
  return result;
}

TimeResult rvs_interval_add(rvs_interval a, rvs_interval b, rvs_interval& result) {
  return rvs_interval_from_microseconds(a.total_microseconds() + b.total_microseconds(), result);
}

TimeResult rvs_interval_sub(rvs_interval a, rvs_interval b, rvs_interval& result) {
  return rvs_interval_from_microseconds(a.total_microseconds() - b.total_microseconds(), result);
}

TimeResult rvs_interval_multiply(rvs_interval interval, int64_t factor, rvs_interval& result) {
  int64_t product;
  // Unlike a sum of two intervals, a product can leave 64 bits, so that is tested before the range
  // check.
  if (__builtin_mul_overflow(interval.total_microseconds(), factor, &product)) {
    return invalid(result);
  }
  return rvs_interval_from_microseconds(product, result);
}

TimeResult rvs_interval_divide(rvs_interval interval, int64_t divisor, rvs_interval& result) {
  if (divisor == 0) return invalid(result, TimeResult::kDivisionByZero);
  return rvs_interval_from_microseconds(interval.total_microseconds() / divisor, result);
}

}  // namespace rv
