#pragma once

#include "sql/common/arithmetic.h"
#include "sql/plan/instruction.h"

namespace rv {

// One arithmetic, bitwise or shift operator.
class RvSQL_ICalcul final : public RvSQLInstruction {
 public:
  RvSQL_ICalcul(uint32_t result, uint32_t left, SqlOperator op, uint32_t right)
      : RvSQLInstruction(RvSQLOpcode::kEval), op(op), left(left), right(right), result(result) {}
  // kNegate, kBitNot, or kAdd for a unary plus.
  RvSQL_ICalcul(uint32_t result, uint32_t operand, SqlOperator op)
      : RvSQL_ICalcul(result, operand, op, 0) {}

  bool is_unary() const { return right == 0; }

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(result); }
  bool IsSame(const RvSQLInstruction& other) const override;
  bool ReadsVariable(uint32_t variable) const override;
  uint32_t ResultVariable() const override { return result; }
  void RenameVariable(uint32_t from, uint32_t to) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  SqlOperator op;
  uint32_t left;
  uint32_t right;
  uint32_t result;

 private:
  std::vector<uint32_t> Operands() const;
  void Calculate(RvSQLExecContext& context) const;
};

}  // namespace rv
