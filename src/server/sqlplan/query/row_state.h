// What the columns of one row tell the row loop and each other. README.md, "Rows", has the rules.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "server/sqlplan/frame.h"
#include "sql/common/nodes/paths.h"

namespace rv {

class SqlpPathStep;

struct RowState {
  // Of the column that is being computed.
  struct Column {
    bool projected = false;      // it reached PUSHPROJVAL
    bool optional_step = false;  // its last step is subject to a filter
    bool step_kept = true;       // none of its steps is without successors altogether
    bool step_pending = true;    // none of its steps has run out of successors
  };

  // Notes which relationship a column follows in its step `number` (from 1).
  void note_step(size_t number, oid_t relationship) {
    oid_t& slot = step_slots[number - 1];
    slot = slot == 0 || slot == relationship ? relationship : kMixed;
  }

  // Whether the columns part ways, so that one may run out of successors before another.
  bool paths_diverge() const {
    for (const oid_t slot : step_slots) {
      if (slot == 0 || slot == kMixed) return slot == kMixed;
    }
    return false;
  }

  static constexpr oid_t kMixed = 1;

  bool is_repeat = false;      // the source object is that of the row before
  bool repeat = false;         // it has another row to give
  bool advanced = false;       // a step or a list has moved on in this row
  bool more_elements = false;  // a list has given an element
  std::array<oid_t, PsNode::kMaxStepNumber> step_slots{};
  Column column;
};

// The steps, in any column, that must stay on their object while a node has more to give.
class Dependents {
 public:
  Dependents() = default;
  // Reads `count` node offsets.
  Dependents(NodeDecoder& in, uint32_t count);
  Dependents(const Dependents&) = delete;

  bool empty() const { return steps_.empty(); }

  // Asks for another row of the same source object, in which these steps and theirs do not advance.
  void hold(SQLP_FRAME& frame) const;

 private:
  std::vector<const SqlpPathStep*> steps_;
};

// The base of the nodes that compute a variable.
class SqlpValueNode : public SqlpNode {
 public:
  void reset(SQLP_FRAME& frame) const override;

 protected:
  // Reads the offsets of the dependents.
  SqlpValueNode(NodeDecoder& in, uint32_t result, uint32_t dependent_count = 0);

  // Whether the row loop is handing out the list that the node computed for an earlier row.
  bool is_delivering(SQLP_FRAME& frame) const;

  // If the node is a projection, makes its result the column's value: of a list, the next element.
  void remember(SQLP_FRAME& frame) const;

  // The same, and passes the row on with the result marked as computed.
  void publish(SQLP_FRAME& frame, const Continuation* then) const {
    if (is_projection) remember(frame);
    const Computed computed(frame, result_);
    pass_on(frame, then);
  }

  const Var result_;

 private:
  struct Delivery {
    size_t delivered = 0;
    uint64_t row = 0;  // in which `element` was taken
    SqlValue element;
  };

  const Dependents dependents_;
  const StateSlot<Delivery> delivery_;
};

}  // namespace rv
