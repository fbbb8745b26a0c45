// Calls of stored and of built-in methods.

#include <algorithm>
#include <utility>
#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/psm/values.h"
#include "server/sqlplan/query/row_state.h"
#include "server/sqlplan/stored_plans.h"
#include "sql/common/collections.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using Receiver = MethodNode::Receiver;

constexpr uint32_t kMaxCallDepth = 64;

class Call : public SqlpValueNode {
 protected:
  // The result's number lies behind the dependents, which the base reads after it is given that.
  Call(const MethodNode& node, NodeDecoder& in)
      : SqlpValueNode(in, in.peek<uint32_t>(uint64_t{node.dependent_count} * sizeof(uint32_t)),
                      node.dependent_count),
        receiver_kind_(node.receiver_kind),
        register_(receiver_kind_ == Receiver::kRegister ? in.reg(node.receiver) : Reg::kFirst),
        variable_(receiver_kind_ == Receiver::kVariable ? in.variable(node.receiver)
                                                        : Var::kResult) {
    in.require(receiver_kind_ >= Receiver::kSelf && receiver_kind_ <= Receiver::kNone &&
               node.variable_count != 0);
    in.skip(sizeof(uint32_t));
    for (const uint32_t number : in.read_array(node.variable_count - 1)) {
      arguments_.push_back(in.variable(number));
    }
  }

  // 0 for none.
  oid_t receiver(SQLP_FRAME& frame) const {
    if (receiver_kind_ == Receiver::kSelf) return frame.receiver;
    if (receiver_kind_ == Receiver::kVariable) return sqlp_object_in(frame[variable_]);
    const SqlpRegister& source = frame[register_];
    return receiver_kind_ == Receiver::kRegister && source.bound ? source.object : 0;
  }

  const Receiver receiver_kind_;
  const Reg register_;
  const Var variable_;
  std::vector<Var> arguments_;
};

class StoredCall final : public Call {
 public:
  StoredCall(const MethodNode& node, NodeDecoder& in)
      : Call(node, in),
        method_(node.method),
        overrides_(in.read_array<MethodPair>(node.pair_count)) {
    if (node.result_kind == MethodNode::Result::kNull) return;
    const bool is_numeric = node.result_kind == MethodNode::Result::kNumericZero;
    initial_result_.set_integer(0);
    sql_convert_number(initial_result_,
                       is_numeric ? TypeCode::kNumeric : in.initial_value(result_).type());
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (!is_delivering(frame)) call(frame);
    publish(frame, then);
  }

 private:
  [[gnu::noinline]] void call(SQLP_FRAME& frame) const {
    if (frame.call_depth >= kMaxCallDepth) fail(frame, sts::rvs::SQLSTACKOVF);
    const oid_t object = receiver(frame);
    if (object == 0 && receiver_kind_ != Receiver::kNone) fail(frame, sts::rvs::SQLNULLOBJECT);
    const oid_t method = method_ != 0 ? method_ : override_for(frame, object);
    frame.run.attributes.release();
    try {
      frame[result_] = run_body(frame, sqlp_plan_get(frame.run, method), object);
    } catch (const sts_error&) {
      auto& trail = frame.run.error.methods;
      if (const auto free = std::ranges::find(trail, 0); free != std::end(trail)) *free = method;
      frame.method_failed = true;
      throw;
    }
  }

  [[noreturn]] void fail(SQLP_FRAME& frame, sts_status status) const {
    frame.run.error.object = method_ != 0 || overrides_.empty() ? method_ : overrides_[0].method;
    sts_raise(status);
  }

  oid_t override_for(SQLP_FRAME& frame, oid_t object) const {
    const auto found =
        std::ranges::find(overrides_, sqlp_class_of(frame.run, object), &MethodPair::class_id);
    if (found == overrides_.end()) fail(frame, sts::rvs::SQLRUNTIMEERR);
    return found->method;
  }

  SqlValue run_body(SQLP_FRAME& caller, const SqlpPlan& plan, oid_t object) const {
    SQLP_FRAME frame(caller.run, plan, &caller);
    frame[Var::kResult] = initial_result_;
    bind_arguments(caller, frame);
    frame.receiver = object;
    if (object != 0) frame[Reg::kFirst] = {.object = object, .bound = true};
    frame.execute_list(*plan.main_list);

    const bool can_return_table = !caller.caller || caller.plan.header.column_count != 0;
    if (frame.table && can_return_table) caller.table = std::move(frame.table);
    return std::move(frame[Var::kResult]);
  }

  // Parameters are the variables from 1 on; a plan may lack the last ones if it does not use them.
  void bind_arguments(SQLP_FRAME& caller, SQLP_FRAME& frame) const {
    const size_t count = std::min(arguments_.size(), frame.variables.size() - 1);
    for (size_t i = 0; i < count; ++i) {
      SqlpVariable& parameter = frame.variables[i + 1];
      const TypeCode declared_type = parameter.value.type();
      parameter = {.value = caller[arguments_[i]], .computed = true};
      sql_convert_number(parameter.value, declared_type);
    }
    // The caller lets go of a list meanwhile, or the first change to it would copy it.
    for (size_t i = 0; i < count; ++i) {
      SqlValue& argument = caller[arguments_[i]];
      if (!argument.is_list() && !argument.is(TypeCode::kSelection)) continue;
      frame.borrowed.push_back({static_cast<Var>(i + 1), &argument});
      argument = SqlValue();
    }
  }

  const oid_t method_;  // 0 when the receiver's class decides
  const std::vector<MethodPair> overrides_;
  SqlValue initial_result_;  // what a method that ends without RETURN gives
};

class BuiltinCall final : public Call {
 public:
  BuiltinCall(const MethodNode& node, NodeDecoder& in)
      : Call(node, in),
        method_(BuiltinMethod{node.method}),
        meta_classes_(in.read_array(uint64_t{node.pair_count} * 2)) {
    in.require(arguments_.size() >= argument_count());
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    frame.run.error.opcode = opcode_of(method_);
    if (method_ == kIsMetaSchema || method_ == kIsPredefinedObject) {
      test_object(frame);
    } else {
      const bool has_selection =
          receiver_kind_ == Receiver::kVariable && frame[variable_].is(TypeCode::kSelection);
      if (!has_selection) sts_raise(sts::rvs::SQLNULLOBJECT);
      call(frame, frame[variable_], frame[result_]);
    }
    publish(frame, then);
  }

 private:
  using enum BuiltinMethod;

  size_t argument_count() const {
    if (method_ == kSet || method_ == kInsert) return 2;
    return method_ == kRemove || method_ == kRemoveAt || (method_ >= kGet && method_ <= kAddAll);
  }

  void test_object(SQLP_FRAME& frame) const {
    const oid_t object = receiver(frame);
    if (object == 0) sts_raise(sts::rvs::SQLNULLOBJECT);
    const OOS_SCHEMA& schema = frame.run.schema;
    const bool is_predefined = object >= schema.lowest_id && object <= schema.highest_id;
    const bool is_listed = method_ == kIsMetaSchema && std::ranges::count(meta_classes_, object);
    frame[result_].set_boolean(is_predefined || is_listed);
  }

  void call(SQLP_FRAME& frame, SqlValue& selection, SqlValue& result) const {
    const size_t count = selection.count();
    const SqlValue first = arguments_.empty() ? SqlValue() : frame[arguments_[0]];
    switch (method_) {
      case kCount:
        return result.set_integer(static_cast<int64_t>(count));
      case kContains:
      case kRemove: {
        const Ids ids = selection.ids();
        const size_t position = std::ranges::find(ids, sqlp_object_in(first)) - ids.begin();
        if (position < count && method_ == kRemove) sql_list_erase(selection, position);
        return result.set_boolean(position < count);
      }
      case kRemoveAt:
        return sql_list_erase(selection, sqlp_subscript(first, count));
      case kClear:
        return selection.reset(TypeCode::kSelection);
      case kGet:
        if (!first.is(TypeCode::kLong)) return result.set_null();
        return result.set_oid(selection.ids()[sqlp_subscript(first, count)]);
      case kAdd:
        return selection.append_id(required_object(first));
      case kAddAll:
        if (first.is_null()) sts_raise(sts::rvs::SQLNULLOBJECT);
        return selection.append(element_bytes(sqlp_ids_of(first)));
      case kSet:
      case kInsert:
        return sqlp_idlist_put(selection, first, required_object(frame[arguments_[1]]));
      case kRemoveDuplicates:
        return sql_selection_normalise(selection);
      default:
        return;
    }
  }

  void sqlp_idlist_put(SqlValue& selection, const SqlValue& position, oid_t object) const {
    if (!position.is(TypeCode::kLong)) sts_raise(sts::rvs::SQLNULLOBJECT);
    const bool inserts = method_ == kInsert;
    const size_t index = sqlp_subscript(position, selection.count() + inserts);
    selection.splice(index * sizeof object, inserts ? 0 : sizeof object, bytes_of(object));
  }

  static oid_t required_object(const SqlValue& value) {
    const oid_t object = sqlp_object_in(value);
    if (object == 0) sts_raise(sts::rvs::SQLNULLOBJECT);
    return object;
  }

  const BuiltinMethod method_;
  const std::vector<oid_t> meta_classes_;
};

}  // namespace

void sqlp_add_method_handlers(SqlpHandlerTable& table) {
  table.add(RvSQLOpcode::kCallMethod, [](NodeDecoder& in) -> std::unique_ptr<SqlpNode> {
    const auto node = in.read<MethodNode>();
    if (is_builtin_method(node.method)) return std::make_unique<BuiltinCall>(node, in);
    return std::make_unique<StoredCall>(node, in);
  });
}

}  // namespace rv
