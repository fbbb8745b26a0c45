#pragma once

#include "sql/plan/instruction.h"

namespace rv {

// Makes a value that comes from outside the list known to the instructions after it: a constant, a
// variable, a column of the row or a LIKE pattern.
class RvSQL_ILierVar final : public RvSQLInstruction {
 public:
  // kBindVal, kPbindVal, kSetPattern, or kBindRowVal with its column.
  explicit RvSQL_ILierVar(uint32_t variable, RvSQLOpcode opcode = RvSQLOpcode::kBindVal,
                          uint32_t column = 0)
      : RvSQLInstruction(opcode), variable(variable), column(column) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(variable); }
  bool IsSame(const RvSQLInstruction& other) const override;
  bool DefinesVariable(uint32_t number) const override { return number == variable; }
  uint32_t ResultVariable() const override { return variable; }
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  uint32_t variable;
  uint32_t column;
  SqlEncoding encoding = SqlEncoding::kNone;  // of a pattern
  uint8_t escape = 0;                         // likewise

  // These two do not reach the server.
  bool is_shared = false;  // the constant is that of an earlier binding
  bool is_named = false;   // a variable of a procedure, whose value is not known when planning
};

}  // namespace rv
