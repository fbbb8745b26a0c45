// The record in which the compilation of one statement lives. See README.md in the folder above.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/api/sql/statement_errors.h"
#include "ravonel/types.h"
#include "sql/compiler/core/arena.h"
#include "sql/compiler/core/expression_state.h"
#include "sql/compiler/core/generation_state.h"
#include "sql/compiler/core/psm_records.h"
#include "sql/compiler/core/query_block.h"

namespace rv {

class RvStatement;
class RvUserAppli;
struct RvSQLDDLDescription;

enum class RvSQLStatementKind : uint32_t {
  kNone = 0,
  kBlock = 1,
  kAssignment = 2,
  kPrint = 3,
  kPrintLine = 4,
  kPrintVariable = 5,
  kEnableOutput = 6,
  kDisableOutput = 7,
  kFor = 8,
  kIf = 9,
  kReturn = 11,
  kLeave = 12,
  kSignal = 13,
  kResignal = 14,
  kWhile = 15,
  kLoop = 16,
  kRepeat = 17,
  kSelect = 18,
  kCommit = 21,
  kRollback = 22,
  kDelete = 23,
  kInsert = 24,
  kUpdate = 25,
  kCreate = 26,
  kCall = 27,
  kIterate = 28,
  kListAdd = 31,
  kListAddAll = 32,
  kListInsert = 33,
  kListRemove = 34,
  kSetTransaction = 36,
  kSetOption = 37,
  kDropSelection = 38,
  kAlterAdd = 39,
  kAlterDrop = 40,
  kAlterModify = 41,
  kAlterRename = 42,
  kDrop = 43,
  kEvent = 44,
  kCompile = 45,
  kExpression = 46,
};

struct RvSQLModes {
  bool parse_only = false;  // no executor runs, and without `checks` the schema is not read
  bool checks = false;
  bool parameter_info = false;  // the parse stops behind the parameters of a method
  bool prototype = false;       // the parse stops behind the header of a method
  // A join along relationships to many with inverses ranges over its last source, from which the
  // others are reached by those inverses.
  bool joins_from_last = false;
};

// What the contexts of one statement share.
struct RvSQLCompilation {
  RvStatement& statement;
  RvSQLModes modes;
  uint32_t explain_level = 0;
  std::string_view text = {};  // as the caller wrote it

  uint32_t source_counter = 0;      // the object variables given out
  uint32_t navigation_counter = 0;  // the path steps compiled
  uint32_t operation_counter = 0;   // see RvSQLCompCtx::CountOperation
  // A join that could range over its last source instead was compiled as written.
  bool has_join_from_last = false;
  bool parsed = false;  // the whole statement was, if with methods unresolved
  // The statement's plan made the transaction one that changes instances (data-definition mode).
  bool claimed_server_changes = false;
  bool calls_methods = false;  // from a query, outside a block

  // While a plan is generated: its values, and those of them that have been assigned so far.
  RvSQLValueChain* values = nullptr;
  std::vector<uint32_t> assigned_values = {};

  RvSQLPsmRoutine routine = {};
  RvSQLArena arena = {};
};

struct RvSQLPendingFromItem {
  bool is_first = true;
  bool only = false;
  RvSQLFromSource* last = nullptr;  // which an alias or a version applies to
};

struct RvSQLCompCtx {
  // Does the work of a statement after its parse.
  using Executor = std::function<sts_status(RvSQLCompCtx&, RvStatement&)>;

  // The outermost context, which owns everything that the compilation makes.
  explicit RvSQLCompCtx(RvStatement& statement, RvSQLModes modes = {});
  // A nested one: a statement of a block, or the argument of a method. Use NewNested.
  explicit RvSQLCompCtx(RvSQLCompCtx* parent);
  RvSQLCompCtx(const RvSQLCompCtx&) = delete;
  RvSQLCompCtx& operator=(const RvSQLCompCtx&) = delete;
  ~RvSQLCompCtx();

  RvSQLCompilation& shared() const { return shared_; }
  RvUserAppli& app() const;
  RvContext api_context() const;
  RvStatement& statement() const { return shared_.statement; }
  RvSQLValueChain& values() const { return *shared_.values; }
  RvSQLModes& modes() const { return shared_.modes; }
  // Whether only the syntax is checked. Most actions then do nothing.
  bool syntax_only() const { return modes().parse_only && !modes().checks; }

  // A record that lasts as long as the outermost context.
  template <class T, class... Args>
  T& New(Args&&... args) {
    return shared_.arena.New<T>(std::forward<Args>(args)...);
  }

  // -- Nesting

  RvSQLCompCtx& NewNested() { return New<RvSQLCompCtx>(this); }
  RvSQLCompCtx* parent() const { return parent_; }
  RvSQLCompCtx& root();

  // Each of these three looks at this context and then outwards.
  RvSQLQueryBlock* nearest_block() const;
  bool in_psm() const;
  bool in_psm_query() const;

  // -- Failures. The action that meets one reports it here, with `line`, and returns its status;
  // every caller hands that on with RV_TRY. The first failure ends the statement.

  template <class... Args>
  [[nodiscard]] sts_status Fail(sts_status status, const Args&... args) const {
    return RvSQLReportError(status, line, statement(), args...);
  }
  // For the status of a client call, which has recorded its own message. A success passes.
  [[nodiscard]] sts_status Check(sts_status status) const {
    return failed(status) ? RvSQLSetStmtError(status, line, statement()) : status;
  }

  // For each operator, predicate and set operation. STMT_TOO_COMPLEX beyond a number that no plan
  // could hold, which also bounds the depth of every tree, so that walks may recurse.
  sts_status CountOperation();

  // -- Execution

  void SetExecutor(RvSQLStatementKind statement_kind, Executor executor) {
    kind = statement_kind;
    executor_ = std::move(executor);
  }
  // Runs the executor, once; INVALID_REQUEST when there is none.
  sts_status RunExecutor();

  // -- The state of the actions

  RvSQLStatementKind kind = RvSQLStatementKind::kNone;
  uint32_t line = 0;  // of the statement's text; 0 until an action sets it

  RvSQLExpressionState expression;
  RvSQLPendingFromItem from;
  RvSQLQueryBlock* block = nullptr;  // null until a query, or a PSM condition, begins
  RvSQLPsmState psm;
  RvSQLGenerationState generation;
  RvSQLDDLDescription* ddl = nullptr;

 private:
  std::unique_ptr<RvSQLCompilation> owned_;  // null in a nested context
  RvSQLCompilation& shared_;
  RvSQLCompCtx* parent_ = nullptr;
  Executor executor_;
};

// Adds a part to a dotted name.
void RvSQLAppendName(std::string& dotted, std::string_view name);

}  // namespace rv
