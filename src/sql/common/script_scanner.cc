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

}  // namespace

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

void StatementScanner::EndWord() {
  if (word_.empty()) return;
  const std::string word = std::exchange(word_, {});
  if (word_is_member_) return;
  Resolve(word);
  if (word == "BEGIN") pending_ = Pending::kBegin;
  if (word == "END") pending_ = Pending::kEnd;
}

// A BEGIN opens a block unless it stands alone or begins a transaction; an END closes one unless it
// ends a control statement inside it. A stray END closes nothing.
void StatementScanner::Resolve(std::string_view next) {
  const Pending pending = std::exchange(pending_, Pending::kNothing);
  if (pending == Pending::kBegin && !is_one_of(next, {";", "TRANSACTION", "WORK"})) ++depth_;
  if (pending == Pending::kEnd && depth_ > 0 &&
      !is_one_of(next, {"IF", "WHILE", "LOOP", "REPEAT", "FOR"})) {
    --depth_;
  }
}

std::vector<std::string_view> StatementScanner::Statements(std::string_view fed) const {
  std::vector<std::string_view> statements;
  size_t start = 0;
  for (const size_t end : ends_) {
    statements.push_back(fed.substr(start, end - start));
    start = end;
  }
  if (has_code_) {
    statements.push_back(fed.substr(start));
  } else if (!statements.empty()) {
    statements.back() = fed.substr(statements.back().data() - fed.data());
  }
  return statements;
}

}  // namespace rv
