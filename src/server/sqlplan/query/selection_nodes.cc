// The nodes that build selections.

#include <algorithm>

#include "server/objman/locks.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/query/row_state.h"
#include "server/sqlplan/query/slot_scan.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/support.h"
#include "sql/common/collections.h"
#include "sql/common/nodes/grouping.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// Ends its list: run ignores the continuation, so nothing follows the push.
class PushResultObject final : public SqlpNode {
 public:
  PushResultObject(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in), register_(in.reg(node.a)) {}

  Reg pushed_register() const { return register_; }

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    const oid_t object = frame.object(register_);
    rur_task& task = frame.run.task;
    if (frame.run.lock_results && task.tran) {
      // Attribute parts held by the run are given up before the write lock is requested, so none
      // stays held during that call.
      frame.run.attributes.release();
      const sts_status status = rur_obj_lock_write(task, ObjectSpace::kAttributes, object);
      // The object is recorded first because raise_on_failure leaves the method on a failed
      // status.
      if (failed(status)) frame.run.error.object = object;
      raise_on_failure(status);
    }
    frame[register_].pushed = true;
    sqlp_result_push(frame, object);
  }

 private:
  const Reg register_;
};

class PushObject final : public SqlpNode {
 public:
  PushObject(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in),
        register_(in.reg(node.a)),
        selection_(in.variable(node.b)),
        comes_once_(node.c == 1) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    const oid_t object = frame.object(register_);
    frame[register_].pushed = true;
    SqlValue& selection = frame[selection_];
    // A variable that holds no selection yet starts as an empty one, while an existing selection
    // is extended.
    if (!selection.is(TypeCode::kSelection)) selection.reset(TypeCode::kSelection);
    const Ids ids = selection.ids();
    // Only a repeat of the last id is dropped: 5, 5, 7 gives 5, 7, but 5, 7, 5 keeps all three.
    if (!ids.empty() && ids.back() == object) return;
    // The mark spares a sort, so the plan is believed only while the ids bear it out.
    const bool ascending = ids.empty() || (selection.marks().sorted && ids.back() < object);
    selection.append_id(object);
    // Once lost, the mark stays lost for later appends, since ascending needs the previous mark.
    // With comes_once_, pushing 3, 8, 5, 9 leaves it true, true, false, false.
    selection.marks().sorted = comes_once_ && ascending;
  }

 private:
  const Reg register_;
  const Var selection_;
  const bool comes_once_;
};

// Of the objects in a variable, or of those that a path step gives one after another.
class MakeSelection final : public SqlpValueNode {
 public:
  MakeSelection(const MakeSelectionNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result),
        register_(in.optional_reg(node.variable)),
        source_(in.optional_variable(node.first)),
        complete_(in.optional_flag(node.complete_flag)),
        gathered_(in.state<SqlValue>()) {}

  // With a register and a flag, ids gather over several runs: objects 4 and 9 with the flag at 0
  // publish nothing, then object 0 with the flag set publishes 4, 9. Without a register, the
  // source is published at once and the flag is not consulted.
  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    SqlValue& gathered = frame.state(gathered_);
    if (gathered.is_null()) gathered.reset(TypeCode::kSelection);
    const oid_t object = register_ ? frame[*register_].object : 0;
    if (object != 0) {
      gathered.append_id(object);
    } else if (source_) {
      gathered.append(element_bytes(sqlp_ids_of(frame[*source_])));
    }
    if (register_ && complete_ && frame[*complete_] == 0) return;

    frame[result_].set_ids(gathered.ids());
    // Cleared only after the result has taken the ids, so that the next selection starts empty.
    gathered.set_null();
    ++frame.selections_made;
    publish(frame, then);
  }

  // Drops ids left by a gathering that never completed, which would otherwise open the next
  // selection.
  void reset(SQLP_FRAME& frame) const override { frame.state(gathered_).set_null(); }

 private:
  const std::optional<Reg> register_;
  const std::optional<Var> source_;
  const std::optional<InstructionFlag> complete_;
  const StateSlot<SqlValue> gathered_;
};

class CombineSelections final : public SqlpValueNode {
 public:
  CombineSelections(const MakeSelectionNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result),
        first_(in.optional_variable(node.first)),
        second_(in.optional_variable(node.second)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (!first_ || !second_) return;
    // Both operands are taken as values before the result is written, so the result variable may
    // also be an operand.
    const SqlValue first = frame[*first_];
    const SqlValue second = frame[*second_];
    SqlValue& result = frame[result_];
    // This branch itself neither sorts nor removes duplicates.
    if (opcode == kSelAppend) {
      result.set_ids(sqlp_ids_of(first));
      result.append(element_bytes(sqlp_ids_of(second)));
    } else {
      sql_selection_combine(opcode, first, second, result);
    }
    publish(frame, then);
  }

 private:
  const std::optional<Var> first_;
  const std::optional<Var> second_;
};

}  // namespace

// Lets SqlpSlotFilter mark and push passing objects itself instead of running the node, so a step
// added to PushResultObject::run has to be matched there.
bool sqlp_pushes_result(const SqlpNode& node, Reg object) {
  const auto* push = dynamic_cast<const PushResultObject*>(&node);
  return push && push->pushed_register() == object;
}

void sqlp_add_selection_handlers(SqlpHandlerTable& table) {
  table.add<PushResultObject, SharedNode>({kPushResObj});
  table.add<PushObject, SharedNode>({kPushObj});
  table.add<MakeSelection, MakeSelectionNode>({kSelMake});
  // Takes in each opcode from kSelAppend to kSelIntersect, and all but kSelAppend go on to
  // sql_selection_combine.
  table.add_range<CombineSelections, MakeSelectionNode>(kSelAppend, kSelIntersect);
}

}  // namespace rv
