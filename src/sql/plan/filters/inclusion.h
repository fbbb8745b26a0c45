#pragma once

#include "sql/common/nodes/predicates.h"
#include "sql/plan/instruction.h"

namespace rv {

// Compares two sets of objects. Only the server runs it.
class RvSQL_IInclusion final : public RvSQLInstruction {
 public:
  struct Side {
    // The successors of the object in a register; with a class, only its instances.
    static Side Successors(uint32_t object, oid_t relationship, oid_t class_id = 0) {
      return {.object = object, .relationship = relationship, .class_id = class_id};
    }
    // The objects that a variable holds.
    static Side Value(uint32_t value) { return {.value = value}; }

    bool is_value() const { return value != 0; }
    uint32_t operand() const { return is_value() ? value : object; }

    uint32_t value = 0;
    uint32_t object = 0;
    oid_t relationship = 0;
    oid_t class_id = 0;
  };

  RvSQL_IInclusion(Side left, InclusionKind kind, Side right)
      : RvSQLInstruction(RvSQLOpcode::kInclusion), left(left), kind(kind), right(right) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& defined) const override;
  void RenameVariable(uint32_t from, uint32_t to) override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;

  Side left;
  InclusionKind kind;
  Side right;
};

}  // namespace rv
