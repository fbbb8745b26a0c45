// The nodes that group objects and that build selections.

#pragma once

#include <array>
#include <cstdint>

#include "sql/common/nodes/operands.h"
#include "sql/common/plan_format.h"

namespace rv {

// kGroup, kGroupCount, kGroupCollect. What follows, each part ending at a multiple of 8: the
// aggregate list, or else `key_count` attribute ids and as many relationship ids; then the having
// list. head.next points past them all.
struct GroupNode {
  NodeHead head;
  uint16_t variable = 0;   // an object register
  uint16_t selection = 0;  // the group's objects; for kGroupCollect, the objects to group
  uint16_t result = 0;     // the aggregate; for kGroupCollect, the group's objects
  // The aggregate's opcode; for kGroupCollect, 1 when the groups are yet to be collected.
  uint16_t aggregate_or_collect = 0;
  uint16_t result_type = 0;  // the aggregate's TypeCode
  // The next four are for kGroupCollect.
  uint16_t key_count = 0;
  uint16_t first_object_variable = 0;
  uint16_t last_position_variable = 0;
  std::array<uint16_t, kMaxGroupKeys> default_variables = {};  // all 0 without keys
  uint32_t having_list = 0;                                    // 0 for none
  uint32_t unused = 0;
};
static_assert(sizeof(GroupNode) == 72);

// kSelMake to kSelIntersect.
struct MakeSelectionNode {
  NodeHead head;
  uint32_t variable = kNoVariable;  // kSelMake: the object register to add
  uint32_t first = kNoVariable;
  uint32_t second = kNoVariable;
  uint32_t result = 0;
  uint32_t complete_flag = kNoVariable;  // kSelMake: the instruction flag set at the last object
  uint32_t unused = 0;
};
static_assert(sizeof(MakeSelectionNode) == 40);

}  // namespace rv
