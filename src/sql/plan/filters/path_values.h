// Values made of everything that a path reaches.

#pragma once

#include "runtime/ids.h"
#include "runtime/type_code.h"
#include "sql/plan/instruction.h"

namespace rv {

// An aggregate over the objects that `instructions` reach from one register. They end with the
// built-in that accumulates into `result`.
class RvSQL_IPsAggr final : public RvSQLInstruction {
 public:
  RvSQL_IPsAggr(uint32_t predicate, RvSQLList instructions, RvSQLOpcode aggregate,
                TypeCode aggregate_type);

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void FreeRunResults(RvSQLExecContext& context) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(result); }
  uint32_t ResultVariable() const override { return result; }
  void RenameVariable(uint32_t from, uint32_t to) override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;

  uint32_t predicate;  // the register
  uint32_t result = 0;
  RvSQLOpcode aggregate;
  TypeCode aggregate_type;
  RvSQLList instructions;
};

// All successors of an object, or of the objects of a group, as a selection.
class RvSQL_ISuccs final : public RvSQLInstruction {
 public:
  // `source` is a register when `source_is_object` is set, and otherwise a value.
  RvSQL_ISuccs(uint32_t source, uint32_t result, oid_t relationship, bool source_is_object);

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(result); }
  bool IsSame(const RvSQLInstruction& other) const override;
  uint32_t ResultVariable() const override { return result; }
  void RenameVariable(uint32_t from, uint32_t to) override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  uint32_t source;
  uint32_t result;
  oid_t relationship;
  bool source_is_object;
  uint32_t group_selection = 0;  // of kGetGrpSuccs
};

}  // namespace rv
