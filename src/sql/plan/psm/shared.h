#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/plan/column_table.h"
#include "sql/plan/psm/psm_instruction.h"

namespace rv {

// The simple statements. SharedNode says what the operands are for each opcode; the counts that it
// lists are filled in when the node is written.
class RvSQLPsm_IShared final : public RvSQLPsmInstruction {
 public:
  explicit RvSQLPsm_IShared(RvSQLOpcode opcode, uint32_t a = kNoVariable, uint32_t b = kNoVariable,
                            uint32_t c = kNoVariable)
      : RvSQLPsmInstruction(opcode), a(a), b(b), c(c) {}

  void AddCardinalityCheck(oid_t relationship, Cardinality bounds) {
    checks_.push_back({relationship, bounds});
  }

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override;
  bool IsSame(const RvSQLInstruction& other) const override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  RvSQLSourceTest TestSourceOf(uint32_t variable) const override;
  bool HasExit() const override;
  bool SetSourceFlag(uint8_t label) override;

  uint32_t a;
  uint32_t b;
  uint32_t c;
  uint32_t d = 0;
  oid_t class_id = 0;           // of kInsert, kDelete and kObjLookup; the filter of kSsSelection
  RvSQLColumnTablePtr columns;  // of kReturnTable

 private:
  // Whether it starts a filter, whose other instructions read the register that it binds.
  bool is_source() const {
    return opcode == RvSQLOpcode::kSelf || opcode == RvSQLOpcode::kSsSelection;
  }
  std::vector<uint32_t> TrailingWords(RvSQLPlanWriter& writer) const;
  std::string Describe() const;

  std::vector<CardinalityCheck> checks_;
};

}  // namespace rv
