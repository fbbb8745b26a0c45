// Blocks with their handlers, loops, and the statements that transfer control.

#include <algorithm>
#include <utility>
#include <vector>

#include "server/runtime/status_map.h"
#include "server/sqlplan/frame.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/psm/failures.h"
#include "server/store/objects/support.h"
#include "sql/common/nodes/psm.h"

namespace rv {

bool sqlp_can_be_handled(sts_status status) {
  return sqlp_is_sql_error(status) || status == sts::rvs::SQLUSREXCEPTION ||
         status == sts::rvs::SQLEXCEPTION;
}

namespace {

using enum RvSQLOpcode;

struct Statement {
  const SqlpNode* list;
  uint16_t line;
};

struct Handler {
  uint32_t condition;
  bool continues;
  const SqlpNode* body;
};

struct BlockParts {
  BlockParts(const BlockNode& node, NodeDecoder& in) {
    in.require(node.handler_count <= BlockNode::kMaxHandlers);
    const uint32_t arrays = in.position();
    const auto move_to = [&](uint32_t offset) {
      in.require(offset >= in.position() - arrays);
      in.skip(offset - (in.position() - arrays));
    };
    const auto bodies = in.read_array(node.handler_count);
    move_to(node.lines_at);
    const auto lines = in.read_array<uint16_t>(node.statement_count);
    move_to(node.statements_at);
    const auto lists = in.read_array(node.statement_count);

    for (size_t i = 0; i < bodies.size(); ++i) {
      handlers.push_back({node.handler_conditions[i],
                          node.handler_kinds[i] == RvSQLHandlerKind::kContinue,
                          &in.list(bodies[i])});
    }
    for (size_t i = 0; i < lists.size(); ++i) statements.push_back({&in.list(lists[i]), lines[i]});
  }

  std::vector<Handler> handlers;
  std::vector<Statement> statements;
};

// The innermost statement of a failure is the one to blame, and in each method further out the
// innermost statement around the call.
void note_line(SQLP_FRAME& frame, uint16_t line) {
  ErrorPosition& position = frame.run.error;
  if (position.line == 0) position.line = line;
  if (!std::exchange(frame.method_failed, false)) return;
  const auto free = std::ranges::find(position.lines, 0);
  if (free != std::end(position.lines)) *free = line;
}

// Leaves the run as if nothing had failed.
Failure take_failure(SQLP_FRAME& frame, sts_status status) {
  SqlpRun& run = frame.run;
  frame.condition_met = false;
  return {status, std::exchange(frame.signalled, 0), std::exchange(run.error, {}),
          std::exchange(run.user_exception, {}), std::exchange(run.user_exception_text, {})};
}

class Block final : public SqlpNode {
 public:
  Block(const BlockNode& node, NodeDecoder& in) : SqlpNode(in), parts_(node, in) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    for (const Statement& statement : parts_.statements) {
      frame.table.reset();
      const bool goes_on = run_statement(frame, statement);
      if (frame.leaves_loop()) return;
      if (!goes_on) break;
    }
    pass_on(frame, then);
  }

 private:
  // False when an EXIT handler has run.
  bool run_statement(SQLP_FRAME& frame, const Statement& statement) const {
    try {
      frame.execute_list(*statement.list);
      return true;
    } catch (const sts_error& error) {
      note_line(frame, statement.line);
      const sts_status status = rvs_map_rur_status(error.status());
      const Handler* const handler = find_handler(status, frame.signalled);
      if (!handler) throw;
      run_handler(frame, *handler, status, statement.line);
      return handler->continues;
    }
  }

  const Handler* find_handler(sts_status status, uint32_t signalled) const {
    if (!sqlp_can_be_handled(status)) return nullptr;
    const Handler* general = nullptr;
    for (const Handler& handler : parts_.handlers) {
      const bool is_declared = handler.condition < kConditionNumberLimit;
      if (is_declared ? status == sts::rvs::SQLUSREXCEPTION && signalled != 0 &&
                            handler.condition == signalled
                      : handler.condition == status) {
        return &handler;
      }
      // RVEXCEPTION stands for the SQL and data errors; a signalled condition is the user's own.
      if (handler.condition == sts::rvs::SQLEXCEPTION && status != sts::rvs::SQLUSREXCEPTION) {
        general = &handler;
      }
    }
    return general;
  }

  [[gnu::noinline]] static void run_handler(SQLP_FRAME& frame, const Handler& handler,
                                            sts_status status, uint16_t line) {
    const Failure failure = take_failure(frame, status);
    const ScopedValue<const Failure*> handled(frame.handled, &failure);
    try {
      frame.execute_list(*handler.body);
    } catch (const sts_error&) {
      note_line(frame, line);
      throw;
    }
  }

  const BlockParts parts_;
};

class IfTrue final : public SqlpNode {
 public:
  IfTrue(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override { frame.condition_met = true; }
};

// The statement before it has tested the condition.
class If final : public SqlpNode {
 public:
  If(const BlockNode& node, NodeDecoder& in)
      : SqlpNode(in), branches_(BlockParts(node, in).statements) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    const size_t taken = std::exchange(frame.condition_met, false) ? 0 : 1;
    if (taken < branches_.size()) frame.execute_list(*branches_[taken].list);
  }

 private:
  const std::vector<Statement> branches_;
};

class Loop final : public SqlpNode {
 public:
  Loop(const LoopNode& node, NodeDecoder& in)
      : SqlpNode(in),
        condition_(in.optional_list(node.condition_list)),
        body_(in.list(node.body_list)),
        label_(node.label) {
    in.require(condition_ || opcode == kLoop);
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    while (opcode != kWhile || holds(frame)) {
      frame.execute_list(body_);
      const bool iterates = frame.jump.iterate != 0;
      if (frame.leaves_loop(label_)) break;
      if (opcode == kRepeat && !iterates && holds(frame)) break;
    }
    // Even after a LEAVE: the node that ends it follows the loop.
    pass_on(frame, then);
  }

 private:
  bool holds(SQLP_FRAME& frame) const {
    frame.condition_met = false;
    frame.execute_list(*condition_);
    return std::exchange(frame.condition_met, false);
  }

  const SqlpNode* const condition_;
  const SqlpNode& body_;
  const LoopLabel label_;
};

class Jump final : public SqlpNode {
 public:
  Jump(const SharedNode& node, NodeDecoder& in) : SqlpNode(in), label_(node.c) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    (opcode == kLeave ? frame.jump.leave : frame.jump.iterate) = label_;
  }

 private:
  const LoopLabel label_;
};

class LeaveOff final : public SqlpNode {
 public:
  LeaveOff(const SharedNode& node, NodeDecoder& in) : SqlpNode(in), label_(node.c) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    pass_on(frame, then);
    if (frame.jump.leave == label_) frame.jump.leave = 0;
  }

 private:
  const LoopLabel label_;
};

class Return final : public SqlpNode {
 public:
  Return(const SharedNode& node, NodeDecoder& in) : SqlpNode(in), is_bare_(node.c == 1) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    if (is_bare_) frame[Var::kResult].set_null();
    frame.jump.returning = true;
  }

 private:
  const bool is_bare_;
};

class Signal final : public SqlpNode {
 public:
  Signal(const SignalNode& node, NodeDecoder& in)
      : SqlpNode(in), condition_(node.condition), message_(in.nonzero_variable(node.message)) {
    in.require(is_declared() || sqlp_can_be_handled(condition_));
    record_.code = static_cast<uint32_t>(node.user_code);
    std::copy(node.name.begin(), node.name.end() - 1, record_.name);
  }

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    const bool has_text = message_ && frame[*message_].is_string();
    frame.run.user_exception = record_;
    frame.run.user_exception_text = has_text ? frame[*message_].text() : std::string_view();
    frame.signalled = is_declared() ? condition_ : 0;
    sts_raise(is_declared() ? sts::rvs::SQLUSREXCEPTION : condition_);
  }

 private:
  bool is_declared() const { return condition_ < kConditionNumberLimit; }

  const uint32_t condition_;
  const std::optional<Var> message_;
  UserExceptionRecord record_;
};

class Resignal final : public SqlpNode {
 public:
  Resignal(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  // What failed stays the same; where it failed is now here.
  void run(SQLP_FRAME& frame, const Continuation*) const override {
    if (!frame.handled) sts_raise(sts::rvs::SQLRUNTIMEERR);
    const Failure& failure = *frame.handled;
    SqlpRun& run = frame.run;
    run.error = {.object = failure.position.object,
                 .property = failure.position.property,
                 .second_object = failure.position.second_object,
                 .count = failure.position.count,
                 .opcode = kResignal};
    run.user_exception = failure.user_exception;
    run.user_exception_text = failure.user_exception_text;
    frame.signalled = failure.condition;
    sts_raise(failure.status);
  }
};

}  // namespace

void sqlp_add_block_handlers(SqlpHandlerTable& table) {
  table.add<Block, BlockNode>({kStatements});
  table.add<IfTrue>({kIfTrue});
  table.add<If, BlockNode>({kIf});
  table.add<Loop, LoopNode>({kWhile, kLoop, kRepeat});
  table.add<Jump, SharedNode>({kLeave, kIterate});
  table.add<LeaveOff, SharedNode>({kLeaveOff});
  table.add<Return, SharedNode>({kReturn});
  table.add<Signal, SignalNode>({kSignal});
  table.add<Resignal>({kResignal});
}

}  // namespace rv
