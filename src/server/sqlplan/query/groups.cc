/*
 * Hands out the groups of a sorted selection one at a time: a walk kept in the frame goes on from
 * where the last run left it, passing over groups that the HAVING list turns down. After the last
 * group, control still passes on, with 0 as the first object, so the end shows in that variable
 * alone. A reset drops the walk, and the next run builds a new one over the source selection.
 */
#include "server/sqlplan/query/groups.h"

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/query/rows.h"

namespace rv {

SqlpGroupCollect::SqlpGroupCollect(const GroupNode& node, NodeDecoder& in)
    : SqlpNode(in),
      collects_(node.aggregate_or_collect != 0),
      register_(in.reg(node.variable)),
      source_(in.variable(node.selection)),
      group_(in.variable(node.result)),
      first_object_(in.variable(node.first_object_variable)),
      end_position_(in.variable(node.last_position_variable)),
      having_(in.optional_list(node.having_list)),
      walk_(in.state<std::optional<GroupWalk>>()) {
  in.require(node.key_count <= kMaxGroupKeys);
  const std::vector<oid_t> attributes = in.read_array(node.key_count);
  keys_ = sqlp_group_keys(in, attributes, in.read_array(node.key_count), node.default_variables);
}

void SqlpGroupCollect::run(SQLP_FRAME& frame, const Continuation* then) const {
  if (!collects_) return;
  std::optional<GroupWalk>& walk = frame.state(walk_);
  if (!walk) walk.emplace(keys_, frame[source_]);
  frame[first_object_].set_oid(take_accepted_group(frame, *walk));
  // The walk moved in the call above, so its position counts the groups that HAVING turned down as
  // well.
  frame[end_position_].set_integer(static_cast<int64_t>(walk->position()));
  const Computed computed(frame, group_);
  pass_on(frame, then);
}

oid_t SqlpGroupCollect::take_accepted_group(SQLP_FRAME& frame, GroupWalk& walk) const {
  for (Ids group; !(group = walk.sqlp_group_next(frame)).empty();) {
    const oid_t first = group.front();
    frame[group_].set_ids(group);
    // HAVING is evaluated with the register bound to the group's first object.
    const Binding binding(frame, register_, first);
    if (!having_ || sqlp_having_accepts(frame, *having_)) return first;
  }
  return 0;
}

void SqlpGroupCollect::reset(SQLP_FRAME& frame) const {
  if (!collects_) return;
  frame.state(walk_).reset();
  frame[first_object_].set_oid(0);
  frame[end_position_].set_integer(0);
}

void sqlp_add_group_handlers(SqlpHandlerTable& table) {
  table.add<SqlpGroupCollect, GroupNode>({RvSQLOpcode::kGroupCollect});
}

}  // namespace rv
