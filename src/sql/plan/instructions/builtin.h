#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sql/common/aggregate.h"
#include "sql/common/functions.h"
#include "sql/plan/instruction.h"

namespace rv {

// A call of a built-in function or of an aggregate.
//
// On the client, the result of MIN, MAX, SUM or AVG is after each run that of all the rows since
// ResetRun. A list function with a second parameter adds the list's length to that variable's
// summed_elements.
class RvSQL_IBuiltin final : public RvSQLInstruction {
 public:
  // At most kMaxFunctionArguments parameters.
  RvSQL_IBuiltin(RvSQLOpcode opcode, SqlEncoding encoding, uint32_t result,
                 std::vector<uint32_t> parameters, uint32_t group_variable = kNoVariable);

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void ResetRun(RvSQLExecContext& context) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(result); }
  bool IsSame(const RvSQLInstruction& other) const override;
  bool ReadsVariable(uint32_t variable) const override;
  uint32_t ResultVariable() const override { return result; }
  void RenameVariable(uint32_t from, uint32_t to) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  SqlEncoding encoding;
  uint32_t result;
  std::vector<uint32_t> parameters;
  // For an aggregate, the instruction flag that is set at the last row of a group.
  uint32_t group_variable;

  ExtractField field = {};    // of kExtract
  TypeCode target_type = {};  // these three of kCast
  uint8_t precision = 0;
  uint8_t scale = 0;
  oid_t class_id = 0;  // of kObjectCast

 private:
  std::string FunctionName() const;
  bool Compute(RvSQLExecContext& context);
  bool CallFunction(RvSQLExecContext& context);
  bool Cast(RvSQLExecContext& context);
  bool Reference(RvSQLExecContext& context);
  bool CastToClass(RvSQLExecContext& context);
  bool Accumulate(RvSQLExecContext& context);
  bool CountRow(RvSQLExecContext& context);
  bool EndsGroup(RvSQLExecContext& context, const RvSQLRest& rest);

  std::optional<SqlAggregate> aggregate_;
};

}  // namespace rv
