#include <cmath>

#include "platform/automation/automation.h"

namespace {

constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;
constexpr int64_t kMillisecondsADay = 86'400'000;

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar. The constants are those
// of the calendar: 400-year eras of 146097 days, years that start on 1 March, and 719468 days from
// 1 March of the year 0 to 1 January 1970.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

const int64_t kEpoch = days_from_civil(1899, 12, 30);

unsigned days_in_month(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date) {
  if (!time || !date) return 0;
  const SYSTEMTIME& t = *time;
  if (t.wYear < kFirstYear || t.wYear > kLastYear || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > days_in_month(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
      t.wSecond > 59 || t.wMilliseconds > 999) {
    return 0;
  }
  const int64_t days = days_from_civil(t.wYear, t.wMonth, t.wDay) - kEpoch;
  const int64_t milliseconds =
      ((int64_t{t.wHour} * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  const double fraction = static_cast<double>(milliseconds) / kMillisecondsADay;
  // Before the epoch the fraction still counts forward from midnight.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return 1;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  if (!time || !std::isfinite(date)) return 0;
  const double whole = std::trunc(date);
  if (whole < static_cast<double>(days_from_civil(kFirstYear, 1, 1) - kEpoch) ||
      whole > static_cast<double>(days_from_civil(kLastYear, 12, 31) - kEpoch)) {
    return 0;
  }
  int64_t day = static_cast<int64_t>(whole) + kEpoch;
  int64_t milliseconds = std::llround(std::fabs(date - whole) * kMillisecondsADay);
  if (milliseconds == kMillisecondsADay) ++day, milliseconds = 0;
  const Civil civil = civil_from_days(day);
  if (civil.year > kLastYear) return 0;
  time->wYear = static_cast<WORD>(civil.year);
  time->wMonth = static_cast<WORD>(civil.month);
  time->wDay = static_cast<WORD>(civil.day);
  // 1 January 1970 was a Thursday.
  time->wDayOfWeek = static_cast<WORD>(((day % 7) + 7 + 4) % 7);
  time->wMilliseconds = static_cast<WORD>(milliseconds % 1000);
  time->wSecond = static_cast<WORD>(milliseconds / 1000 % 60);
  time->wMinute = static_cast<WORD>(milliseconds / 60'000 % 60);
  time->wHour = static_cast<WORD>(milliseconds / 3'600'000);
  return 1;
}
