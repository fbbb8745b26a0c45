/*
 * Splits a CSV stream into delimiters, line ends and values, and sorts unquoted values by their
 * lexical form. next_token drives it: it skips blanks before a token, hands quoted values to
 * read_quoted and passes the text of the others to csv_classify, which tries fixed words first and
 * then the match_ functions. These test the shape only, not the range of a number or the calendar.
 * One character of push-back lets the character that ends a value be read again as the next token.
 */
#include "dts/scanner.h"

#include <cctype>

#include "runtime/text.h"

namespace rv::dts {
namespace {

constexpr int kTab = '\t';
constexpr int kBell = '\a';
constexpr int kBackspace = '\b';
constexpr int kVerticalTab = '\v';
constexpr int kFormFeed = '\f';

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one value text for the lexical forms.
struct Cursor {
  std::string_view text;
  size_t at = 0;

  bool done() const { return at == text.size(); }
  char peek() const { return done() ? '\0' : text[at]; }
  bool take(char c) {
    // peek() gives a NUL at the end too, so done() tells the end from a NUL in the text.
    if (peek() != c || done()) return false;
    ++at;
    return true;
  }
  bool sign() { return take('+') || take('-'); }
  size_t digits() {
    const size_t start = at;
    while (!done() && is_digit(text[at])) ++at;
    return at - start;
  }
  // Two digits, the first of which is at most `first_max`.
  bool two_digits(char first_max) {
    if (at + 2 > text.size() || !is_digit(text[at]) || text[at] > first_max ||
        !is_digit(text[at + 1])) {
      return false;
    }
    at += 2;
    return true;
  }
  bool date_separator() { return take('-') || take('/'); }
  bool year() {
    const size_t n = digits();
    return n == 2 || n == 4;
  }
};

bool match_integer(std::string_view text) {
  Cursor c{text};
  c.sign();
  return c.digits() > 0 && c.done();
}

bool exponent(Cursor& c) {
  if (!c.take('e') && !c.take('E')) return false;
  c.sign();
  return c.digits() > 0;
}

// Takes 1., 1.5, 1.5e3 and 1e3, but not .5 or 1.e3; a plain 12 is left to match_integer.
bool match_real(std::string_view text) {
  Cursor c{text};
  c.sign();
  if (c.digits() == 0) return false;
  if (c.take('.')) {
    if (c.done()) return true;
    if (c.digits() == 0) return false;
    if (c.done()) return true;
    return exponent(c) && c.done();
  }
  return exponent(c) && c.done();
}

bool match_numeric(std::string_view text) {
  Cursor c{text};
  c.sign();
  const size_t whole = c.digits();
  const size_t fraction = c.take('.') ? c.digits() : 0;
  // One digit on either side of the point is enough: 12N, .5N and 1.N pass, N alone does not.
  return whole + fraction > 0 && c.take('N') && c.done();
}

bool date(Cursor& c) {
  enum Group { kMonth, kDay, kYear };
  const size_t start = c.at;
  const auto layout = [&](Group first, Group second, Group third) {
    c.at = start;
    const auto group = [&](Group kind) {
      switch (kind) {
        case kMonth:
          return c.two_digits('1');
        case kDay:
          return c.two_digits('3');
        case kYear:
          break;
      }
      return c.year();
    };
    // Each layout must take the whole text: a day-first date also begins like a year-first one.
    return group(first) && c.date_separator() && group(second) && c.date_separator() &&
           group(third) && c.done();
  };
  // For 31-12-2024, month first fails at 31; year first takes 31 as the year, 12 and then 20, and
  // fails because 24 is left over; day first takes it all.
  return layout(kMonth, kDay, kYear) || layout(kYear, kMonth, kDay) || layout(kDay, kMonth, kYear);
}

bool time_of_day(Cursor& c) {
  if (!c.two_digits('2') || !c.take(':') || !c.two_digits('5') || !c.take(':') ||
      !c.two_digits('5')) {
    return false;
  }
  if (c.take('.')) {
    const size_t n = c.digits();
    // A fraction has exactly 6 or 9 digits, so 12:30:00.5 is no time.
    return n == 6 || n == 9;
  }
  return true;
}

bool match_date(std::string_view text) {
  Cursor c{text};
  return date(c) && c.done();
}

bool match_timestamp(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return false;
  // The date is cut off at the first space, because date() accepts only a text that it can read to
  // the end.
  Cursor d{text.substr(0, space)};
  if (!date(d) || !d.done()) return false;
  Cursor t{text.substr(space + 1)};
  return time_of_day(t) && t.done();
}

bool match_interval(std::string_view text) {
  Cursor c{text};
  c.sign();
  if (c.digits() == 0 || !c.take(' ')) return false;
  return time_of_day(c) && c.done();
}

}  // namespace

CsvToken csv_classify(std::string_view text) {
  if (equal_ignoring_case(text, "TRUE") || equal_ignoring_case(text, "YES")) return CSV_TRUE;
  if (equal_ignoring_case(text, "FALSE") || equal_ignoring_case(text, "NO")) return CSV_FALSE;
  // Case matters from here on, unlike for the words above: NULL and null are different tokens, and
  // Null is text.
  if (text == "NULL") return CSV_NULL;
  if (text == "null") return CSV_NULLPTR;
  if (text == "nullelt") return CSV_NULLELT;
  if (match_integer(text)) return CSV_INTEGER;
  if (match_real(text)) return CSV_REAL;
  if (match_numeric(text)) return CSV_NUMERIC;
  if (match_date(text)) return CSV_DATE;
  if (match_timestamp(text)) return CSV_TIMESTAMP;
  if (match_interval(text)) return CSV_INTERVAL;
  return CSV_TEXT;
}

CsvScanner& csv_scanner() {
  static CsvScanner scanner;
  return scanner;
}

void CsvScanner::restart(FILE* input, char delimiter, char qualifier) {
  input_ = input;
  qualifier_ = qualifier;
  pending_ = kNone;
  line_number_ = 1;
  row_line_ = 1;
  mid_line_ = false;
  after_newline_ = false;
  quote_unclosed_ = false;
  stray_nul_ = false;
  switch (delimiter) {
    case '\t':
      state_ = State::kTab;
      break;
    case ',':
      state_ = State::kComma;
      break;
    case ';':
      state_ = State::kSemicolon;
      break;
    default:
      // Any other delimiter, 0 included, leaves the choice to the first tab, comma or semicolon
      // met outside quotes.
      state_ = State::kDetect;
      break;
  }
}

int CsvScanner::get() {
  if (pending_ != kNone) {
    const int c = pending_;
    pending_ = kNone;
    return c;
  }
  const int c = input_ != nullptr ? std::getc(input_) : EOF;
  // A pushed-back character was noted when first read, and the end of file changes nothing, so
  // mid_line_ still tells whether the last byte was something other than a line feed.
  if (c != EOF) mid_line_ = c != '\n';
  return c;
}

bool CsvScanner::is_delimiter(int c) const {
  switch (state_) {
    case State::kDetect:
      return c == kTab || c == ',' || c == ';';
    case State::kTab:
      return c == kTab;
    case State::kComma:
      return c == ',';
    case State::kSemicolon:
      return c == ';';
  }
  return false;
}

// A space does not end a value, which keeps a timestamp whole, and neither does a quote in
// mid-value. A carriage return does, so CR LF line ends leave nothing in the text.
bool CsvScanner::ends_value(int c) const {
  return is_delimiter(c) || c == '\n' || c == '\r' || c == kVerticalTab || c == kFormFeed ||
         c == kBell || c == kBackspace || c == '\0' || c == EOF;
}

int CsvScanner::next_token() {
  // Moved on only by the call after a line feed, so while the caller deals with the finished row
  // its first line is still held, even when a quoted value ran over several lines.
  if (std::exchange(after_newline_, false)) row_line_ = line_number_;
  for (;;) {
    const int c = get();
    if (c == EOF) return CSV_EOF;
    if (c == '\n') {
      ++line_number_;
      after_newline_ = true;
      return CSV_NEWLINE;
    }
    if (is_delimiter(c)) {
      if (state_ == State::kDetect) {
        state_ = c == kTab ? State::kTab : c == ',' ? State::kComma : State::kSemicolon;
      }
      text_.assign(1, static_cast<char>(c));
      return CSV_DELIMITER;
    }
    if (c == '"' || c == '\'') {
      read_quoted(c);
      return CSV_QUOTED;
    }
    if (c == ' ' || c == '\r' || c == kVerticalTab || c == kFormFeed || c == kBell ||
        c == kBackspace || c == '\0') {
      if (c == '\0') stray_nul_ = true;
      continue;  // where a token would begin these match no rule
    }
    text_.clear();
    int next = c;
    while (!ends_value(next)) {
      text_.push_back(static_cast<char>(next));
      next = get();
    }
    unget(next);
    return csv_classify(text_);
  }
}

void CsvScanner::read_quoted(int quote) {
  text_.clear();
  quote_line_ = line_number_;
  quote_unclosed_ = false;
  for (;;) {
    int c = get();
    if (c == EOF) {
      quote_unclosed_ = true;
      return;
    }
    if (c == quote) {
      const int next = get();
      // A doubled quote stands for one: "a""b" gives a"b.
      if (next == quote) {
        text_.push_back(static_cast<char>(quote));
        continue;
      }
      if (next != EOF) unget(next);
      return;
    }
    if (c == '\\') {
      const int next = get();
      if (next == EOF) {
        text_.push_back('\\');
        quote_unclosed_ = true;
        return;
      }
      // A backslash is dropped only before the quote character that opened the value; before
      // anything else both characters stay. In \\" the second backslash is used up by the first,
      // so the quote closes the value.
      if (next != quote) text_.push_back('\\');
      c = next;
    }
    if (c == '\n') ++line_number_;
    text_.push_back(static_cast<char>(c));
  }
}

}  // namespace rv::dts
