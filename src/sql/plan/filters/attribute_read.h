#pragma once

#include <array>
#include <vector>

#include "runtime/status.h"
#include "sql/common/nodes/paths.h"
#include "sql/plan/instruction.h"

namespace rv {

class RvSQLVariable;

// Reads one value of an object: an attribute, its id, its class or a name, or of a relationship the
// first successor, the one at a position or their number.
class RvSQL_IAttribute final : public RvSQLInstruction {
 public:
  // With a class, only the successors that are its instances count; with `only`, its own instances.
  RvSQL_IAttribute(RvSQLOpcode opcode, uint32_t object, ObjectSource source, uint32_t result,
                   oid_t attribute, oid_t class_id = 0, bool only = false);

  // For kSuccessor the last is the variable that holds the position, counted from 1.
  void SetTypeInfo(uint8_t precision, uint8_t scale, uint32_t position_or_size);
  // For the two full names: from the object to its namespace, and from that to the next.
  void SetNamespaceRelationships(oid_t first, oid_t second) {
    namespace_relationships = {first, second};
  }

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(result); }
  bool IsSame(const RvSQLInstruction& other) const override;
  bool DefinesVariable(uint32_t variable) const override { return variable == result; }
  uint32_t ResultVariable() const override { return result; }
  void RenameVariable(uint32_t from, uint32_t to) override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) override;

  uint32_t object;
  ObjectSource source;
  uint32_t result;
  oid_t attribute;  // or relationship
  oid_t class_id;
  bool only;

  uint8_t precision = 0;
  uint8_t scale = 0;
  uint32_t position_or_size = 0;
  std::array<oid_t, 2> namespace_relationships = {};

  bool is_list = false;  // for the compiler; it does not reach the server

 private:
  bool is_full_name() const;
  std::vector<uint32_t> Operands() const;

  sts_status Read(RvSQLExecContext& context, const RvSQLRest& rest, oid_t oid,
                  RvSQLVariable& value) const;
  sts_status ReadRelationship(RvSQLExecContext& context, oid_t oid, RvSQLVariable& value) const;
};

}  // namespace rv
