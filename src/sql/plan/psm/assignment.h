// The instructions that change a variable.

#pragma once

#include <cstdint>

#include "sql/plan/psm/psm_instruction.h"

namespace rv {

// kAssign from a variable; kVarAssign from an object register or, with kNoVariable, from SELF.
class RvSQLPsm_IAssign final : public RvSQLPsmInstruction {
 public:
  RvSQLPsm_IAssign(RvSQLOpcode opcode, uint32_t target, uint32_t source)
      : RvSQLPsmInstruction(opcode), target(target), source(source) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  // Only from a register, as in a select list.
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(target); }
  bool IsSame(const RvSQLInstruction& other) const override;
  bool ReadsVariable(uint32_t variable) const override { return variable == source; }
  uint32_t ResultVariable() const override { return target; }
  void RenameVariable(uint32_t from, uint32_t to) override { Rename(source, from, to); }
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  uint32_t target;
  uint32_t source;

 private:
  bool reads_register() const { return opcode == RvSQLOpcode::kVarAssign && source != kNoVariable; }
};

// SET list[index] = value.
class RvSQLPsm_IListElemAssign final : public RvSQLPsmInstruction {
 public:
  RvSQLPsm_IListElemAssign(uint32_t list, uint32_t value, uint32_t index)
      : RvSQLPsmInstruction(RvSQLOpcode::kListAssign), list_(list), value_(value), index_(index) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

 private:
  uint32_t list_;
  uint32_t value_;
  uint32_t index_;
};

// The list procedures, with their arguments as written: kListAdd(list, value),
// kListAddAll(list, list), kListInsert(list, value, position) and kListRemove(list, position).
class RvSQLPsm_IProcd final : public RvSQLPsmInstruction {
 public:
  RvSQLPsm_IProcd(RvSQLOpcode opcode, uint32_t list, uint32_t second, uint32_t third = kNoVariable)
      : RvSQLPsmInstruction(opcode), list_(list), second_(second), third_(third) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

 private:
  uint32_t list_;
  uint32_t second_;
  uint32_t third_;
};

}  // namespace rv
