#include "sql/common/script_scanner.h"

#include <utility>

#include "runtime/text.h"

namespace rv {
namespace {

bool is_word_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '#' || c == '$';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::ranges::find(words, word) != words.end();
}

bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

QuoteScanner::Seen QuoteScanner::Step(std::string_view rest, size_t& taken) {
  const char c = rest.front();
  switch (state_) {
    case State::kCode:
      return StepCode(rest, taken);
    case State::kBlockComment:
      if (rest.starts_with("*/")) {
        state_ = State::kCode;
        taken = 1;
      }
      return Seen::kInside;
    case State::kText:
      if (c == '\\') state_ = State::kTextEscape;
      if (c == '\'') state_ = State::kCode;
      return Seen::kInside;
    case State::kTextEscape:
      state_ = State::kText;
      return Seen::kInside;
    case State::kName:
      if (StepName(c)) return Seen::kInside;
      state_ = State::kCode;
      return StepCode(rest, taken);
    case State::kEscapeCharacter:
      // The lexer refuses a blank there; what follows is read as a text.
      if (is_line_blank(c)) {
        state_ = State::kText;
        return Step(rest, taken);
      }
      escape_character_ = c;
      state_ = State::kEscapeClosing;
      return Seen::kInside;
    case State::kEscapeClosing:
      if (c == '\'') {
        state_ = State::kCode;
        return Seen::kInside;
      }
      // Not one character: the lexer refuses it, and what was read is read again as a text.
      if (escape_character_ == '\\') {
        state_ = State::kText;
        return Seen::kInside;
      }
      state_ = escape_character_ == '\'' ? State::kCode : State::kText;
      return Step(rest, taken);
  }
  return Seen::kInside;
}

QuoteScanner::Seen QuoteScanner::StepCode(std::string_view rest, size_t& taken) {
  const char c = rest.front();
  if (is_word_character(c)) {
    if (word_.empty()) word_is_member_ = last_code_ == '.' || last_code_ == ':';
    word_ += ascii_upper(c);
    last_code_ = 'A';
    return Seen::kCode;
  }
  EndWord();
  if (is_blank(c)) return Seen::kCode;

  const bool after_escape = std::exchange(after_escape_, false);
  if (rest.starts_with("--")) {
    // The line end after it is code: it ends the line.
    taken = std::min(rest.find('\n'), rest.size()) - 1;
    return Seen::kComment;
  }
  if (rest.starts_with("/*")) {
    state_ = State::kBlockComment;
    taken = 1;
    return Seen::kComment;
  }
  last_code_ = c;
  if (c == '\'') state_ = after_escape ? State::kEscapeCharacter : State::kText;
  if (c == '"') {
    state_ = State::kName;
    name_ = kDoubledBody | kEscapedBody;
  }
  return Seen::kCode;
}

bool QuoteScanner::StepName(char c) {
  const bool quote = c == '"';
  const bool backslash = c == '\\';
  unsigned next = 0;
  if ((name_ & kDoubledBody) != 0) next |= quote ? kDoubledQuote : kDoubledBody;
  if ((name_ & kDoubledQuote) != 0 && quote) next |= kDoubledBody;
  if ((name_ & kEscapedBody) != 0) {
    next |= quote ? kEscapedEnd : backslash ? kEscapedBackslash : kEscapedBody;
  }
  if ((name_ & kEscapedBackslash) != 0) {
    next |= quote ? kEscapedBody | kEscapedEnd : backslash ? kEscapedBackslash : kEscapedBody;
  }
  // The name is as long as one of its forms goes on.
  if (next == 0) return false;
  name_ = next;
  return true;
}

void QuoteScanner::EndWord() {
  if (word_.empty()) return;
  after_escape_ = !word_is_member_ && word_ == "ESCAPE";
  word_.clear();
}

void StatementScanner::Feed(std::string_view piece) {
  quotes_.Scan(piece, [&](size_t at, char c) { OnCode(fed_ + at, c); });
  fed_ += piece.size();
}

void StatementScanner::OnCode(size_t at, char c) {
  if (is_word_character(c)) {
    if (word_.empty()) {
      word_is_member_ = last_code_ == '.';
      last_code_ = 'A';
      has_code_ = true;
    }
    word_ += ascii_upper(c);
    return;
  }
  EndWord();
  if (c == '\n') EndLine(at + 1);
  if (is_blank(c)) return;

  Resolve(std::string_view(&c, 1));
  last_code_ = c;
  if (c != ';') {
    has_code_ = true;
  } else if (depth_ == 0 && (has_code_ || ends_.empty())) {
    ends_.push_back(at + 1);
    has_code_ = false;
  } else if (depth_ == 0) {
    ends_.back() = at + 1;
  }
}

void StatementScanner::EndInput() {
  if (!quotes_.is_in_code()) return;
  EndWord();
  EndLine(fed_);
}

// An END alone on the rest of its line closes what it closes with the line, so that the next
// line's first word is not taken for the name after it. The one that closes the outermost block
// ends its statement there, as its ';' would: the block runs at its END line. One that something
// follows on its line waits for its ';'.
void StatementScanner::EndLine(size_t end) {
  if (pending_ != Pending::kEnd) return;
  const bool is_outermost = depth_ == 1;
  Resolve("\n");
  if (!is_outermost) return;
  ends_.push_back(end);
  has_code_ = false;
  last_code_ = ';';
}

void StatementScanner::EndWord() {
  if (word_.empty()) return;
  const std::string word = std::exchange(word_, {});
  if (word_is_member_) return;
  // The word after an END names what it closes, and opens nothing.
  const bool after_end = pending_ == Pending::kEnd;
  Resolve(word);
  if (after_end) return;
  if (word == "BEGIN") pending_ = Pending::kBegin;
  if (word == "END") pending_ = Pending::kEnd;
  if (depth_ == 0) return;
  if (word == "IF") pending_ = Pending::kIf;
  if (word == "FOR") pending_ = Pending::kFor;
  if (is_one_of(word, {"WHILE", "LOOP", "REPEAT"})) ++depth_;
}

// Inside a block, each control statement is closed by an END of its own, as the block is: an END
// closes what was opened last, whatever word follows it, so that an END where END IF belongs
// leaves the statement open and the parser points at what follows it. A BEGIN opens a block
// unless it stands alone or begins a transaction; IF opens unless it is IF [NOT] EXISTS, and FOR
// only as FOR name AS. A stray END closes nothing.
void StatementScanner::Resolve(std::string_view next) {
  const Pending pending = std::exchange(pending_, Pending::kNothing);
  switch (pending) {
    case Pending::kBegin:
      if (!is_one_of(next, {";", "TRANSACTION", "WORK"})) ++depth_;
      break;
    case Pending::kEnd:
      if (depth_ > 0) --depth_;
      break;
    case Pending::kIf:
      if (!is_one_of(next, {"NOT", "EXISTS"})) ++depth_;
      break;
    case Pending::kFor:
      if (!next.empty() && is_word_character(next.front())) pending_ = Pending::kForName;
      break;
    case Pending::kForName:
      if (next == "AS") ++depth_;
      break;
    case Pending::kNothing:
      break;
  }
}

std::vector<std::string_view> StatementScanner::Statements(std::string_view fed) const {
  std::vector<std::string_view> statements;
  size_t start = 0;
  for (const size_t end : ends_) {
    statements.push_back(fed.substr(start, end - start));
    start = end;
  }
  if (is_unfinished()) {
    statements.push_back(fed.substr(start));
  } else if (!statements.empty()) {
    statements.back() = fed.substr(statements.back().data() - fed.data());
  }
  return statements;
}

}  // namespace rv
