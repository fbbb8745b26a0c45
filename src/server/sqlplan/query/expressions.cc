// Constants, operators and built-in functions.

#include <array>
#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/query/row_state.h"
#include "sql/common/aggregate.h"
#include "sql/common/arithmetic.h"
#include "sql/common/convert.h"
#include "sql/common/functions.h"
#include "sql/common/nodes/expression.h"
#include "sql/common/nodes/psm.h"

namespace rv {

// Computes values into variables of the frame and deals out lists one element to a row. A value
// node fills result_ and then publishes it. For a projected list, a Delivery in the frame's state
// holds the position reached, and Calculation and most functions skip their work while it is above
// 0. Resetting a node puts that position back to the start, so the next run computes afresh.
SqlpValueNode::SqlpValueNode(NodeDecoder& in, uint32_t result, uint32_t dependent_count)
    : SqlpNode(in),
      result_(in.variable(result)),
      dependents_(in, dependent_count),
      delivery_(in.state<Delivery>()) {}

void SqlpValueNode::reset(SQLP_FRAME& frame) const {
  if (!is_projection) return;
  Delivery& delivery = frame.state(delivery_);
  delivery.delivered = 0;
  delivery.row = 0;
}

bool SqlpValueNode::is_delivering(SQLP_FRAME& frame) const {
  // Callers then leave result_ as it is, because the remaining elements are still taken from it.
  return is_projection && frame.row && frame.state(delivery_).delivered > 0;
}

void SqlpValueNode::remember(SQLP_FRAME& frame) const {
  const SqlValue& value = frame[result_];
  frame.remembered = &value;
  if (!frame.row || !value.is_list()) return;

  Delivery& delivery = frame.state(delivery_);
  frame.remembered = &delivery.element;
  // A second call in the same row keeps the element, so a node reached twice, as through two
  // alternatives of an OR, uses up only one.
  if (std::exchange(delivery.row, frame.row_serial) == frame.row_serial) return;
  if (delivery.delivered >= value.count()) {
    // An empty list is a value, which the row holds whole; only a list that is not there is NULL.
    if (value.count() == 0 && !value.marks().null) {
      delivery.element = value;
      return;
    }
    delivery.element.set_null();
    // A count of 0 can only mean an absent list here, which keeps the null mark. A list that has
    // run out gives NULL with the mark off.
    delivery.element.marks().null = value.count() == 0;
    return;
  }
  // For the list (a, b), the first row gets a and holds the dependents, the second gets b and does
  // not, and a third, if there is one, gets NULL.
  value.element(delivery.delivered++, delivery.element);
  frame.row->advanced = frame.row->more_elements = true;
  if (delivery.delivered < value.count()) dependents_.hold(frame);
}

namespace {

using enum RvSQLOpcode;

// The value is in the plan, or is a variable of the procedure. It stays computed.
class BindValue final : public SqlpValueNode {
 public:
  BindValue(const BindNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.variable, node.dependent_count) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    frame.variable(result_).computed = true;
    publish(frame, then);
  }
};

class BindRowValue final : public SqlpValueNode {
 public:
  BindRowValue(const BindNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.variable, node.dependent_count), column_(node.column) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // With three row values, column 3 reads index 2, while columns 0 and 4 give an empty SqlValue
    // instead of reading outside the array.
    const bool exists = column_ >= 1 && column_ <= frame.row_values.size();
    frame[result_] = exists ? frame.row_values[column_ - 1] : SqlValue();
    publish(frame, then);
  }

 private:
  const uint32_t column_;  // from 1
};

class Calculation final : public SqlpValueNode {
 public:
  Calculation(const EvalNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result),
        operator_(node.op),
        left_(in.variable(node.left)),
        right_(in.variable(node.right)) {
    in.require(operator_ <= SqlOperator::kShiftRight);
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // As the right operand of an addition, kResult marks that there is none, so the left one is
    // copied without arithmetic.
    if (operator_ == SqlOperator::kAdd && right_ == Var::kResult) {  // unary plus
      frame[result_] = frame[left_];
    } else if (!is_delivering(frame)) {
      sql_calculate(operator_, frame[left_], frame[right_], frame[result_]);
    }
    publish(frame, then);
  }

 private:
  const SqlOperator operator_;
  const Var left_;
  const Var right_;
};

class Builtin final : public SqlpValueNode {
 public:
  Builtin(const BuiltinNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result),
        field_(ExtractField{node.field_or_precision}),
        target_{TypeCode{node.target_type}, node.field_or_precision, node.scale, node.encoding},
        max_length_(opcode == kCast
                        ? sql_cast_max_length(target_.type, node.field_or_precision, node.scale)
                        : 0) {
    // The bound protects call(), which gathers the arguments in an array of this fixed size.
    in.require(node.parameter_slots <= kMaxFunctionArguments);
    for (const uint16_t number : in.read_array<uint16_t>(node.parameter_slots)) {
      // An argument missing in the middle keeps its place as an empty entry, and those missing at
      // the end are dropped: (x, none, y, none) becomes (x, none, y).
      arguments_.push_back(in.optional_variable(number));
    }
    while (!arguments_.empty() && !arguments_.back()) arguments_.pop_back();
    if (opcode == kRef || opcode == kObjectCast || is_list_aggregate()) {
      // For these opcodes the first argument is dereferenced without a further test when the node
      // runs.
      in.require(!arguments_.empty() && arguments_[0]);
    }
    // The classes lie behind the argument numbers in the node, so they have to be read after them.
    if (opcode == kObjectCast) classes_ = in.read_array(node.class_count);
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // This and the object cast give one OID or NULL and no list, so they need not ask whether a
    // delivery is under way.
    if (opcode == kRef) {
      reference(frame, frame[*arguments_[0]]);
    } else if (opcode == kObjectCast) {
      sqlp_object_cast(frame, frame[*arguments_[0]]);
    } else if (!is_delivering(frame)) {
      call(frame);
    }
    publish(frame, then);
  }

 private:
  bool is_list_aggregate() const { return opcode >= kListMin && opcode <= kListAvg; }

  void call(SQLP_FRAME& frame) const {
    std::array<const SqlValue*, kMaxFunctionArguments> values;
    const size_t count = arguments_.size();
    // A missing argument becomes a null pointer, which is not the same as a pointer to a NULL
    // value.
    for (size_t i = 0; i < count; ++i) values[i] = arguments_[i] ? &frame[*arguments_[i]] : nullptr;
    // The average over the lists of several objects is the sum of their sums over this count.
    if (is_list_aggregate() && count > 1 && arguments_[1]) {
      // The second argument names the variable of the enclosing aggregate. For the lists (1, 2)
      // and (6), the sums 3 and 6 over 3 elements average 3, where the mean of the two averages
      // would be 3.75.
      Accumulator& accumulator = frame.accumulators[*arguments_[1]];
      sql_note_summed_elements(*values[0], accumulator.list_elements,
                               accumulator.list_element_type);
    }
    // Only the first count pointers have been set, so the span must not reach the rest of the
    // array.
    sql_call_function({opcode, std::span(values).first(count), field_, target_}, frame[result_]);
    // A text that reaches a VARCHAR(n) variable is refused as the attribute would refuse it. The
    // client reads the length and the limit from the failure record.
    if (const std::optional<size_t> length = sql_excess_length(frame[result_], max_length_)) {
      // The record is filled before the raise, which does not return; second_object carries the
      // limit here and not an object.
      frame.run.error.count = static_cast<uint32_t>(*length);
      frame.run.error.second_object = max_length_;
      frame.run.error.opcode = kCast;
      sts_raise(sts::rvs::INVALATTSIZE);
    }
  }

  void reference(SQLP_FRAME& frame, const SqlValue& text) const {
    if (text.is_null()) return frame[result_].set_null();
    // A text that does not parse becomes object 0 and meets the same existence test as a parsed
    // one.
    const oid_t object = text.is(TypeCode::kOid) ? text.oid() : sql_parse_oid(text).value_or(0);
    if (!sqlp_object_exists(frame.run, object)) {
      frame.run.error.object = object;
      sts_raise(sts::rvs::OBJNOTFOUND);
    }
    frame[result_].set_oid(object);
  }

  void sqlp_object_cast(SQLP_FRAME& frame, const SqlValue& value) const {
    if (!value.is(TypeCode::kOid)) sts_raise(sts::rvs::INVOBJID);
    const oid_t object = value.oid();
    // An OID outside the listed classes gives NULL, whereas a value that is no OID has already
    // raised an error.
    if (!sqlp_object_class_in(frame.run, object, classes_)) return frame[result_].set_null();
    frame[result_].set_oid(object);
  }

  const ExtractField field_;
  const CastTarget target_;
  const uint32_t max_length_;
  std::vector<std::optional<Var>> arguments_;
  std::vector<oid_t> classes_;
};

class ObjectLookup final : public SqlpNode {
 public:
  ObjectLookup(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in), object_(in.variable(node.b)), classes_(in.read_array(node.c)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // Unlike the object cast, this gives no value: an object outside the classes fails the
    // statement, and one inside lets the row go on.
    if (!sqlp_object_class_in(frame.run, frame[object_].oid(), classes_)) {
      sts_raise(sts::rvs::SQLINVALCLASS);
    }
    pass_on(frame, then);
  }

 private:
  const Var object_;
  const std::vector<oid_t> classes_;
};

}  // namespace

void sqlp_add_expression_handlers(SqlpHandlerTable& table) {
  table.add<BindValue, BindNode>({kBindVal, kPbindVal});
  table.add<BindRowValue, BindNode>({kBindRowVal});
  table.add<Calculation, EvalNode>({kEval});
  table.add_range<Builtin, BuiltinNode>(kListCount, kRound);
  table.add<Builtin, BuiltinNode>({kObjectCast});
  table.add<ObjectLookup, SharedNode>({kObjLookup});
}

}  // namespace rv
