// Timestamps and intervals to and from text.

#include <fmt/format.h>

#include <optional>

#include "runtime/text.h"
#include "runtime/time.h"

namespace rv {
namespace {

constexpr size_t kFractionDigits = 6;
constexpr uint32_t kMicrosPerHundredth = 10'000;

// A cursor that eats text from the front. A failed step does not put back what it consumed or
// wrote, so the parsers clear their fields on failure.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : rest_(aoctrim(text)) {}

  bool at_end() const { return rest_.empty(); }

  bool take(char c) {
    if (!rest_.starts_with(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Reads up to max_digits and leaves further digits in place, so an overlong number fails at the
  // next step. The limits used here keep the value within the field: at most four digits go into
  // 16 bits and nine into 32.
  template <class Field>
  bool number(Field& field, size_t min_digits, size_t max_digits) {
    size_t count = 0;
    for (field = 0; count < max_digits && count < rest_.size() && is_ascii_digit(rest_[count]);) {
      field = static_cast<Field>(field * 10 + (rest_[count++] - '0'));
    }
    rest_.remove_prefix(count);
    return count >= min_digits;
  }

  // All that remains, which is nothing or " H:M[:S[.fraction]]".
  bool time_of_day(uint16_t& hours, uint16_t& minutes, uint16_t& seconds, uint32_t& micros) {
    if (!take(' ')) return at_end();
    rest_ = aoctrimleft(rest_);
    if (!number(hours, 1, 2) || !take(':') || !number(minutes, 1, 2)) return false;
    // Seconds may be left out, so "10:30" ends here, while "10:30x" fails.
    if (!take(':')) return at_end();
    return number(seconds, 1, 2) && (!take('.') || fraction(micros)) && at_end();
  }

 private:
  bool fraction(uint32_t& micros) {
    const size_t before = rest_.size();
    if (!number(micros, 1, kFractionDigits)) return false;
    // Scales by the number of digits read: ".5" takes one digit and five multiplications to reach
    // 500,000.
    for (size_t digits = before - rest_.size(); digits < kFractionDigits; ++digits) micros *= 10;
    return true;
  }

  std::string_view rest_;
};

using Field = std::optional<std::string>;

std::string two_digits(uint32_t value) { return fmt::format("{:02}", value); }

// The letters that times and intervals share. No value means that the letter is unknown, and
// expand then copies it.
Field clock_field(char letter, uint32_t hours, uint32_t minutes, uint32_t seconds,
                  uint32_t micros) {
  switch (letter) {
    case 'H':
      return two_digits(hours);
    case 'M':
      return two_digits(minutes);
    case 'S':
      return two_digits(seconds);
    case 'U':
      return fmt::format("{:06}", micros);
    case 'c':
      // Cuts rather than rounds, so 999,999 microseconds give 99 and not 100.
      return two_digits(micros / kMicrosPerHundredth);
    case '%':
      return "%";
    default:
      return std::nullopt;
  }
}

std::string month_name(uint32_t month) {
  constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The fields may come straight from a caller, unchecked, so a month outside 1 to 12 must not
  // index the table.
  return month >= 1 && month <= std::size(kNames) ? kNames[month - 1] : "???";
}

Field field_of(const rvs_time_fields& time, char letter) {
  switch (letter) {
    case 'Y':
      return fmt::format("{:04}", time.year);
    case 'y':
      return two_digits(time.year % 100);
    case 'm':
      return two_digits(time.month);
    case 'b':
      return month_name(time.month);
    case 'D':
      return two_digits(time.day);
    default:
      return clock_field(letter, time.hour, time.minute, time.second, time.microsecond);
  }
}

// Handles its own letters before the shared ones: here %D is a count of days and has no fixed
// width.
Field field_of(const rvs_interval_fields& span, char letter) {
  switch (letter) {
    case 's':
      return span.sign < 0 ? "-" : "+";
    case 'D':
      return std::to_string(span.days);
    default:
      return clock_field(letter, span.hours, span.minutes, span.seconds, span.microseconds);
  }
}

template <class Fields>
std::string expand(const Fields& fields, std::string_view format) {
  std::string text;
  while (!format.empty()) {
    // A % with nothing after it counts as plain text. For an unknown letter just the % is copied
    // in this round, and the letter follows in the next.
    const Field field =
        format.size() > 1 && format[0] == '%' ? field_of(fields, format[1]) : std::nullopt;
    text += field ? std::string_view(*field) : format.substr(0, 1);
    format.remove_prefix(field ? 2 : 1);
  }
  return text;
}

}  // namespace

TimeResult rvs_time_parse_ascii(rvs_time_fields& fields, std::string_view text) {
  fields = {};
  Scanner in(text);
  // The && chain fixes the order of reading, and the range check comes last, on complete fields.
  // The year needs exactly four digits, so "01-01-01" is refused.
  if (in.number(fields.year, 4, 4) && in.take('-') && in.number(fields.month, 1, 2) &&
      in.take('-') && in.number(fields.day, 1, 2) &&
      in.time_of_day(fields.hour, fields.minute, fields.second, fields.microsecond) &&
      rvs_time_fields_check(fields)) {
    return TimeResult::kOk;
  }
  fields = {};
  return TimeResult::kInvalidTime;
}

TimeResult rvs_interval_parse_ascii(rvs_interval_fields& fields, std::string_view text) {
  // Nine digits fit 32 bits, but the range check still refuses more than 1,491,308 days.
  constexpr size_t kMaxDayDigits = 9;
  fields = {};
  Scanner in(text);
  // Takes one sign at most: after '+', a '-' is left for number(), which fails on it.
  if (!in.take('+') && in.take('-')) fields.sign = -1;
  if (in.number(fields.days, 1, kMaxDayDigits) &&
      in.time_of_day(fields.hours, fields.minutes, fields.seconds, fields.microseconds) &&
      rvs_interval_fields_check(fields)) {
    return TimeResult::kOk;
  }
  fields = {};
  return TimeResult::kInvalidInterval;
}

std::string rvs_time_split_ascii(const rvs_time_fields& fields, std::string_view format) {
  return expand(fields, format);
}

std::string rvs_time_ascii(rvs_timestamp time, std::string_view format) {
  return expand(rvs_time_split(time), format);
}

std::string rvs_interval_split_ascii(const rvs_interval_fields& fields, std::string_view format) {
  return expand(fields, format);
}

std::string rvs_interval_ascii(rvs_interval interval, std::string_view format) {
  return expand(rvs_interval_split(interval), format);
}

std::string rvs_sprint_elapsed_time(std::string_view label, const rvs_time_fields& start,
                                    const rvs_time_fields& end) {
  rvs_timestamp from;
  rvs_timestamp to;
  // If either end is not a real time, the elapsed time is given as zero.
  const bool valid =
      rvs_time_build(start, from) == TimeResult::kOk && rvs_time_build(end, to) == TimeResult::kOk;
  const rvs_interval_fields taken =
      rvs_interval_split(valid ? rvs_time_diff(to, from) : rvs_interval());
  // The label is padded or cut to 31 characters so that the columns line up; days are shown when
  // there are any.
  return fmt::format("  [TIME] {:<31.31}    {}    Elapsed {}\n", label, expand(end, "%H:%M:%S.%c"),
                     expand(taken, taken.days > 0 ? "%D %H:%M:%S.%c" : "%H:%M:%S.%c"));
}

void rvs_fprint_elapsed_time(std::FILE* stream, std::string_view label,
                             const rvs_time_fields& start, const rvs_time_fields& end) {
  std::fputs(rvs_sprint_elapsed_time(label, start, end).c_str(), stream);
}

}  // namespace rv
