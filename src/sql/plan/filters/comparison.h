// The tests of two values.

#pragma once

#include "sql/common/type_rules.h"
#include "sql/plan/instruction.h"

namespace rv {

// The comparison that gives the same answer with its operands exchanged.
RvSQLOpcode RvSQLMirroredComparison(RvSQLOpcode comparison);

// kEqual to kGreaterOrEqual; or kListContain and kListNotContain, of a value and a list.
class RvSQL_IComparaison final : public RvSQLInstruction {
 public:
  RvSQL_IComparaison(RvSQLOpcode opcode, uint32_t left, uint32_t right)
      : RvSQLInstruction(opcode), left(left), right(right) {}

  // Exchanges the operands of one of the six comparisons, keeping its meaning.
  void Mirror();

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  bool IsSame(const RvSQLInstruction& other) const override;
  bool ReadsVariable(uint32_t variable) const override;
  void RenameVariable(uint32_t from, uint32_t to) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  // Nobody reads a test, so it always leaves, and takes along the reads that only it needed.
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;
  bool MatchIndexPredicate(RvSQLIndexCandidate& candidate, const RvSQLList& filter,
                           RvSQLExecContext& context) override;

  uint32_t left;
  uint32_t right;
};

// kLike or kNotLike. Neither passes a value that is no string.
class RvSQL_ILike final : public RvSQLInstruction {
 public:
  // `pattern` is the variable of a prepared pattern.
  RvSQL_ILike(RvSQLOpcode opcode, uint32_t value, uint32_t pattern, SqlEncoding encoding)
      : RvSQLInstruction(opcode), value(value), pattern(pattern), encoding(encoding) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  bool IsSame(const RvSQLInstruction& other) const override;
  bool ReadsVariable(uint32_t variable) const override;
  void RenameVariable(uint32_t from, uint32_t to) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;
  bool MatchIndexPredicate(RvSQLIndexCandidate& candidate, const RvSQLList& filter,
                           RvSQLExecContext& context) override;

  uint32_t value;
  uint32_t pattern;
  SqlEncoding encoding;
};

}  // namespace rv
