#pragma once

#include "server/sqlplan/frame.h"
#include "server/sqlplan/query/group_fold.h"
#include "server/sqlplan/query/row_state.h"
#include "server/store/objects/in_place.h"
#include "sql/common/nodes/grouping.h"

namespace rv {

// The value of a statement that is one aggregate: runs the post list for each result object.
void sqlp_aggregate_result(SQLP_FRAME& frame, SqlValue& value);

// GROUP and GROUPCOUNT: a set function over the group that a row loop or GROUPCOLLECT has put in a
// variable.
class SqlpGroupAggregate final : public SqlpValueNode {
 public:
  SqlpGroupAggregate(const GroupNode& node, NodeDecoder& in);

  void run(SQLP_FRAME& frame, const Continuation* then) const override;
  void reset(SQLP_FRAME& frame) const override;

  // Whether the set function may be folded object by object (group_fold.h): its list reads one
  // attribute of the object and gives it to the function, or counts the objects as it reads it.
  bool folds() const;

  // The variable that the list reads into, where the node folds.
  Var read_variable() const { return *sqlp_attribute_read_of(*list_, register_); }
  // Does for one object what the list does, into the state of the object's group, unless the
  // group has failed. Only where the node folds and `read`, its read_variable, is not computed. An
  // SQL error marks the group failed, to be computed again where it fails as without the fold, and
  // puts the run's error position back to `outer`; other failures are raised.
  void fold(SQLP_FRAME& frame, oid_t object, Var read, SqlpFoldedResult& group,
            const ErrorPosition& outer) const;
  // The attribute that the list reads, where the node folds.
  oid_t read_attribute() const { return sqlp_attribute_read_attribute(*list_); }
  // The same as fold() for the attribute as it lies in the object's part in its page, where the
  // list would read it, unless the group has failed. False where it has to be read as before.
  bool fold_in_place(const InPlaceAttribute& value, SqlpFoldedResult& group) const {
    using enum InPlaceAttribute::Form;
    if (group.failed) return true;
    // What a count reads, it reads only to count the object: whatever the value, or none.
    if (function_ == RvSQLOpcode::kCountStar || function_ == RvSQLOpcode::kCountAllStar) {
      if (value.form == kOther) return false;
      ++group.counter;
      return true;
    }
    if (value.form != kInteger) return false;
    Accumulator& accumulator = group.accumulator;
    if (!accumulator.aggregate) accumulator.aggregate.emplace(function_);
    accumulator.aggregate->add_integer(value.integer);
    return true;
  }
  SqlpGroupFold& fold_state(SQLP_FRAME& frame) const { return frame.state(fold_); }

 private:
  void compute(SQLP_FRAME& frame) const;

  const Reg register_;
  const Var group_;
  const RvSQLOpcode function_;
  const SqlpNode* const list_;
  const StateSlot<bool> is_known_;
  const StateSlot<SqlpGroupFold> fold_;
};

// The value of a set function from its accumulator; `counter` is the count of COUNT.
void sqlp_group_finish(RvSQLOpcode function, const Accumulator& accumulator, int64_t counter,
                       SqlValue& value);

}  // namespace rv
