#pragma once

#include <optional>
#include <vector>

#include "ravonel/types.h"
#include "runtime/type_code.h"
#include "sql/common/nodes/paths.h"
#include "sql/plan/instruction.h"

namespace rv {

// Between two registers, follows a relationship forward or backward, or tests that their objects
// are linked, according to which of them are bound. On one register, binds or tests an object id
// or, with relationship 0, makes the register's id a value.
class RvSQL_IPs final : public RvSQLInstruction {
 public:
  // On one register `relationship` is the object id, or the variable that holds it.
  RvSQL_IPs(RvContext api, uint32_t source, uint32_t target, oid_t relationship, uint32_t level,
            uint32_t enclosing = PsNode::kNoEnclosing, bool oid_in_variable = false);

  bool is_navigation() const { return source != target; }
  bool IsPlainOid() const { return !is_navigation() && relationship == 0; }
  bool IsSameStep(const RvSQL_IPs& other) const;
  bool IsSingleValued() const { return (flags & PsNode::kSingleValued) != 0; }
  // Of going from the target to the source.
  int32_t ReverseCost() const;
  // Whether the step does no more than bind or test its registers.
  bool IsBare() const;

  void SetSuccessorList(RvSQLList list, uint32_t sort_selection_variable);
  // Makes the successor list read the successors of a whole group.
  void UseGroupSuccessors(uint32_t group_selection);
  void SetGroupList(RvSQLList list) { group_list = std::move(list); }
  bool HasGroupList() const { return !group_list.empty(); }

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void ResetRun(RvSQLExecContext& context) override;
  void FreeRunResults(RvSQLExecContext&) override { walk_.reset(); }
  void HoldPosition() override { hold_next_row_ = true; }
  void EndRow() override;

  int32_t ComputeCost(const RvSQLCostScope& scope) override;
  int32_t ComputeComplexity(const RvSQLCostScope& scope) override;
  void MarkDefinedVariables(RvSQLVarFlags& defined) const override;
  bool IsSame(const RvSQLInstruction& other) const override;
  void ShiftVariables(uint32_t by) override;
  void UnshiftVariables(uint32_t by) override;
  void NoteSourceOrder(uint32_t variable, bool& seen) override;

  uint32_t source;
  uint32_t target;
  oid_t relationship;
  oid_t inverse = 0;
  uint32_t level;  // the instruction flag that is set at the last successor
  uint32_t enclosing;
  bool oid_in_variable;

  uint32_t value_variable = 0;  // receives the id of a plain object step
  uint8_t flags = 0;            // PsNode::Flags
  uint32_t step_number = 0;     // among the steps of a column, from 1
  bool keep_empty = false;      // a source without successors gives one row, with object id 0

  // In a select list that the client computes: all successors belong to one row, and before they
  // are visited the reset variable, unless it is 0, becomes NULL.
  bool all_at_once = false;
  uint32_t reset_variable = 0;

  // For the server, which runs the first once for each source and the second for each group.
  RvSQLList successor_list;
  RvSQLList group_list;
  uint32_t sort_selection = 0;

 private:
  // The successors of one source object, as they are handed out row by row.
  struct Walk {
    oid_t source = 0;
    std::vector<oid_t> successors;
    size_t given = 0;
  };

  std::string Describe() const;

  void RunObjectId(RvSQLExecContext& context, const RvSQLRest& rest) const;
  void RunBackward(RvSQLExecContext& context, const RvSQLRest& rest) const;
  void RunLinkTest(RvSQLExecContext& context, const RvSQLRest& rest) const;
  void RunAllSuccessors(RvSQLExecContext& context, const RvSQLRest& rest) const;
  void RunNextSuccessor(RvSQLExecContext& context, const RvSQLRest& rest);
  bool ReadSuccessors(RvSQLExecContext& context, std::vector<oid_t>& successors) const;

  // Whether the query's own object is bound wherever the step stands; none before that is noted.
  std::optional<bool> after_source_;

  std::optional<Walk> walk_;
  bool hold_next_row_ = false;
  bool hold_this_row_ = false;
};

// The result variable of the first kGroupCollect in the step's group list; 0 when there is none.
uint32_t RvSQLFindGroupCollect(const RvSQL_IPs& step);

}  // namespace rv
