// Puts the instructions of a shifted filter into the order in which they are cheapest to run.
// Nothing here changes the lists that it is given.

#pragma once

#include <cstdint>
#include <memory>

#include "sql/plan/filters/optimizer/optimizer.h"
#include "sql/plan/planning.h"

namespace rv {

class RvSQL_ILogique;

// The list is `scope.filter`. Its cost is 1 plus those of its instructions; or kCostFalse, and the
// list FALSE, when nothing can pass; or kCostInfinite, and the list as given, when some instruction
// can be placed nowhere.
RvSQLOptimizedFilter RvSQLOrderFilterList(const RvSQLCostScope& scope);

// The cost of `list` where `scope.filter` stands.
int32_t RvSQLFilterListCost(const RvSQLList& list, const RvSQLCostScope& scope);

// A copy that has its lists ordered for this point of a filter, and its cost set.
std::shared_ptr<RvSQL_ILogique> RvSQLOrderConnective(const RvSQL_ILogique& connective,
                                                     const RvSQLCostScope& scope);

// The class scans and tests, steps, reads, lookups and comparisons that cannot fail and have no
// effect, and so may be moved into and out of an OR.
bool RvSQLIsMovable(const RvSQLInstruction& instruction);

}  // namespace rv
