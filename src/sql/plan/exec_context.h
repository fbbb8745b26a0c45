#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ravonel/types.h"
#include "runtime/status.h"
#include "sql/common/opcode.h"
#include "sql/plan/instruction_list.h"
#include "sql/plan/planning.h"
#include "sql/plan/variable.h"

namespace rv {

class RvSQLConnectiveOrders;
class RvStatement;
class RvUserAppli;

// The state of one run of a statement: its values, its object registers and its outcome. Numbers
// that are out of range throw std::out_of_range.
class RvSQLExecContext {
 public:
  // Both must outlive the context.
  RvSQLExecContext(RvStatement& statement, RvSQLValueChain& values);
  RvSQLExecContext(const RvSQLExecContext&) = delete;
  RvSQLExecContext& operator=(const RvSQLExecContext&) = delete;

  RvStatement& statement() const { return statement_; }
  RvUserAppli& app() const { return app_; }
  // For the exported calls.
  RvContext api() const;

  // -- The outcome. The first failure stops the run and stays its status.

  sts_status status() const { return status_; }
  bool stopped() const { return failed(status_); }
  // Whether the current object has passed the whole list.
  bool reached_end() const { return reached_end_; }
  void ClearStatus() { status_ = sts::SUCCESS; }

  // `status` is a failure that has been recorded.
  void Abort(sts_status status);
  // Aborts on a failure, and tells whether the status was a success.
  bool Check(sts_status status) {
    if (failed(status)) Abort(status);
    return succeeded(status);
  }
  // Aborts with SQLERROR.
  void FailSQL();
  // Runs code of sql/common. What that raises aborts the run as it would have on the server.
  template <class Evaluation>
  bool Evaluate(Evaluation&& evaluation) {
    try {
      evaluation();
      return true;
    } catch (const sts_error& error) {
      AbortWithServerStatus(error.status());
      return false;
    }
  }

  // -- Values. One is "set" while the instruction that computes it is running the rest of its list.

  RvSQLValueChain& values() const { return values_; }
  RvSQLVariable& variable(uint32_t number) const { return values_[number]; }
  bool is_set(uint32_t number) const { return set_.at(number); }
  void mark_set(uint32_t number, bool set) { set_.at(number) = set; }

  // Runs the rest with the value set.
  void ContinueWithValue(uint32_t number, const RvSQLRest& rest);

  // -- Object registers. Register 0 is the object of the current row or post-instruction run.

  oid_t& object(uint32_t number) { return objects_.at(number); }
  bool is_bound(uint32_t number) const { return bound_.at(number); }
  void mark_bound(uint32_t number, bool bound) { bound_.at(number) = bound; }

  // Drops an object that a scan is done with from the cache, unless another register has it or it
  // has just reached the end of the list.
  sts_status ReleaseObject(oid_t oid);
  void NoteEndOfList();

  // A path step sets its flag at the last successor, and clears it at the others. All start set.
  bool instruction_flag(uint32_t number) const { return instruction_flags_.at(number); }
  void set_instruction_flag(uint32_t number, bool set) { instruction_flags_.at(number) = set; }

  // -- A row that the client computes. A list is handed out one element a row.

  // The state of a column from row to row.
  struct Cell {
    RvSQLVariable* value = nullptr;
    bool complete = false;  // the instructions ran to their end, so `value` is the last one's
    // While a list is handed out, the instruction that made it and the element of this row.
    const RvSQLInstruction* list_maker = nullptr;
    size_t next_element = 0;
    RvSQLVariable element;
  };

  // Between the two, `instructions` are those that run, and their values go to `cell`.
  void BeginColumn(Cell& cell, const RvSQLList& instructions);
  void EndColumn() { cell_ = nullptr; }
  bool is_projecting() const { return cell_ != nullptr; }

  // Makes the variable the value of the column; does nothing outside a projection.
  void SetCurrentValue(RvSQLVariable* value);
  // Whether the list that `maker` computed for an earlier row is still being handed out, so that it
  // need not be computed again.
  bool HasCurrentResult(const RvSQLInstruction& maker) const {
    return cell_ && cell_->list_maker == &maker;
  }
  void ClearCurrentResult(const RvSQLInstruction& maker);

  // Set by whatever has more to give for the current object: the next row keeps that object.
  bool dependents_run = false;

  // -- What the statement is

  RvSQLOpcode kind = RvSQLOpcode::kNone;
  bool running_post_list = false;
  // An UPDATE only finds out whether its values can be stored.
  bool rehearsing = false;
  // The select list has an aggregate; a path step is then not planned backward or as a test.
  bool has_aggregate = false;
  // The variable that receives the statement's single value; 0 when it has none.
  uint32_t result_variable = 0;

  // While a filter is being ordered, the orders found for its connectives (see ordering.h).
  RvSQLConnectiveOrders* connective_orders = nullptr;

 private:
  friend bool RvSQLDeliverValue(const RvSQLInstruction& instruction, RvSQLExecContext& context,
                                const RvSQLRest& rest, RvSQLVariable& value);

  void AbortWithServerStatus(sts_status status);

  RvStatement& statement_;
  RvUserAppli& app_;
  RvSQLValueChain& values_;
  sts_status status_ = sts::SUCCESS;
  bool reached_end_ = false;

  // One more than the limit, as values count from 1.
  static constexpr size_t kSlots = kMaxPlanVariables + 1;
  std::array<bool, kSlots> set_ = {};
  std::array<oid_t, kSlots> objects_ = {};
  std::array<bool, kSlots> bound_ = {};
  std::array<bool, kSlots> instruction_flags_;

  Cell* cell_ = nullptr;
  const RvSQLList* column_ = nullptr;
};

// For an instruction that has computed a value which may be a list. Makes the value that of the
// column or, when it is a list and the instruction is the column's last, its next element. False
// when the list is used up; the column then has no value. True outside a projection.
bool RvSQLDeliverValue(const RvSQLInstruction& instruction, RvSQLExecContext& context,
                       const RvSQLRest& rest, RvSQLVariable& value);

}  // namespace rv
