// Runs the automaton generated from lexer.g, and gives each token its position and its text.

#include "runtime/text.h"
#include "sql/compiler/grammar/token_stream.h"
// After the token types, which it does not include itself.
#include "SQLLexer.h"

namespace rv {
namespace {

// Makes the closing semicolon optional.
constexpr std::string_view kTerminator = " ;";

// A body has its quotes either all doubled or all behind backslashes. Other backslashes are
// ordinary characters.
std::string unquote_name(std::string_view body) {
  const std::string_view escaped = body.find("\"\"") != std::string_view::npos ? "\"\"" : "\\\"";
  std::string name;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body.substr(i, escaped.size()) == escaped) ++i;
    name += body[i];
  }
  return name;
}

// Undoes '' and \'. The other escapes stay for the literal's action, which knows the encoding.
std::string unquote_text(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && body[i + 1] != '\'') text += '\\';
    if (body[i] == '\\' || body[i] == '\'') ++i;
    text += body[i];
  }
  return text;
}

std::string token_text(ANTLRTokenType type, std::string_view written) {
  const std::string_view before_quote = written.substr(0, written.size() - 1);
  switch (type) {
    case PK_NAME:
    case PK_PASSWD:
      return std::string(written);
    case PK_QUOTED_NAME:
      return unquote_name(before_quote);
    case PK_TEXT_QUOTE:
      return unquote_text(before_quote);
    case PK_QUOTED_ESC:
      return std::string(before_quote.substr(1));
    default:
      return aoctoupper(written);
  }
}

class UpperCaseInput final : public DLGInputStream {
 public:
  explicit UpperCaseInput(std::string_view text) : text_(text) {}

  int nextChar() override {
    return next_ < text_.size() ? static_cast<unsigned char>(ascii_upper(text_[next_++])) : EOF;
  }

 private:
  std::string_view text_;
  size_t next_ = 0;
};

// The automaton's columns are never reset, which makes them offsets into the text, plus one. Its
// own copy of a token is not used, and may be cut.
class Scanner final : public SQLLexer {
 public:
  Scanner(std::string_view text, UpperCaseInput& input)
      : SQLLexer(&input, kUnusedBufferSize), text_(text) {
    trackColumns();
  }

  // A comment on the last line, with no newline after it, runs on over the terminator.
  bool EndedInLineComment() const { return automaton == LINE_COMMENT; }
  // Where the comment that the text ends in begins.
  bool EndedInBlockComment(int& line, int& column) const {
    line = comment_line_;
    column = comment_column_;
    return automaton == BLOCK_COMMENT;
  }

  RvSQLToken Next() {
    RvSQLToken token;
    const ANTLRTokenType type = nextTokenType();
    token.type = type == PK_QUOTED_NAME ? PK_NAME : type;
    token.line = line();
    token.column = begcol() - line_offset_;
    token.end_column = endcol() - line_offset_;
    if (type != Eof && type != kInvalidToken) {
      token.text = token_text(type, text_.substr(begcol() - 1, endcol() - begcol() + 1));
    }
    return token;
  }

 private:
  static constexpr unsigned kUnusedBufferSize = 16;

  // The default would print, skip a character and go on.
  ANTLRTokenType erraction() override { return kInvalidToken; }

  void PushMode(int next) override {
    if (next == BLOCK_COMMENT) {
      comment_line_ = line();
      comment_column_ = begcol() - line_offset_;
    }
    modes_.push_back(automaton);
    mode(next);
  }
  void PopMode() override {
    mode(modes_.back());
    modes_.pop_back();
  }
  void CountLine() override {
    newline();
    line_offset_ = endcol();
  }

  std::string_view text_;
  std::vector<int> modes_;
  int line_offset_ = 0;
  int comment_line_ = 0;
  int comment_column_ = 0;
};

}  // namespace

std::vector<RvSQLToken> RvSQLScan(std::string_view text) {
  const std::string terminated = std::string(text).append(kTerminator);
  UpperCaseInput input(terminated);
  Scanner scanner(terminated, input);
  std::vector<RvSQLToken> tokens;
  do {
    tokens.push_back(scanner.Next());
  } while (tokens.back().type != Eof && tokens.back().type != kInvalidToken);
  if (tokens.back().type == Eof && scanner.EndedInLineComment()) {
    // Gives back the semicolon that the comment took.
    RvSQLToken semicolon = tokens.back();
    semicolon.type = PK_SEMI_COLON;
    semicolon.text = ";";
    tokens.insert(tokens.end() - 1, semicolon);
  }
  // An unfinished comment is an unfinished token, even after a whole statement.
  if (int line = 0, column = 0;
      tokens.back().type == Eof && scanner.EndedInBlockComment(line, column)) {
    RvSQLToken& invalid = tokens.back();
    invalid.type = kInvalidToken;
    invalid.line = line;
    invalid.column = invalid.end_column = column;
  }
  return tokens;
}

}  // namespace rv
