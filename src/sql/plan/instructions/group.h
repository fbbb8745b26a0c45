#pragma once

#include <vector>

#include "sql/plan/instruction.h"

namespace rv {

struct RvSQLGroupKey {
  oid_t attribute = 0;
  oid_t relationship = 0;  // leads to the object that has the attribute; 0 for none
};

// An aggregate over a group (kGroup, kGroupCount), or the grouping of a path step's successors
// (kGroupCollect). Only the server runs it.
class RvSQL_IGroup final : public RvSQLInstruction {
 public:
  // kGroup or kGroupCount.
  RvSQL_IGroup(RvSQLOpcode opcode, uint32_t variable, uint32_t selection, uint32_t result,
               RvSQLList aggregate_list, RvSQLOpcode aggregate, TypeCode aggregate_type);
  // kGroupCollect. More than kMaxGroupKeys keys make the plan STMT_TOO_COMPLEX.
  RvSQL_IGroup(uint32_t variable, bool need_collect, uint32_t selection, uint32_t result,
               uint32_t first_object_variable, uint32_t last_position_variable,
               std::vector<RvSQLGroupKey> keys);

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ResetRun(RvSQLExecContext& context) override;

  uint32_t variable;  // an object register
  uint32_t selection;
  uint32_t result;
  RvSQLList having_list;

  RvSQLList aggregate_list;
  RvSQLOpcode aggregate = RvSQLOpcode::kFalse;
  TypeCode aggregate_type = {};

  bool need_collect = false;
  uint32_t first_object_variable = 0;
  uint32_t last_position_variable = 0;
  std::vector<RvSQLGroupKey> keys;
};

// The keys as traces show them: " att1=0x2a att2=0x2b (rshp2=0x30)".
std::string RvSQLGroupKeysText(std::span<const RvSQLGroupKey> keys);

}  // namespace rv
