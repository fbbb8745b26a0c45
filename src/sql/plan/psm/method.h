#pragma once

#include <cstdint>
#include <vector>

#include "sql/plan/psm/psm_instruction.h"

namespace rv {

// A call of a stored or a built-in method.
class RvSQLPsm_IMethod final : public RvSQLPsmInstruction {
 public:
  using Receiver = MethodNode::Receiver;

  RvSQLPsm_IMethod() : RvSQLPsmInstruction(RvSQLOpcode::kCallMethod) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  // Only isMetaSchema() and isPredefinedObject(), which do not send a select list to the server.
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(result); }
  bool IsSame(const RvSQLInstruction& other) const override;
  bool ReadsVariable(uint32_t variable) const override;
  uint32_t ResultVariable() const override { return result; }
  void RenameVariable(uint32_t from, uint32_t to) override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  Receiver receiver_kind = Receiver::kNone;
  uint32_t receiver = 0;  // a register or a variable
  oid_t method = 0;       // these two as in MethodNode
  std::vector<MethodPair> pairs;
  uint32_t result = 0;
  MethodNode::Result result_kind = MethodNode::Result::kNull;
  std::vector<uint32_t> arguments;

 private:
  // The arguments, and the receiver if the call names one.
  std::vector<uint32_t> Operands() const;
  bool ListsClass(oid_t object) const;
};

}  // namespace rv
