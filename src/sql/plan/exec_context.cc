#include "sql/plan/exec_context.h"

#include "client/api/sql/statement.h"
#include "client/objects/session/user_appli.h"
#include "ravonel/objects.h"
#include "sql/plan/instruction.h"
#include "sql/plan/run/server_failure.h"

namespace rv {
namespace {

void take_next_element(RvSQLExecContext::Cell& cell, const RvSQLVariable& list) {
  SqlValue element;
  list.value().element(cell.next_element++, element);
  const TypeCode declared = RvSQLListElementType(list.declared_type());
  if (element.is_null()) {
    cell.element = RvSQLVariable::OfType(declared, list.encoding());
    cell.element.mutable_value().marks().null = true;
  } else {
    cell.element.Set(std::move(element), declared);
  }
}

}  // namespace

RvSQLExecContext::RvSQLExecContext(RvStatement& statement, RvSQLValueChain& values)
    : statement_(statement), app_(statement.app()), values_(values) {
  instruction_flags_.fill(true);
}

RvContext RvSQLExecContext::api() const { return statement_.context(); }

void RvSQLExecContext::Abort(sts_status status) {
  if (!stopped()) status_ = status;
}

void RvSQLExecContext::FailSQL() {
  if (!stopped()) status_ = app_.Fail(sts::SQLERROR);
}

void RvSQLExecContext::AbortWithServerStatus(sts_status status) {
  if (!stopped()) status_ = RvSQLMapServerError(statement_, {.status = status});
}

void RvSQLExecContext::ContinueWithValue(uint32_t number, const RvSQLRest& rest) {
  const bool was_set = std::exchange(set_.at(number), true);
  RvSQLContinue(*this, rest);
  set_[number] = was_set;
}

sts_status RvSQLExecContext::ReleaseObject(oid_t oid) {
  size_t holders = 0;
  for (size_t i = 0; i < kSlots; ++i) holders += bound_[i] && objects_[i] == oid;
  if (holders != 1) return sts::SUCCESS;
  if (oid == objects_[0] && std::exchange(reached_end_, false)) return sts::SUCCESS;
  return RvCtxFreeNumObjects(api(), 1, &oid);
}

void RvSQLExecContext::NoteEndOfList() {
  reached_end_ = true;
  if (cell_) cell_->complete = true;
}

void RvSQLExecContext::BeginColumn(Cell& cell, const RvSQLList& instructions) {
  cell.value = nullptr;
  cell.complete = false;
  cell_ = &cell;
  column_ = &instructions;
}

void RvSQLExecContext::SetCurrentValue(RvSQLVariable* value) {
  if (cell_) cell_->value = value;
}

void RvSQLExecContext::ClearCurrentResult(const RvSQLInstruction& maker) {
  if (HasCurrentResult(maker)) cell_->list_maker = nullptr;
}

bool RvSQLDeliverValue(const RvSQLInstruction& instruction, RvSQLExecContext& context,
                       const RvSQLRest& rest, RvSQLVariable& value) {
  if (!context.is_projecting()) return true;
  RvSQLExecContext::Cell& cell = *context.cell_;
  cell.value = &value;
  const size_t count = value.value().is_list() ? value.value().count() : 0;
  if (count == 0 || !rest.ends_list()) return true;

  if (std::exchange(cell.list_maker, &instruction) != &instruction) cell.next_element = 0;
  if (cell.next_element >= count) {
    cell.value = nullptr;
    return false;
  }
  take_next_element(cell, value);
  if (cell.next_element < count) {
    context.dependents_run = true;
    // The list may be computed from an attribute further up, which is the one that knows the steps.
    for (const auto& contributor : *context.column_) contributor->HoldDependents();
  }
  return true;
}

}  // namespace rv
