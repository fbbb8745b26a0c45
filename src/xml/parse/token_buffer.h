// The parser's window on the tokens: up to three tokens of lookahead, read from the lexer only as
// far as the parser looks.

#pragma once

#include <array>
#include <cstddef>

#include "xml/parse/lexer.h"
#include "xml/parse/token.h"

namespace rv {

class XMLTokenBuffer {
 public:
  static constexpr size_t kLookahead = 3;

  explicit XMLTokenBuffer(XMLLexer& lexer) : lexer_(lexer) {}

  // The i-th token ahead, from 1.
  const SimpleToken& LT(size_t i) {
    while (count_ < i) {
      window_[(first_ + count_) % kLookahead] = lexer_.NextToken();
      ++count_;
    }
    return window_[(first_ + i - 1) % kLookahead];
  }
  TokenType LA(size_t i) { return LT(i).type; }

  // Takes the next token away.
  SimpleToken Consume() {
    LT(1);
    SimpleToken token = std::move(window_[first_]);
    first_ = (first_ + 1) % kLookahead;
    --count_;
    return token;
  }

  XMLLexer& lexer() { return lexer_; }

 private:
  XMLLexer& lexer_;
  std::array<SimpleToken, kLookahead> window_;
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace rv
