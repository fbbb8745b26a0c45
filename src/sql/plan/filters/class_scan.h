#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sql/plan/filters/scan.h"

namespace rv {

class RvStatement;

// The instances of a class, their number, a test of an object's class, or a test of how the object
// differs from another version of the database.
class RvSQL_IClasse final : public RvSQLScan {
 public:
  // kClass, or with class 0 and the variable that holds the version, kDeleted to kUpdatedBefore.
  RvSQL_IClasse(uint32_t variable, oid_t class_id, bool only, uint32_t version_variable = 0,
                RvSQLOpcode opcode = RvSQLOpcode::kClass);
  // kType or kNotType.
  RvSQL_IClasse(uint32_t variable, RvSQLOpcode opcode, std::span<const oid_t> classes);

  bool is_type_test() const;
  bool is_version_test() const;

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void FreeRunResults(RvSQLExecContext&) override { family_.reset(); }

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  bool IsSame(const RvSQLInstruction& other) const override;
  uint32_t ResultVariable() const override { return variable; }
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  bool SetSourceFlag(uint8_t label) override;
  bool ScanSelection() const override { return only; }
  oid_t ScannedClass() const override { return class_id; }

  oid_t class_id = 0;
  bool only = false;  // without the subclasses
  uint32_t version_variable = 0;
  std::vector<oid_t> tested_classes;
  uint8_t loop_label = 0;

 private:
  int32_t InstanceEstimate(const RvSQLCostScope& scope);
  bool Accepts(RvSQLExecContext& context, oid_t object);

  std::optional<int32_t> instance_estimate_;
  std::optional<std::vector<oid_t>> family_;  // the classes that pass, during a run on the client
};

// The objects of a selection, as they were when the instruction was made.
class RvSQL_ISelection final : public RvSQLScan {
 public:
  RvSQL_ISelection(uint32_t variable, const RvStatement& selection);

  // Whether an index might be a better source.
  bool IsLarge() const;

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  uint32_t ResultVariable() const override { return variable; }
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  oid_t ScannedClass() const override { return class_id_; }

 private:
  std::string name_;
  oid_t class_id_;
  std::vector<oid_t> objects_;
  std::vector<oid_t> sorted_;  // made by the first test on the client
};

}  // namespace rv
