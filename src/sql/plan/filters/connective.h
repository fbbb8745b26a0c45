#pragma once

#include "sql/plan/instruction.h"

namespace rv {

// kAnd: a group of instructions that must all pass. kOr: alternatives, each of them a kAnd; the
// rest of the OR's list runs after every alternative that passes.
class RvSQL_ILogique final : public RvSQLInstruction {
 public:
  // An operand of an OR that is no AND is put into one. `variable` is the register of the query's
  // own object: once that is in the result, the server skips the remaining alternatives.
  RvSQL_ILogique(RvSQLOpcode opcode, RvSQLList operands, uint32_t variable = 0);

  bool is_or() const { return opcode == RvSQLOpcode::kOr; }
  // The same connective over other operands.
  std::shared_ptr<RvSQL_ILogique> With(RvSQLList other_operands) const;

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void ResetRun(RvSQLExecContext& context) override;
  void FreeRunResults(RvSQLExecContext& context) override;

  // The cost of an AND is that of the best order of its operands, which stay as they are.
  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  // An OR defines what every alternative does.
  void MarkDefinedVariables(RvSQLVarFlags& defined) const override;
  void RenameVariable(uint32_t from, uint32_t to) override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  RvSQLSourceTest TestSourceOf(uint32_t) const override;
  void NoteSourceOrder(uint32_t source, bool& seen) override;
  bool HasExit() const override;

  RvSQLList operands;
  uint32_t variable;
  bool is_projected = false;  // it filters a column, so every alternative runs

 private:
  void SerializeGroup(RvSQLPlanWriter& writer) const;
  void SerializeAlternatives(RvSQLPlanWriter& writer) const;
};

// The instructions of one alternative of an OR.
inline RvSQLList& RvSQLAlternative(const RvSQLInstructionPtr& operand) {
  return operand->As<RvSQL_ILogique>()->operands;
}

// Null for any other instruction.
RvSQL_ILogique* RvSQLAsOr(const RvSQLInstructionPtr& instruction);

// A copy with connectives of its own; the other instructions are shared.
RvSQLList RvSQLCopyFilterList(const RvSQLList& list);

// Move the object registers of a list above the values, and back.
void RvSQLShiftListVariables(const RvSQLList& list, uint32_t by = kVariableShift);
void RvSQLUnshiftListVariables(const RvSQLList& list, uint32_t by = kVariableShift);

}  // namespace rv
