// The nodes that steer a row through the lists, and those that set options.

#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/query/row_state.h"
#include "server/sqlplan/task_record.h"
#include "sql/common/nodes/expression.h"
#include "sql/common/nodes/predicates.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

// Passes a row on by nested calls: pass_on runs what follows, and a node that returns without it
// drops the row. A continuation says where to go on when a list ends; without one, the end sets
// frame.reached_end. And puts its second list into a continuation, while Or hands one continuation
// to its alternatives and watches a flag to see whether one let the row through. The option nodes
// copy decoded numbers into the frame or the task's record.
class EndList final : public SqlpNode {
 public:
  EndList(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // The node goes on with the outer continuation, so nested ANDs unwind from the inside. For (a
    // AND b) AND c, the end of a leads to b, and the end of b to c.
    if (then) return frame.execute(then->node, then->outer);
    frame.reached_end = true;
  }
};

class Constant final : public SqlpNode {
 public:
  Constant(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (opcode == RvSQLOpcode::kTrue) pass_on(frame, then);
  }
};

class And final : public SqlpNode {
 public:
  And(const AndNode& node, NodeDecoder& in)
      : SqlpNode(in),
        second_(in.optional_list(node.continuation)),
        owns_second_(node.continuation > in.offset()) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (!second_) return pass_on(frame, then);
    // The continuation lies on this call's stack. That works because pass_on runs what follows
    // before it returns, so a node must not keep the pointer after its run.
    const Continuation afterwards(*second_, then);
    pass_on(frame, &afterwards);
  }

  void reset(SQLP_FRAME& frame) const override {
    // In a node at offset 200, a second list at 320 is its own and is reset here, while one at 80
    // is shared and left alone.
    if (owns_second_) sqlp_reset(frame, second_);
  }

 private:
  const SqlpNode* const second_;
  const bool
      owns_second_;  // otherwise it is what follows an OR, which lies before its alternatives
};

class Or final : public SqlpNode {
 public:
  Or(const OrNode& node, NodeDecoder& in)
      : SqlpNode(in), register_(in.row_flag(node.variable)), in_column_(node.all_alternatives) {
    for (const uint32_t offset : in.read_array(node.count)) {
      alternatives_.push_back(&in.list(offset));
    }
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const FlagWatch passed(in_column_ ? frame.reached_end : frame[register_].pushed);
    // In a row every alternative runs, so that its steps keep up with those of the other columns.
    // An aggregate must see a row only once.
    const bool needs_all = in_column_ && frame.row;
    for (const SqlpNode* alternative : alternatives_) {
      frame.execute(*alternative, then);
      if (frame.leaves_loop()) return;
      // Gathering sets frame.row to null, so an OR inside an aggregate stops at the first
      // alternative that gets through, and the row is added once.
      if (!needs_all && (passed.is_set() || frame.condition_met)) return;
    }
  }

  void reset(SQLP_FRAME& frame) const override {
    for (const SqlpNode* alternative : alternatives_) sqlp_reset(frame, alternative);
  }

 private:
  const Reg register_;
  const bool in_column_;
  std::vector<const SqlpNode*> alternatives_;
};

class Pushed final : public SqlpNode {
 public:
  Pushed(const SharedNode& node, NodeDecoder& in) : SqlpNode(in), register_(in.row_flag(node.a)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // Set before the row goes on, so an OR that watches this register takes the alternative as
    // passed even if a later node drops the row.
    frame[register_].pushed = true;
    pass_on(frame, then);
  }

 private:
  const Reg register_;
};

class PushProjectedValue final : public SqlpNode {
 public:
  PushProjectedValue(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (frame.row) frame.row->column.projected = true;
    pass_on(frame, then);
  }
};

// Begins every query.
class SetLimit final : public SqlpNode {
 public:
  SetLimit(const OptionNode& node, NodeDecoder& in)
      : SqlpNode(in),
        window_{.offset = static_cast<uint32_t>(node.offset),
                .limit = static_cast<uint32_t>(node.value)} {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    frame.window = window_;
    // A class count left by an earlier query would otherwise be returned as the result of this
    // one's COUNT.
    frame.class_count.reset();
    pass_on(frame, then);
  }

 private:
  const Window window_;
};

// For the connection's later statements.
class SetMemoryQuota final : public SqlpNode {
 public:
  SetMemoryQuota(const OptionNode& node, NodeDecoder& in) : SqlpNode(in), megabytes_(node.value) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    SqlpTaskRecord::of(frame.run.task).quota_megabytes = megabytes_;
  }

 private:
  const uint32_t megabytes_;
};

}  // namespace

void sqlp_add_control_handlers(SqlpHandlerTable& table) {
  using enum RvSQLOpcode;
  table.add<EndList>({kEndList});
  table.add<Constant>({kFalse, kTrue});
  table.add<And, AndNode>({kAnd});
  table.add<Or, OrNode>({kOr});
  table.add<Pushed, SharedNode>({kPushed});
  table.add<PushProjectedValue>({kPushProjVal});
  table.add<SetLimit, OptionNode>({kSetLimit});
  table.add<SetMemoryQuota, OptionNode>({kSetMemQuota});
}

}  // namespace rv
