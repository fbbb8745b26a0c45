// SQL text as the lexer sees it before it reads a single word: what stands in quotes and comments,
// and where the statements of a script end.
//
// Text may come in pieces, lines for instance: a quote or a comment that one piece leaves open
// stays open for the next.

#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// Follows quoted texts and names, "--" comments to the end of their line and "/* */" comments,
// each read as the lexer reads it: in a text a backslash escapes the character after it, so that
// '\'' holds a quote; the one character of ESCAPE '\' needs no escape; and a quoted name ends at
// the first quote from which neither "" nor \" lets it go on.
class QuoteScanner {
 public:
  bool is_in_code() const { return state_ == State::kCode; }

  // Calls `on_code(at, c)` for each character of `text` that stands outside quotes and comments,
  // the opening quote included. A comment is told as the blank that it amounts to.
  template <class OnCode>
  void Scan(std::string_view text, OnCode on_code);

 private:
  enum class State {
    kCode,
    kBlockComment,
    kText,
    kTextEscape,       // after a backslash in a text
    kName,             // which forms the name may have is in name_
    kEscapeCharacter,  // after the quote that follows ESCAPE
    kEscapeClosing,    // after the character of ESCAPE 'c'
  };
  // What a quoted name may be so far, one bit a form: in the body of a name whose quotes are
  // doubled, or just after a quote there; in the body of a name whose quotes are behind
  // backslashes, just after a backslash there, or after its closing quote.
  enum NameForm : unsigned {
    kDoubledBody = 1,
    kDoubledQuote = 2,
    kEscapedBody = 4,
    kEscapedBackslash = 8,
    kEscapedEnd = 16,
  };
  enum class Seen { kInside, kCode, kComment };

  // What the first character of `rest` is; `taken` receives the number of characters after it
  // that go with it.
  Seen Step(std::string_view rest, size_t& taken);
  Seen StepCode(std::string_view rest, size_t& taken);
  // False when the name has ended before `c`.
  bool StepName(char c);
  void EndWord();

  State state_ = State::kCode;
  unsigned name_ = 0;
  std::string word_;             // the word being read, in upper case
  bool word_is_member_ = false;  // it follows a '.' or a ':'
  bool after_escape_ = false;    // the last word was the keyword ESCAPE
  char escape_character_ = 0;
  char last_code_ = 0;  // the last character of code that is not blank
};

// Finds the ends of the statements in SQL that is read a piece at a time: the ';' outside quotes
// and comments, except those within the BEGIN ... END of a block, whose own statements end with
// ';' too, and within its control statements, each closed by an END. The END of the outermost
// block ends its statement also at the end of its line, when nothing but blanks and comments
// follows it there. Further semicolons belong to the statement that they follow.
class StatementScanner {
 public:
  void Feed(std::string_view piece);
  // Ends the last line of input, which has no line end of its own.
  void EndInput();

  // Whether all that was fed ends with the end of a statement, blanks and comments aside.
  bool is_at_end() const { return quotes_.is_in_code() && last_code_ == ';' && depth_ == 0; }
  // Whether anything but blanks and comments follows the last end.
  bool has_pending_code() const { return has_code_; }
  // Whether what follows the last end is not finished: code, or a quote or comment left open.
  bool is_unfinished() const { return has_code_ || !quotes_.is_in_code(); }

  // The text fed so far, cut after each end. Blanks and comments after the last end stay with the
  // last statement; anything more, an open comment too, is a statement of its own.
  std::vector<std::string_view> Statements(std::string_view fed) const;

 private:
  // What a BEGIN, an END, an IF or a FOR is depends on the words after it.
  enum class Pending { kNothing, kBegin, kEnd, kIf, kFor, kForName };

  void OnCode(size_t at, char c);
  void EndWord();
  // At the end of a line, which ends at `end`.
  void EndLine(size_t end);
  // With the token that follows.
  void Resolve(std::string_view next);

  QuoteScanner quotes_;
  size_t fed_ = 0;
  std::vector<size_t> ends_;
  bool has_code_ = false;
  size_t depth_ = 0;
  Pending pending_ = Pending::kNothing;
  std::string word_;
  bool word_is_member_ = false;  // it follows a '.'
  char last_code_ = 0;  // the last that is not blank; 'A' for a word, ';' for an END that ended
};

template <class OnCode>
void QuoteScanner::Scan(std::string_view text, OnCode on_code) {
  for (size_t at = 0; at < text.size(); ++at) {
    size_t taken = 0;
    const Seen seen = Step(text.substr(at), taken);
    if (seen != Seen::kInside) on_code(at, seen == Seen::kCode ? text[at] : ' ');
    at += taken;
  }
}

}  // namespace rv
