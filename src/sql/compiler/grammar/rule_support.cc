/*
 * Gives the generated rules their nesting limit, their chain of contexts and their reading of
 * numbers. Opening a context moves ctx_ to a nested one; closing it moves ctx_ back to the parent,
 * which receives the result. A failed status leaves as an exception, so code after a check runs
 * only on success.
 */
#include "sql/compiler/grammar/rule_support.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace rv {
namespace {

constexpr uint32_t kMaxNesting = 256;
constexpr int32_t kKilo = 1024;
constexpr int32_t kMaxNumber = std::numeric_limits<int32_t>::max();

}  // namespace

RvSQLRuleSupport::Nesting::Nesting(RvSQLRuleSupport& parser) : depth_(parser.nesting_) {
  // Throwing before the increment keeps the count balanced, as the destructor does not run for an
  // unfinished constructor. Level 256 passes and the next one fails.
  if (depth_ == kMaxNesting) {
    CheckStatus(parser.ctx().Fail(sts::STMT_TOO_COMPLEX, "too deeply nested"));
  }
  ++depth_;
}

void RvSQLRuleSupport::BeginNumber(bool negative) {
  Do(RvSQLBeginNumericLiteral);
  if (negative) Do(RvSQLSetNegativeLiteral);
}

void RvSQLRuleSupport::PushContext() { ctx_ = &ctx_->NewNested(); }

void RvSQLRuleSupport::PopContext() {
  RvSQLCompCtx* const statement = std::exchange(ctx_, ctx_->parent());
  ctx_->psm.statements.push_back(statement);
}

void RvSQLRuleSupport::AddMethodArgument() {
  // The parent must be current again before Do, which passes the current context to the action.
  RvSQLCompCtx* const argument = std::exchange(ctx_, ctx_->parent());
  Do(RvSQLAddPathArgument, RvSQLCurrentExpression(*argument));
}

void RvSQLRuleSupport::SetLine(const ANTLRTokenPtr& token) { ctx_->line = token->getLine(); }

std::string_view RvSQLRuleSupport::Text(const ANTLRTokenPtr& token) {
  return static_cast<const RvSQLToken*>(token.operator->())->text;
}

int64_t RvSQLRuleSupport::NumberUpTo(int64_t limit, const ANTLRTokenPtr& token) const {
  const std::string_view text = Text(token);
  int64_t value = 0;  // stays for a K or an M without digits
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  // On overflow from_chars leaves value at 0, so comparing with the limit alone would miss it.
  if (error == std::errc::result_out_of_range || value > limit) {
    ctx_->line = token->getLine();
    CheckStatus(ctx_->Fail(sts::CONSTANT_TOO_LONG));
  }
  return value;
}

int32_t RvSQLRuleSupport::Number(const ANTLRTokenPtr& token) const {
  return static_cast<int32_t>(NumberUpTo(kMaxNumber, token));
}

int32_t RvSQLRuleSupport::ScaledNumber(const ANTLRTokenPtr& token) const {
  const char suffix = Text(token).back();
  const int32_t unit = suffix == 'M' ? kKilo * kKilo : suffix == 'K' ? kKilo : 1;
  // Dividing the limit first keeps the product in range: 2097151K gives 2147482624, and 2097152K
  // fails.
  return static_cast<int32_t>(NumberUpTo(kMaxNumber / unit, token)) * unit;
}

uint8_t RvSQLRuleSupport::Digits(const ANTLRTokenPtr& token) const {
  return static_cast<uint8_t>(NumberUpTo(std::numeric_limits<uint8_t>::max(), token));
}

}  // namespace rv
