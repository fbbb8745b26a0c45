#pragma once

#include <optional>
#include <vector>

#include "server/sqlplan/query/keys.h"
#include "sql/common/nodes/grouping.h"

namespace rv {

// GROUPCOLLECT: each run takes the next group of a sorted selection that meets the HAVING list.
// Where several columns go through the same groups, one node collects and the others do nothing.
class SqlpGroupCollect final : public SqlpNode {
 public:
  SqlpGroupCollect(const GroupNode& node, NodeDecoder& in);

  void run(SQLP_FRAME& frame, const Continuation* then) const override;
  void reset(SQLP_FRAME& frame) const override;

  // Of the group taken last; 0 after the last one.
  oid_t first_object(SQLP_FRAME& frame) const { return frame[first_object_].oid(); }
  // Where it ends in the selection.
  size_t end_position(SQLP_FRAME& frame) const { return frame[end_position_].integer(); }

 private:
  oid_t take_accepted_group(SQLP_FRAME& frame, GroupWalk& walk) const;

  const bool collects_;
  const Reg register_;
  const Var source_;
  const Var group_;
  const Var first_object_;
  const Var end_position_;
  const SqlpNode* const having_;
  const StateSlot<std::optional<GroupWalk>> walk_;
  std::vector<SqlpKey> keys_;
};

}  // namespace rv
