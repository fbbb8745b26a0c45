// What the generated rules are written in terms of.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/api/sql/transactions.h"
#include "ravonel/context.h"
#include "sql/compiler/ddl/actions.h"
#include "sql/compiler/grammar/rule_actions.h"
#include "sql/compiler/grammar/session_statements.h"
#include "sql/compiler/grammar/token_stream.h"
#include "sql/compiler/plan/actions/dml.h"
#include "sql/compiler/plan/actions/joins.h"
#include "sql/compiler/plan/actions/query_statement.h"
#include "sql/compiler/plan/actions/result_clauses.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/semantics/builtin_calls.h"
#include "sql/compiler/semantics/conditions.h"
#include "sql/compiler/semantics/expressions.h"
#include "sql/compiler/semantics/from_sources.h"
#include "sql/compiler/semantics/literals.h"
#include "sql/compiler/semantics/path_operands.h"
#include "sql/compiler/semantics/predicates.h"
#include "sql/compiler/semantics/select_list.h"
#include "sql/compiler/semantics/selections.h"
// After the token types.
#include "AParser.h"
#include "ATokPtr.h"

namespace rv {

// Of a size, a number of elements or the length of a key.
inline constexpr int32_t kNoLimit = -1;
// Of a NUMERIC without parentheses.
inline constexpr uint8_t kDefaultPrecision = 19;
inline constexpr uint8_t kDefaultScale = 2;

// The operand of LIMIT, OFFSET or PARALLEL.
struct RvSQLCount {
  int32_t number = 0;
  std::string_view variable;  // empty for a number
};

// Ends the parse at an action that has failed, and has reported it.
struct RvSQLActionFailure {
  sts_status status;
};

// The base of the generated SQLParser.
class RvSQLRuleSupport : public ANTLRParser {
 public:
  using ANTLRParser::ANTLRParser;

 protected:
  // For each rule that can contain itself. STMT_TOO_COMPLEX long before the stack runs out.
  class Nesting {
   public:
    explicit Nesting(RvSQLRuleSupport& parser);
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    ~Nesting() { --depth_; }

   private:
    uint32_t& depth_;
  };

  void Attach(RvSQLCompCtx& outermost, const RvSQLTokenStream& tokens) {
    ctx_ = &outermost;
    tokens_ = &tokens;
  }

  // The context of the innermost statement or method argument.
  RvSQLCompCtx& ctx() const { return *ctx_; }
  const RvSQLTokenStream& tokens() const { return *tokens_; }

  // -- Actions

  static void CheckStatus(sts_status status) {
    if (failed(status)) throw RvSQLActionFailure{status};
  }

  // Runs an action on the current context. Its failure, if it can fail, ends the parse.
  template <class Action, class... Args>
  void Do(Action action, Args&&... args) {
    if constexpr (std::is_void_v<std::invoke_result_t<Action, RvSQLCompCtx&, Args...>>) {
      action(ctx(), std::forward<Args>(args)...);
    } else {
      CheckStatus(action(ctx(), std::forward<Args>(args)...));
    }
  }

  void PushName(std::string_view name) { Do(RvSQLPushPathName, name, false, false); }
  void BeginNumber(bool negative);

  // -- Nested contexts. The first opens one, and either of the others closes it.

  void PushContext();
  // It becomes the next statement of the enclosing context.
  void PopContext();
  // Its expression becomes the next argument of the call that the enclosing context is reading.
  void AddMethodArgument();

  // -- Tokens

  // Failures name that token's line from now on.
  void SetLine(const ANTLRTokenPtr& token);
  // Lasts as long as the parse.
  static std::string_view Text(const ANTLRTokenPtr& token);
  static bool IsMinus(const ANTLRTokenPtr& sign) { return Text(sign) == "-"; }

  // The value of an integer's digits, whatever letter follows them. These three fail with
  // CONSTANT_TOO_LONG when their result cannot hold it.
  int32_t Number(const ANTLRTokenPtr& token) const;
  // K multiplies it by 1024, and M does that twice.
  int32_t ScaledNumber(const ANTLRTokenPtr& token) const;
  uint8_t Digits(const ANTLRTokenPtr& token) const;

  // Whether the last NUMERIC or DECIMAL read was written without its precision.
  bool numeric_unsized_ = false;

 private:
  int64_t NumberUpTo(int64_t limit, const ANTLRTokenPtr& token) const;

  RvSQLCompCtx* ctx_ = nullptr;
  const RvSQLTokenStream* tokens_ = nullptr;
  uint32_t nesting_ = 0;
};

}  // namespace rv
