// The tokens of a statement, and the few questions that one token of lookahead cannot answer.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// PCCTS wants the token types before its own headers.
#include "sql_tokens.h"
//
#include "AToken.h"
#include "ATokenStream.h"

namespace rv {

// Not counted, so the parser never deletes one: the stream owns them all.
struct RvSQLToken final : ANTLRAbstractToken {
  ANTLRTokenType type = {};
  int32_t line = 0;
  int32_t column = 0;
  int32_t end_column = 0;
  // For an opening parenthesis: an operator that only predicates have comes before its partner.
  bool encloses_predicate = false;
  // Names and quoted texts are as the caller wrote them, less the quoting; all else is upper case.
  std::string text;

  ANTLRTokenType getType() const override { return type; }
  void setType(ANTLRTokenType value) override { type = value; }
  int getLine() const override { return line; }
  void setLine(int value) override { line = value; }
  ANTLRChar* getText() const override { return const_cast<ANTLRChar*>(text.c_str()); }
  void setText(const ANTLRChar* value) override { text = value; }
  ANTLRAbstractToken* makeToken(ANTLRTokenType, ANTLRChar*, int) override { return nullptr; }
};

// What begins no token, or begins one and does not finish it. No rule accepts it.
inline constexpr auto kInvalidToken = static_cast<ANTLRTokenType>(0);

// The tokens of `text` followed by " ;". The last one is Eof, or the first that is invalid.
std::vector<RvSQLToken> RvSQLScan(std::string_view text);

class RvSQLTokenStream final : public ANTLRTokenStream {
 public:
  explicit RvSQLTokenStream(std::string_view text);

  // The last token repeats for ever.
  ANTLRAbstractToken* getToken() override;

  // The token that the parser looks at, and the one before it.
  const RvSQLToken& current() const { return at(served_ - 1); }
  const RvSQLToken& previous() const { return at(served_ > 1 ? served_ - 2 : 0); }
  // 1 is the current token.
  ANTLRTokenType Peek(size_t distance) const { return at(served_ + distance - 2).type; }

  // Whether the current token opens (a > b), as opposed to (a + b) > c. An expression holds no
  // predicate and a condition holds at least one, so no trial parse is needed.
  bool AtConditionGroup() const { return current().encloses_predicate; }
  // Whether it begins a path that is more than a name.
  bool AtPath() const;

 private:
  size_t clamped(size_t index) const { return index < tokens_.size() ? index : tokens_.size() - 1; }
  const RvSQLToken& at(size_t index) const { return tokens_[clamped(index)]; }

  std::vector<RvSQLToken> tokens_;
  size_t served_ = 0;
};

}  // namespace rv
