#include "sql/compiler/driver.h"

#include <limits>
#include <new>

#include "sql/compiler/grammar/rule_support.h"
// After the token types, which it does not include itself.
#include "SQLParser.h"

namespace rv {
namespace {

// Positions are 32-bit, and the scanner appends a few characters.
constexpr size_t kMaxTextLength = std::numeric_limits<int32_t>::max() / 2;

struct SyntaxError {};

// The generated parser without its error recovery: the first error ends the parse, silently.
class RvSQLParser final : public SQLParser {
 public:
  RvSQLParser(RvSQLCompCtx& context, const RvSQLTokenStream& tokens, ANTLRTokenBuffer& buffer)
      : SQLParser(&buffer) {
    Attach(context, tokens);
    init();
  }

  sts_status Parse(RvErrorRecord* errors, RvSQLParseResult& result) {
    sts_status status = sts::SUCCESS;
    try {
      sqlStatement();
    } catch (const SyntaxError&) {
      status = RvMakeError(errors, sts::SYNTAX_ERROR);
      result.error_line = tokens().current().line;
      result.error_column = tokens().current().column;
    } catch (const RvSQLActionFailure& failure) {
      status = failure.status;
      LocateActionFailure(result);
    }
    result.end_column = last_matched().end_column;
    return status;
  }

 private:
  // The action behind a token runs when that is matched and not yet consumed.
  const RvSQLToken& last_matched() const {
    return dirty != 0 ? tokens().current() : tokens().previous();
  }

  void LocateActionFailure(RvSQLParseResult& result) const {
    const RvSQLToken& token = last_matched();
    const int32_t named_line = ctx().line;
    const bool elsewhere = named_line != 0 && named_line != token.line;
    result.error_line = elsewhere ? named_line : token.line;
    result.error_column = elsewhere ? 0 : token.column;
  }

  // No alternative fits. The default copies the token into a buffer of fixed size.
  void FAIL(int, ...) override { throw SyntaxError(); }
  // A token does not match.
  void syn(ANTLRAbstractToken*, ANTLRChar*, SetWordType*, ANTLRTokenType, int) override {
    throw SyntaxError();
  }
  // The token buffer is out of memory. The default calls exit.
  void panic(const char*) override { throw std::bad_alloc(); }
};

}  // namespace

sts_status RvSQLParseStatement(RvSQLCompCtx& context, std::string_view text, RvErrorRecord* errors,
                               RvSQLParseResult& result) {
  if (text.size() > kMaxTextLength) return context.Fail(sts::STMT_TOO_COMPLEX, "too long");
  RvSQLTokenStream tokens(text);
  ANTLRTokenBuffer buffer(&tokens);
  return RvSQLParser(context, tokens, buffer).Parse(errors, result);
}

}  // namespace rv
