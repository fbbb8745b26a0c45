/*
 * Scans the whole statement at construction, marks the parentheses that enclose a predicate, and
 * then hands the parser pointers into that one unchanging vector.
 */
#include "sql/compiler/grammar/token_stream.h"

namespace rv {
namespace {

// Every predicate has one of these.
bool is_predicate_operator(ANTLRTokenType type) {
  switch (type) {
    case PK_EQ:
    case PK_NOT_EQ:
    case PK_LESS_T:
    case PK_LT_EQ:
    case PK_GREATER_T:
    case PK_GT_EQ:
    case PK_IS:
    case PK_IN:
    case PK_LIKE:
    case PK_BETWEEN:
      return true;
    default:
      return false;
  }
}

void mark_condition_groups(std::vector<RvSQLToken>& tokens) {
  // The open parentheses that are not marked yet. They are the innermost ones.
  std::vector<RvSQLToken*> undecided;
  for (RvSQLToken& token : tokens) {
    if (token.type == PK_O_PAR) {
      undecided.push_back(&token);
    } else if (token.type == PK_C_PAR) {
      // With an empty list the partner is already marked or missing. In ((a + b) > c) the inner
      // parenthesis is popped unmarked before > marks the outer one; in (a + b) > c none is left
      // to mark.
      if (!undecided.empty()) undecided.pop_back();
    } else if (is_predicate_operator(token.type)) {
      for (RvSQLToken* parenthesis : undecided) parenthesis->encloses_predicate = true;
      undecided.clear();
    }
  }
}

}  // namespace

RvSQLTokenStream::RvSQLTokenStream(std::string_view text) : tokens_(RvSQLScan(text)) {
  mark_condition_groups(tokens_);
}

ANTLRAbstractToken* RvSQLTokenStream::getToken() { return &tokens_[clamped(served_++)]; }

bool RvSQLTokenStream::AtPath() const {
  return Peek(1) == PK_NAME &&
         (Peek(2) == PK_DOT || Peek(2) == PK_DCOLON || Peek(2) == PK_O_BRACKET);
}

}  // namespace rv
