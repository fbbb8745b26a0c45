#include "server/sqlplan/frame.h"

#include <algorithm>

#include "server/store/objects/support.h"

namespace rv {
namespace {

constexpr uint32_t kMaxContinuationDepth = 64;

SqlValue zero_of(TypeCode type) {
  SqlValue zero;
  if (type == TypeCode::kNumeric) {
    zero.set_numeric({});
  } else if (type != TypeCode{} && type <= TypeCode::kNumericList) {
    sql_read_value({.type = type}, {}, zero);
  }
  return zero;
}

}  // namespace

Continuation::Continuation(const SqlpNode& node, const Continuation* outer)
    : node(node), outer(outer), depth(outer ? outer->depth + 1 : 1) {
  if (depth == kMaxContinuationDepth) sts_raise(sts::rvs::SQLSTACKOVF);
}

SQLP_FRAME::SQLP_FRAME(SqlpRun& run, const SqlpPlan& plan, const SQLP_FRAME* caller)
    : run(run),
      plan(plan),
      caller(caller),
      call_depth(caller ? caller->call_depth + 1 : 0),
      variables(plan.variables),
      registers(plan.registers),
      instruction_flags(plan.instruction_flags),
      ids_sorted(plan.header.source_flag != 0),
      states_(plan.state_count) {
  (*this)[Var::kResult] = zero_of(TypeCode{plan.header.result_type});
  result.reset(TypeCode::kSelection);
}

SQLP_FRAME::~SQLP_FRAME() {
  for (const BorrowedList& list : borrowed) *list.owner = std::move((*this)[list.parameter]);
}

SqlValue& SQLP_FRAME::assigned(Var number) {
  SqlpVariable& target = variable(number);
  const auto list = std::ranges::find(borrowed, number, &BorrowedList::parameter);
  if (list != borrowed.end()) {
    *list->owner = target.value;
    borrowed.erase(list);
  }
  target.computed = true;
  return target.value;
}

oid_t SQLP_FRAME::object(Reg number) {
  const SqlpRegister& source = (*this)[number];
  if (!source.bound) sts_raise(sts::rvs::SQLRUNTIMEERR);
  return source.object;
}

const SqlValue& SQLP_FRAME::computed(Var number) {
  const SqlpVariable& source = variable(number);
  if (!source.computed) sts_raise(sts::rvs::SQLRUNTIMEERR);
  return source.value;
}

bool SQLP_FRAME::execute_list(const SqlpNode& list) {
  const ScopedValue own_end(reached_end, false);
  execute(list, nullptr);
  return reached_end;
}

void sqlp_reset(SQLP_FRAME& frame, const SqlpNode* list) {
  sqlp_check_stack(frame.run.stack_limit);
  frame.run.check_cancelled();
  for (; list; list = list->next) list->reset(frame);
}

bool sqlp_for_each(SQLP_FRAME& frame, Reg target, Ids ids, LoopLabel label, const SqlpNode& node,
                   const Continuation* then) {
  Binding binding(frame, target);
  for (const oid_t id : ids) {
    binding.bind(id);
    frame.execute(node, then);
    if (frame.leaves_loop(label)) return false;
  }
  return true;
}

}  // namespace rv
