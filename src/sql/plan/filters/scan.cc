#include "sql/plan/filters/scan.h"

#include "client/api/sql/statement.h"
#include "sql/plan/exec_context.h"

namespace rv {

// Behind a scan of another register the same object can come again and again, so the search ends
// there too.
RvSQLSourceTest RvSQLScan::TestSourceOf(uint32_t number) const {
  return number == variable && YieldsDistinctObjects() ? RvSQLSourceTest::kEnumerates
                                                       : RvSQLSourceTest::kEndsSearch;
}

void RvSQLScan::NoteSourceOrder(uint32_t number, bool& seen) { seen = seen || number == variable; }

int32_t RvSQLScan::EnumerationCost(const RvSQLCostScope& scope, int32_t own_cost) const {
  const bool is_being_weighed = scope.defined.state(variable) == RvSQLVarFlags::State::kBeingCosted;
  return is_being_weighed ? own_cost : RvSQLCheckPathDirection(scope, variable, own_cost);
}

bool RvSQLScan::IgnoresSizes(const RvSQLCostScope& scope) {
  return (scope.context.statement().options().optimize & kOptimizeRelationship) != 0;
}

}  // namespace rv
