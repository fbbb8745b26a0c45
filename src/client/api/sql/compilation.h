// Running the compiler over the text of a statement or of a stored method.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/api/sql/statement.h"
#include "client/objects/session/scoped_value.h"
#include "sql/compiler/core/context.h"
#include "sql/compiler/driver.h"

namespace rv {

// Parses `text`, which outlives the context. A failure is recorded, and marked on the statement
// with its line and column. UNRESOLVED_METHOD leaves the description of the method in the context.
sts_status compile_text(RvSQLCompCtx& ctx, std::string_view text);

// Compiles a stored method's source into `ctx`, made anew on `statement` for each attempt. A join
// that is refused as written is compiled once more from its last source, as a statement is.
sts_status compile_source(std::optional<RvSQLCompCtx>& ctx, RvStatement& statement,
                          std::string_view source);

// Marks `statement` with where the parse on the statement `from` has failed.
void copy_error_position(const RvStatement& from, RvStatement& statement);

// A statement that the library uses for a compilation of its own.
class ScratchStatement {
 public:
  explicit ScratchStatement(RvUserAppli& app)
      : statement_(NewStatement(app, 0, RvStatement::Kind::kStatement)) {}
  ScratchStatement(const ScratchStatement&) = delete;
  ScratchStatement& operator=(const ScratchStatement&) = delete;
  ~ScratchStatement() { statement_.Free(); }

  RvStatement& operator*() const { return statement_; }

 private:
  RvStatement& statement_;
};

// What compiling a stored method again starts from.
struct StoredMethod {
  std::string source;
  oid_t class_id = 0;
  std::optional<std::string> name_space;  // of its class

  // NULLPOINTER for a method without a source.
  sts_status Read(RvContext context, oid_t method);
  // While the result lives, the names in the source mean what they mean to the class.
  ScopedValue<std::optional<std::string>> EnterNamespace(RvUserAppli& app) const;
};

}  // namespace rv
