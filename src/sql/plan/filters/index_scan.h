#pragma once

#include <array>
#include <optional>

#include "sql/common/nodes/scans.h"
#include "sql/plan/filters/scan.h"
#include "sql/plan/filters/schema_access.h"

namespace rv {

class RvSQLValueChain;

// The objects whose keys lie in a box: each criterion of the index has a range of its own. On a
// bound register the scan runs its associated instructions, the tests that it stands for.
class RvSQL_IIndex final : public RvSQLScan {
 public:
  // One end of a criterion's range.
  struct Bound {
    uint32_t variable = IndexNode::kNoBound;
    bool inclusive = true;

    bool is_open() const { return variable == IndexNode::kNoBound; }
    bool operator==(const Bound&) const = default;
  };
  // In the order of the values, whichever way the criterion runs.
  struct Range {
    Bound lower;
    Bound upper;

    bool is_open() const { return lower.is_open() && upper.is_open(); }
    bool is_point() const { return !lower.is_open() && lower.inclusive && lower == upper; }
    bool operator==(const Range&) const = default;
  };

  // A scan of the whole index. `reverse` walks it from its last entry.
  RvSQL_IIndex(uint32_t variable, RvSQLIndexInfo index, oid_t class_id, bool only, bool reverse);

  const RvSQLIndexInfo& index() const { return index_; }
  bool is_like() const { return pattern_variable_ != 0; }

  // These three take the test "criterion <comparison> value", where the comparison is one of
  // kEqual, kListContain and the four inequalities.
  //
  // Whether the test is known to narrow the range.
  bool CanAddCriterion(RvSQLOpcode comparison, size_t criterion, uint32_t value,
                       const RvSQLValueChain& values) const;
  void AddCriterion(RvSQLOpcode comparison, size_t criterion, uint32_t value);
  // Whether the range has the bound that the test asks for.
  bool Enforces(RvSQLOpcode comparison, size_t criterion, uint32_t value) const;

  // Makes this the scan of the keys whose criterion matches a constant, prepared pattern. False
  // when its range also holds keys that begin otherwise.
  bool AddPattern(size_t criterion, uint32_t pattern, RvSQLValueChain& values);

  // Up to the last one that has a bound.
  size_t CountCriteria() const;
  // Whether at most one object can come.
  bool IsUniqueEquality() const;
  void AddAdditionalIndex(const RvSQLInstructionPtr& scan);

  // What the choice between indexes goes by; neither depends on SET OPTIMIZE.
  int32_t KeyComplexity() const;
  int32_t KeyCost(RvSQLExecContext& context);

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void FreeRunResults(RvSQLExecContext& context) override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  bool IsSame(const RvSQLInstruction& other) const override;
  void UnshiftVariables(uint32_t by) override;
  bool SetSourceFlag(uint8_t label) override;
  oid_t ScannedClass() const override { return class_id_; }

  RvSQLList associated;
  RvSQLList additional_indexes;  // scans of the same register, intersected with this one
  uint32_t high_key_variable = 0;
  uint8_t loop_label = 0;

 private:
  bool YieldsDistinctObjects() const override;

  // In the order of the index.
  const Bound& start(size_t criterion) const;
  const Bound& end(size_t criterion) const;
  IndexNode MakeNode() const;
  const char* KindName() const;
  int32_t CostOfEntries(uint64_t entries) const;
  int32_t FilterComplexity() const;
  sts_status ReadCandidates(RvSQLExecContext& context, OidList& objects) const;

  RvSQLIndexInfo index_;
  oid_t class_id_;
  bool only_;
  bool reverse_;
  std::array<Range, kMaxKeySegments> ranges_{};
  uint32_t pattern_variable_ = 0;
  std::optional<uint64_t> entry_estimate_;
};

}  // namespace rv
