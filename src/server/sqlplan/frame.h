// The frame: all that changes while a plan runs.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server/sqlplan/plan.h"
#include "server/sqlplan/run.h"
#include "sql/common/aggregate.h"
#include "sql/common/nodes/rows.h"

namespace rv {

class UndoLog;
struct Failure;
struct RowState;
class SqlpScanFold;
struct SqlpSortedKeys;

// OFFSET and LIMIT.
struct Window {
  uint32_t offset = 0;
  uint32_t limit = 0;  // 0 for none

  // LIMIT 0, which a plan writes as an offset that no result reaches, or as a variable that holds 0
  // (one that holds nothing, or no variable, asks for every row).
  static Window None() { return {.offset = kSkipAllRows, .limit = 1}; }
  static bool is_zero_limit(const SqlValue& limit) {
    return limit.is(TypeCode::kLong) && limit.integer() == 0;
  }
  bool is_none() const { return offset == kSkipAllRows; }

  // How many rows have to be produced.
  uint64_t end() const {
    if (is_none()) return 0;
    return limit == 0 ? UINT64_MAX : uint64_t{offset} + limit;
  }
};

// For each column a list of values and, as BYTES, a RowFlag for each row.
struct ResultTable {
  std::vector<SqlValue> values;
  std::vector<SqlValue> row_flags;
  uint32_t row_count = 0;
};

// A transfer of control that is under way. Nodes return until the one that it is meant for.
struct PendingJump {
  LoopLabel leave = 0;
  LoopLabel iterate = 0;
  bool returning = false;

  explicit operator bool() const { return leave != 0 || iterate != 0 || returning; }
};

// What has been accumulated for one variable.
struct Accumulator {
  std::optional<SqlAggregate> aggregate;   // made by the first row
  int64_t list_elements = 0;               // of the lists whose sums it has been given
  NumericType list_element_type = {0, 0};  // of their elements, when they are NUMERIC
};

// The namespace relationships that lead from an object to the outermost part of its full name.
struct NamePath {
  oid_t first = 0;
  oid_t further = 0;
};

// The objects that a loop has been through.
struct IdSet {
  std::unordered_set<oid_t> ids;
  MemoryCharge charge;
};

// A list or a selection that a method has been given. It goes back to the caller, with the changes
// made to its elements, when the method ends or assigns something else to the parameter.
struct BorrowedList {
  Var parameter;
  SqlValue* owner;
};

struct SQLP_FRAME {
  // The plan outlives the frame. Variable 0 starts as the zero of the plan's result type.
  SQLP_FRAME(SqlpRun& run, const SqlpPlan& plan, const SQLP_FRAME* caller = nullptr);
  SQLP_FRAME(const SQLP_FRAME&) = delete;
  ~SQLP_FRAME();

  SqlpVariable& variable(Var number) { return variables[static_cast<size_t>(number)]; }
  SqlValue& operator[](Var number) { return variable(number).value; }
  SqlpRegister& operator[](Reg number) { return registers[static_cast<size_t>(number)]; }
  uint8_t& operator[](InstructionFlag number) {
    return instruction_flags[static_cast<size_t>(number)];
  }
  // Made on first use.
  template <class State>
  State& state(StateSlot<State> slot) {
    std::shared_ptr<void>& held = states_[slot.index];
    if (!held) held = std::make_shared<State>();
    return *static_cast<State*>(held.get());
  }

  // These raise RVS-E-SQLRUNTIMEERR for an unbound register and a variable that is not computed.
  oid_t object(Reg number);
  const SqlValue& computed(Var number);

  // The variable, for a value that takes the place of the one that it has.
  SqlValue& assigned(Var number);

  // Runs a node and what follows it.
  void execute(const SqlpNode& node, const Continuation* then) {
    sqlp_check_stack(run.stack_limit);
    const RvSQLOpcode outer = std::exchange(run.error.opcode, node.opcode);
    node.run(*this, then);
    run.error.opcode = outer;
  }
  // Runs a list of its own, whose end comes back here, and says whether a row got that far.
  bool execute_list(const SqlpNode& list);

  // For a loop, after each turn: whether a jump ends it. An ITERATE of `label` is used up instead.
  // Raises as SqlpRun::check_cancelled.
  bool leaves_loop(LoopLabel label = 0) {
    run.check_cancelled();
    if (jump.iterate == label) jump.iterate = 0;
    return static_cast<bool>(jump);
  }

  SqlpRun& run;
  const SqlpPlan& plan;
  const SQLP_FRAME* const caller;  // of a method; null in the outermost frame
  const uint32_t call_depth;

  std::vector<SqlpVariable> variables;
  std::vector<SqlpRegister> registers;
  ByteVector instruction_flags;

  bool reached_end = false;  // a row has got to the end of the list that execute_list runs
  PendingJump jump;
  bool condition_met = false;

  // Blocks and methods.
  oid_t receiver = 0;
  std::vector<BorrowedList> borrowed;
  uint32_t signalled = 0;            // the declared condition that is being raised, if it is ours
  bool method_failed = false;        // the line of the call has yet to be noted
  const Failure* handled = nullptr;  // while a handler runs
  UndoLog* undo = nullptr;           // while an object is being changed
  std::map<Var, IdSet> seen;         // by DFILTER

  // The objects of the statement's result.
  SqlValue result;
  bool ids_sorted;             // they come once each, and in the order that they are to keep
  size_t compacted_count = 0;  // of the result, when it was last rid of duplicates
  Window window;
  std::optional<ResultTable> table;  // set by RETURN_TABLE

  // Aggregates.
  std::map<Var, Accumulator> accumulators;
  std::optional<Var> open_aggregate;  // the variable whose rows are being gathered
  int64_t counter = 0;
  std::optional<int64_t> class_count;       // of a statement that counted instead of scanning
  std::shared_ptr<SqlpScanFold> scan_fold;  // while the main list folds (query/scan_fold.h)

  // Row loops.
  RowState* row = nullptr;  // while a column is computed, but not its aggregates
  std::span<const SqlValue> row_values;
  uint64_t row_serial = 0;
  uint32_t row_count = 0;  // of the last loop
  const SqlValue* remembered = nullptr;
  NamePath sorted_name_path;  // of the last sort by full name, for the grouping that follows it
  std::shared_ptr<const SqlpSortedKeys> sorted_keys;  // of the last sort, for the same

  uint64_t selections_made = 0;  // by SELMAKE

 private:
  std::vector<std::shared_ptr<void>> states_;
};

inline void SqlpNode::pass_on(SQLP_FRAME& frame, const Continuation* then) const {
  frame.execute(*next, then);
}

// Marks a variable as computed for a scope.
class Computed {
 public:
  Computed(SQLP_FRAME& frame, Var number)
      : flag_(frame.variable(number).computed), before_(std::exchange(flag_, true)) {}
  Computed(const Computed&) = delete;
  ~Computed() { flag_ = before_; }

 private:
  bool& flag_;
  const bool before_;
};

// Binds a register for a scope, to one object after another, and then leaves it as it was.
class Binding {
 public:
  Binding(SQLP_FRAME& frame, Reg number) : register_(frame[number]), before_(register_) {}
  Binding(SQLP_FRAME& frame, Reg number, oid_t object) : Binding(frame, number) { bind(object); }
  Binding(const Binding&) = delete;
  ~Binding() { register_ = before_; }

  // Clears the row flag.
  SqlpRegister& bind(oid_t object) { return register_ = {.object = object, .bound = true}; }

 private:
  SqlpRegister& register_;
  const SqlpRegister before_;
};

// Runs `node` with the register bound to each id in turn. False when a jump ended the loop.
bool sqlp_for_each(SQLP_FRAME& frame, Reg target, Ids ids, LoopLabel label, const SqlpNode& node,
                   const Continuation* then);

// Tells whether a flag gets set within a scope, whatever it was before.
class FlagWatch {
 public:
  explicit FlagWatch(bool& flag) : flag_(flag), before_(std::exchange(flag, false)) {}
  FlagWatch(const FlagWatch&) = delete;
  ~FlagWatch() { flag_ |= before_; }

  bool is_set() const { return flag_; }

 private:
  bool& flag_;
  const bool before_;
};

}  // namespace rv
