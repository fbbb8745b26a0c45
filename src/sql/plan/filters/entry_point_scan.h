#pragma once

#include "sql/common/type_rules.h"
#include "sql/plan/filters/scan.h"

namespace rv {

// The objects that an entry-point dictionary files under a key or under the keys that match a
// pattern; or, negated, a test that an object is not among them.
class RvSQL_IPe final : public RvSQLScan {
 public:
  // kEp, kNotEp, kEpLike or kNotEpLike. The dictionary is named by the attribute that has it.
  RvSQL_IPe(RvSQLOpcode opcode, uint32_t variable, uint32_t key_variable, oid_t attribute,
            oid_t class_id, bool case_sensitive, SqlEncoding key_encoding);

  bool is_negated() const;

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  bool ReadsVariable(uint32_t number) const override { return number == key_variable; }
  void RenameVariable(uint32_t from, uint32_t to) override { Rename(key_variable, from, to); }
  void RegisterVariableUses(RvSQLVariableUses& uses) override;
  void NoteSourceOrder(uint32_t number, bool& seen) override;
  bool SetSourceFlag(uint8_t label) override;
  oid_t ScannedClass() const override { return class_id; }

  uint32_t key_variable;
  oid_t attribute;
  oid_t class_id;  // 0 for any; with its subclasses
  bool case_sensitive;
  SqlEncoding key_encoding;
  uint8_t loop_label = 0;

 private:
  bool YieldsDistinctObjects() const override { return opcode == RvSQLOpcode::kEp; }
};

}  // namespace rv
