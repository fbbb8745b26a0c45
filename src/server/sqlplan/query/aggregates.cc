// An aggregate has two parts. A node at the end of a list accumulates each row that reaches it, and
// whoever runs that list for the rows of a path, a group or a selection finishes the result. The
// result's variable is what ties them together.

#include "server/sqlplan/query/aggregates.h"

#include <ranges>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/query/row_state.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/support.h"
#include "sql/common/aggregate.h"
#include "sql/common/arithmetic.h"
#include "sql/common/collections.h"
#include "sql/common/nodes/expression.h"
#include "sql/common/nodes/grouping.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

bool is_count(RvSQLOpcode function) { return function == kCountStar || function == kCountAllStar; }

void sqlp_aggregate_finish(const Accumulator& accumulator, SqlValue& value) {
  if (!accumulator.aggregate) return value.set_null();
  accumulator.aggregate->result(value);
  if (accumulator.list_elements == 0) return;
  sql_average_elements(value, accumulator.list_elements, accumulator.list_element_type);
}

// While it lives, rows are gathered for a variable, and steps give all their successors at once.
class Gathering {
 public:
  Gathering(SQLP_FRAME& frame, Var result)
      : frame_(frame),
        accumulator_(frame.accumulators[result] = {}),
        open_(frame.open_aggregate, result),
        outside_rows_(frame.row, nullptr),
        counter_(frame.counter, 0) {}

  // Runs the list for each object, until a jump.
  template <class Objects>
  void add_each(Reg target, Objects&& objects, const SqlpNode& list) {
    Binding binding(frame_, target);
    for (const oid_t object : objects) {
      binding.bind(object);
      frame_.execute_list(list);
      if (frame_.leaves_loop()) return;
    }
  }

  void finish(RvSQLOpcode function, SqlValue& value) const {
    sqlp_group_finish(function, accumulator_, frame_.counter, value);
  }

 private:
  SQLP_FRAME& frame_;
  const Accumulator& accumulator_;
  const ScopedValue<std::optional<Var>> open_;
  const ScopedValue<RowState*> outside_rows_;
  const ScopedValue<int64_t> counter_;
};

// Over the objects that a statement has selected.
void aggregate_selection(SQLP_FRAME& frame, const SqlValue objects, Reg target,
                         const SqlpNode& list, RvSQLOpcode function, Var result, SqlValue& value) {
  if (is_count(function) && frame.class_count) return value.set_integer(*frame.class_count);
  Gathering gathering(frame, result);
  gathering.add_each(target, sqlp_ids_of(objects) | std::views::reverse, list);
  gathering.finish(function, value);
}

class Accumulate final : public SqlpValueNode {
 public:
  Accumulate(const BuiltinNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result),
        argument_(in.variable(in.read<uint16_t>())),
        last_row_(in.optional_flag(node.group_variable)) {
    in.require(node.parameter_slots != 0);
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    Accumulator& accumulator = frame.accumulators[result_];
    if (!accumulator.aggregate) accumulator.aggregate.emplace(opcode);
    accumulator.aggregate->add(frame[argument_]);
    if (last_row_ && frame[*last_row_] != 1) return;
    if (frame.open_aggregate != result_) {
      // Nobody else will finish it.
      sqlp_aggregate_finish(accumulator, frame[result_]);
      if (last_row_) accumulator = {};
    }
    publish(frame, then);
  }

  void reset(SQLP_FRAME& frame) const override {
    if (frame.open_aggregate != result_) frame.accumulators[result_] = {};
  }

  std::optional<Var> accumulates() const override { return result_; }

  // Whether it only adds `argument` into `result`, whatever the row.
  bool adds(Var argument, Var result) const {
    return argument_ == argument && result_ == result && !last_row_ && !is_projection;
  }

 private:
  const Var argument_;
  const std::optional<InstructionFlag> last_row_;
};

class CountRow final : public SqlpNode {
 public:
  CountRow(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    ++frame.counter;
    frame.reached_end = true;
  }
};

// Null, or the end of a list, or a node that delivers a column's value.
bool is_end_or_projection(const SqlpNode* node) {
  return !node || !node->next || node->is_projection;
}

// The list that lies in a node, behind its layout.
const SqlpNode* embedded_list(NodeDecoder& in) {
  return in.position() == in.head().next ? nullptr : &in.list(in.position());
}

class PathAggregate final : public SqlpValueNode {
 public:
  PathAggregate(const PsAggrNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result),
        register_(in.reg(node.predicate)),
        function_(RvSQLOpcode{node.aggregate}),
        list_(embedded_list(in)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // The statement's own aggregate goes over the paths of all its objects together.
    if (frame.open_aggregate == result_) {
      run_list(frame);
      return;
    }
    bool has_rows = false;
    {
      const Gathering gathering(frame, result_);
      has_rows = run_list(frame);
      gathering.finish(function_, frame[result_]);
    }
    // A count of no successors is 0, so its row is kept; the other functions of nothing are NULL.
    if (has_rows || !frame.row || is_count(function_)) publish(frame, then);
  }

  std::optional<Var> accumulates() const override { return result_; }

 private:
  bool run_list(SQLP_FRAME& frame) const {
    // The list ends in a PUSHED, which does not mean that the object is in the result.
    const ScopedValue row_flag(frame[register_].pushed, false);
    sqlp_reset(frame, list_);
    return list_ && frame.execute_list(*list_);
  }

  const Reg register_;
  const RvSQLOpcode function_;
  const SqlpNode* const list_;
};

// A statement of its own: the rest of its list is what runs for each object.
class SelectionAggregate final : public SqlpNode {
 public:
  SelectionAggregate(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in),
        register_(in.reg(node.a)),
        source_(in.variable(node.b)),
        function_(static_cast<RvSQLOpcode>(node.c)),
        result_(in.variable(node.d)) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    sql_selection_normalise(frame[source_]);
    aggregate_selection(frame, frame[source_], register_, *next, function_, result_,
                        frame[result_]);
    frame.class_count.reset();
  }

 private:
  const Reg register_;
  const Var source_;
  const RvSQLOpcode function_;
  const Var result_;
};

}  // namespace

void sqlp_group_finish(RvSQLOpcode function, const Accumulator& accumulator, int64_t counter,
                       SqlValue& value) {
  if (is_count(function)) return value.set_integer(counter);
  sqlp_aggregate_finish(accumulator, value);
}

SqlpGroupAggregate::SqlpGroupAggregate(const GroupNode& node, NodeDecoder& in)
    : SqlpValueNode(in, node.result),
      register_(in.reg(node.variable)),
      group_(in.variable(node.selection)),
      function_(RvSQLOpcode{node.aggregate_or_collect}),
      list_(opcode == kGroup ? embedded_list(in) : nullptr),
      is_known_(in.state<bool>()),
      fold_(in.state<SqlpGroupFold>()) {
  in.require(list_ || opcode == kGroupCount);
}

void SqlpGroupAggregate::run(SQLP_FRAME& frame, const Continuation* then) const {
  // A group that gives several rows is gone through for the first.
  const bool was_known = std::exchange(frame.state(is_known_), true);
  if (!was_known || !frame.row || !frame.row->is_repeat) compute(frame);
  publish(frame, then);
}

void SqlpGroupAggregate::reset(SQLP_FRAME& frame) const { frame.state(is_known_) = false; }

bool SqlpGroupAggregate::folds() const {
  if (opcode != kGroup || is_end_or_projection(list_)) return false;
  const std::optional<Var> value = sqlp_attribute_read_of(*list_, register_);
  const SqlpNode* const use = list_->next;
  if (!value || is_end_or_projection(use) || use->next->next) return false;
  if (is_count(function_)) return use->opcode == kCountStar;
  const auto* accumulate = dynamic_cast<const Accumulate*>(use);
  return accumulate && accumulate->opcode == function_ && accumulate->adds(*value, result_);
}

void SqlpGroupAggregate::fold(SQLP_FRAME& frame, oid_t object, Var read, SqlpFoldedResult& group,
                              const ErrorPosition& outer) const {
  if (group.failed) return;
  try {
    sqlp_attribute_read(*list_, frame, object);
    if (is_count(function_)) {
      ++group.counter;
      return;
    }
    // As Accumulate does, under its opcode.
    frame.run.error.opcode = function_;
    Accumulator& accumulator = group.accumulator;
    if (!accumulator.aggregate) accumulator.aggregate.emplace(function_);
    accumulator.aggregate->add(frame[read]);
    frame.run.error.opcode = outer.opcode;
  } catch (const sts_error& failure) {
    if (!sqlp_is_sql_error(failure.status())) throw;
    group.failed = true;
    frame.run.error = outer;
  }
}

void SqlpGroupAggregate::compute(SQLP_FRAME& frame) const {
  const SqlValue group = frame[group_];
  const Ids objects = sqlp_ids_of(group);
  if (!list_) return frame[result_].set_integer(std::ssize(objects));
  if (const SqlpFoldedResult* folded = frame.state(fold_).take(objects, frame.run.changes)) {
    return sqlp_group_finish(function_, folded->accumulator, folded->counter, frame[result_]);
  }
  Gathering gathering(frame, result_);
  sqlp_reset(frame, list_);
  gathering.add_each(register_, objects, *list_);
  gathering.finish(function_, frame[result_]);
}

void sqlp_aggregate_result(SQLP_FRAME& frame, SqlValue& value) {
  const RvSQLOpcode function = frame.plan.header.kind;
  const SqlpNode* const list = frame.plan.post_list;
  sqlp_result_normalise(frame);
  if (!list) {
    if (!is_count(function)) return value.set_null();
    return value.set_integer(frame.class_count.value_or(frame.counter + frame.result.count()));
  }
  Var result = Var::kResult;
  for (const SqlpNode* node = list; node; node = node->next) {
    result = node->accumulates().value_or(result);
  }
  frame.run.error.opcode = function;
  aggregate_selection(frame, frame.result, Reg::kFirst, *list, function,
                      is_count(function) ? Var::kResult : result, value);
}

void sqlp_add_aggregate_handlers(SqlpHandlerTable& table) {
  table.add_range<Accumulate, BuiltinNode>(kMin, kAvg);
  table.add<CountRow>({kCountStar});
  table.add<PathAggregate, PsAggrNode>({kPsAggr});
  table.add<SqlpGroupAggregate, GroupNode>({kGroup, kGroupCount});
  table.add<SelectionAggregate, SharedNode>({kAggregate});
}

}  // namespace rv
