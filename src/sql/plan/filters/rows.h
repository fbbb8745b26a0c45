#pragma once

#include <vector>

#include "sql/plan/column_table.h"
#include "sql/plan/instructions/group.h"

namespace rv {

// The server's recipe for the rows of a table: their columns, grouping, HAVING and window.
class RvSQL_IRows final : public RvSQLInstruction {
 public:
  using GroupKey = RvSQLGroupKey;

  // kRows or kRowsAggr, with at most kMaxGroupKeys keys. `columns` is null when there are none.
  RvSQL_IRows(RvSQLOpcode opcode, uint32_t row_variable, RvSQLColumnTablePtr columns,
              std::vector<GroupKey> group_keys = {});

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

  uint32_t row_variable;
  RvSQLColumnTablePtr columns;
  std::vector<GroupKey> group_keys;

  uint32_t selection = 0;        // the variable that holds the objects to make rows of
  uint32_t group_selection = 0;  // the variable that receives the objects of a group

  // Numbers or, with the flag, the variables that hold them (kNoVariable for none).
  uint32_t limit = 0;
  uint32_t offset = 0;
  bool limit_is_variable = false;
  uint32_t parallel = 0;
  bool parallel_is_variable = false;

  bool filter = false;  // a row counts only when the lists of its columns run to their end
  RvSQLList having;
  bool having_late = false;  // HAVING runs after the columns, whose values it reads
};

}  // namespace rv
