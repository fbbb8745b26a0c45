#pragma once

#include <vector>

#include "sql/plan/instruction.h"

namespace rv {

// Builds a selection from the objects that a register takes, or from two other selections.
class RvSQL_IMakeSelection final : public RvSQLInstruction {
 public:
  // kSelMake. Adds the object in the register `variable` or else the first of the value `first`,
  // and goes on once the instruction flag `complete_flag` is set. Each may be kNoVariable.
  RvSQL_IMakeSelection(RvSQLOpcode opcode, uint32_t variable, uint32_t result,
                       uint32_t complete_flag, uint32_t first)
      : RvSQLInstruction(opcode),
        variable(variable),
        first(first),
        result(result),
        complete_flag(complete_flag) {}
  // kSelAppend, kSelUnion, kSelExcept or kSelIntersect.
  RvSQL_IMakeSelection(RvSQLOpcode opcode, uint32_t result, uint32_t first, uint32_t second)
      : RvSQLInstruction(opcode), first(first), second(second), result(result) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void ResetRun(RvSQLExecContext& context) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(result); }
  bool IsSame(const RvSQLInstruction& other) const override;
  uint32_t ResultVariable() const override { return result; }
  void RenameVariable(uint32_t from, uint32_t to) override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  uint32_t variable = kNoVariable;
  uint32_t first = kNoVariable;
  uint32_t second = kNoVariable;
  uint32_t result;
  uint32_t complete_flag = kNoVariable;

 private:
  std::vector<uint32_t> Operands() const;
  std::vector<uint32_t> Inputs() const;
  bool IsComplete(const RvSQLExecContext& context) const;
  bool Collect(RvSQLExecContext& context) const;
};

}  // namespace rv
