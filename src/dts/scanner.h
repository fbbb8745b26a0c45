// The CSV scanner: fields and records of a CSV data file, with every unquoted value classified by
// its lexical form.
//
// An unquoted value runs to the next character that ends a value (a delimiter of the current
// state, a line feed, CR, VT, FF, BEL, BS or NUL) and takes the token of the first form that
// matches it whole, else CSV_TEXT: this is the longest match of the scanner's rules, since the
// text rule always matches the whole run. Blanks and control characters where a token would begin
// are skipped. The state is process-wide (one scan at a time in a process), as the loaders and the
// message prefix read it.

#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace rv::dts {

enum CsvToken : int {
  CSV_EOF = 0,
  CSV_NEWLINE = 1,
  CSV_DELIMITER = 2,
  CSV_NULL = 3,   // NULL
  CSV_TRUE = 4,   // TRUE or YES, in any case
  CSV_FALSE = 5,  // FALSE or NO, in any case
  CSV_QUOTED = 6,
  CSV_TEXT = 7,
  CSV_INTEGER = 8,
  CSV_REAL = 9,
  CSV_NUMERIC = 10,  // 12N, -3.25N
  CSV_DATE = 11,
  CSV_TIMESTAMP = 12,
  CSV_INTERVAL = 13,
  CSV_NULLPTR = 14,  // null
  CSV_NULLELT = 15,  // nullelt
};

// The token of an unquoted value that runs to its end.
CsvToken csv_classify(std::string_view text);

class CsvScanner {
 public:
  // Scans `input` (which stays the caller's) from its current position. `delimiter` is ',', ';',
  // tab, or 0 to take the first of them met outside a quoted field for the rest of the file.
  void restart(FILE* input, char delimiter, char qualifier);
  // Forgets the input without touching it.
  void reset() {
    input_ = nullptr;
    line_number_ = 1;
    row_line_ = 1;
    mid_line_ = false;
    after_newline_ = false;
  }
  bool is_open() const { return input_ != nullptr; }

  int next_token();

  // The text of the last value token; valid until the next call.
  const std::string& text() const { return text_; }
  // The line of the next byte, counting every line feed, also those inside quoted fields.
  int line_number() const { return line_number_; }
  // The line on which the record of the last token began; after a CSV_NEWLINE still that of the
  // record it ended, until the next call. Messages about a row name this line.
  int row_line() const { return row_line_; }
  // The lines read so far: every line feed ends one, and text after the last one makes one more.
  int lines() const { return line_number_ - 1 + (mid_line_ ? 1 : 0); }
  // Whether bytes were read since the last line feed.
  bool line_open() const { return mid_line_; }
  char qualifier() const { return qualifier_; }

  // After a CSV_QUOTED: whether the input ended before its closing quote, and the line where the
  // quote opened.
  bool quote_unclosed() const { return quote_unclosed_; }
  int quote_line() const { return quote_line_; }

  // Whether a NUL byte outside quotes was passed over since the last call: it ends an unquoted
  // value and begins none, so the bytes around it would read as other values than the field's.
  bool take_stray_nul() { return std::exchange(stray_nul_, false); }

 private:
  enum class State { kDetect, kTab, kComma, kSemicolon };

  int get();
  void unget(int c) { pending_ = c; }
  bool is_delimiter(int c) const;
  bool ends_value(int c) const;
  void read_quoted(int quote);

  FILE* input_ = nullptr;
  State state_ = State::kDetect;
  char qualifier_ = '"';
  int pending_ = kNone;
  std::string text_;
  int line_number_ = 1;
  int row_line_ = 1;
  bool mid_line_ = false;       // a byte other than a line feed was read since the last one
  bool after_newline_ = false;  // the last token was a CSV_NEWLINE
  bool quote_unclosed_ = false;
  int quote_line_ = 0;
  bool stray_nul_ = false;
  static constexpr int kNone = -2;
};

// The one scanner of the process.
CsvScanner& csv_scanner();

}  // namespace rv::dts
