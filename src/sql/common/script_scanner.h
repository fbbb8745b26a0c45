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

// Follows single and double quotes (a single quote may be escaped by a backslash), "--" comments
// to the end of their line and "/* */" comments.
class QuoteScanner {
 public:
  bool is_in_code() const { return quote_ == 0 && !in_comment_; }

  // Calls `on_code(at, c)` for each character of `text` that stands outside quotes and comments,
  // the opening quote included. A comment is told as the blank that it amounts to.
  template <class OnCode>
  void Scan(std::string_view text, OnCode on_code);

 private:
  char quote_ = 0;
  bool in_comment_ = false;
};

// Finds the ends of the statements in SQL that is read a piece at a time: the ';' outside quotes
// and comments, except those within the BEGIN ... END of a block, whose own statements end with
// ';' too. Further semicolons belong to the statement that they follow.
class StatementScanner {
 public:
  void Feed(std::string_view piece);

  // Whether all that was fed ends with the end of a statement, blanks and comments aside.
  bool is_at_end() const { return quotes_.is_in_code() && last_code_ == ';' && depth_ == 0; }
  // Whether anything but blanks and comments follows the last end.
  bool has_pending_code() const { return has_code_; }

  // The text fed so far, cut after each end. Blanks and comments after the last end stay with the
  // last statement; anything more is a statement of its own.
  std::vector<std::string_view> Statements(std::string_view fed) const;

 private:
  // What a BEGIN or an END is depends on the word after it.
  enum class Pending { kNothing, kBegin, kEnd };

  void OnCode(size_t at, char c);
  void EndWord();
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
  char last_code_ = 0;           // the last that is not blank; 'A' for a word
};

template <class OnCode>
void QuoteScanner::Scan(std::string_view text, OnCode on_code) {
  for (size_t at = 0; at < text.size(); ++at) {
    const std::string_view rest = text.substr(at);
    const char c = rest.front();
    if (in_comment_) {
      in_comment_ = !rest.starts_with("*/");
      if (!in_comment_) ++at;
    } else if (quote_ != 0) {
      if (c == '\\' && quote_ == '\'') {
        ++at;
      } else if (c == quote_) {
        quote_ = 0;
      }
    } else if (rest.starts_with("--")) {
      on_code(at, ' ');
      at += std::min(rest.find('\n'), rest.size());
    } else if (rest.starts_with("/*")) {
      on_code(at, ' ');
      in_comment_ = true;
      ++at;
    } else {
      if (c == '\'' || c == '"') quote_ = c;
      on_code(at, c);
    }
  }
}

}  // namespace rv
