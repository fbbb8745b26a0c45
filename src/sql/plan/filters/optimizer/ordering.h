// Puts the instructions of a shifted filter into the order in which they are cheapest to run.
// Nothing here changes the lists that it is given.

#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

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

// The orders found for connectives during one call of the two functions above, which change no
// list. The best order of a connective then depends only on what is defined where it stands, and
// is found once for each such point: a list tries each of its connectives at every step, so
// ordering nested connectives afresh each time takes exponential time in their depth.
class RvSQLConnectiveOrders {
 public:
  // Null when the connective has not been ordered at this point.
  std::shared_ptr<RvSQL_ILogique> Find(const RvSQL_ILogique& connective,
                                       const RvSQLCostScope& scope) const;
  void Add(const RvSQL_ILogique& connective, const RvSQLCostScope& scope,
           std::shared_ptr<RvSQL_ILogique> ordered);

  // The same as `connective->MarkDefinedVariables(defined)`, which walks all that the connective
  // holds, for each list that it is placed in.
  void MarkDefined(const RvSQLInstructionPtr& connective, RvSQLVarFlags& defined);

 private:
  // What marking an instruction does to any flags: it defines `defines`, and when `clears` (as an
  // OR does) the variables that were only being costed are undefined after it.
  struct Effect {
    std::vector<uint32_t> defines;  // ascending
    bool clears = false;
  };

  const Effect& EffectOf(const RvSQLInstructionPtr& instruction);

  struct Point {
    const RvSQLInstruction* connective;
    const RvSQLVarFlags* given;
    const RvSQLList* filter;
    RvSQLVarFlags defined;

    bool operator==(const Point&) const = default;
  };
  struct PointHash {
    size_t operator()(const Point& point) const;
  };
  struct Order {
    // Keeps the address of the connective from being reused while the orders are kept.
    std::shared_ptr<const RvSQLInstruction> connective;
    std::shared_ptr<RvSQL_ILogique> ordered;
  };

  static Point PointOf(const RvSQL_ILogique& connective, const RvSQLCostScope& scope);

  std::unordered_map<Point, Order, PointHash> orders_;
  // Of connectives, which the entries keep alive.
  std::unordered_map<const RvSQLInstruction*, std::pair<RvSQLInstructionPtr, Effect>> effects_;
};

// The class scans and tests, steps, reads, lookups and comparisons that cannot fail and have no
// effect, and so may be moved into and out of an OR.
bool RvSQLIsMovable(const RvSQLInstruction& instruction);

}  // namespace rv
