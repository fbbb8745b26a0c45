// Whether an object register is better enumerated, or reached from another over a path step.

#include <algorithm>

#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/planning.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// While a register is being costed, its sources do not look for a path to it in turn.
class BeingCosted {
 public:
  // The earlier state is read in the initializer list, before the body replaces it.
  BeingCosted(RvSQLVarFlags& flags, uint32_t variable)
      : flags_(flags), variable_(variable), before_(flags.state(variable)) {
    flags_.set_state(variable_, RvSQLVarFlags::State::kBeingCosted);
  }
  // A copy would put the state back a second time, possibly after it had changed.
  BeingCosted(const BeingCosted&) = delete;
  BeingCosted& operator=(const BeingCosted&) = delete;
  // Goes back to the state found, not to a fixed one, so marks on the same register can be nested.
  ~BeingCosted() { flags_.set_state(variable_, before_); }

 private:
  RvSQLVarFlags& flags_;
  const uint32_t variable_;
  const RvSQLVarFlags::State before_;
};

// The class scan of the register that an alternative begins with, or null.
RvSQLInstruction* leading_class_scan(const RvSQLInstructionPtr& alternative, uint32_t variable) {
  const RvSQLList& list = RvSQLAlternative(alternative);
  const bool scans =
      !list.empty() && list.front()->opcode == kClass && list.front()->ScansVariable(variable);
  return scans ? list.front().get() : nullptr;
}

int32_t alternatives_cost(const RvSQLCostScope& scope, const RvSQLList& alternatives,
                          uint32_t variable) {
  // The first alternative decides whether the whole OR can enumerate the register. The scans that
  // begin the alternatives are then added up, as with 30 and 50 for 80; a later alternative that
  // begins otherwise adds nothing.
  if (alternatives.empty() || !leading_class_scan(alternatives.front(), variable)) {
    return kCostInfinite;
  }
  int32_t sum = 0;
  for (const auto& alternative : alternatives) {
    if (RvSQLInstruction* const scan = leading_class_scan(alternative, variable)) {
      sum = RvSQLAddCosts(sum, scan->ComputeCost(scope));
    }
  }
  return sum;
}

int32_t enumeration_cost(const RvSQLCostScope& scope, const RvSQLInstructionPtr& instruction,
                         uint32_t variable) {
  if (const RvSQL_ILogique* const either = RvSQLAsOr(instruction)) {
    return alternatives_cost(scope, either->operands, variable);
  }
  const RvSQLOpcode opcode = instruction->opcode;
  // Other instructions cost infinity, which leaves them out of the minimum in RvSQLListSourceCost.
  const bool enumerates = opcode == kClass || opcode == kEp || opcode == kEpLike;
  return enumerates && instruction->ScansVariable(variable) ? instruction->ComputeCost(scope)
                                                            : kCostInfinite;
}

// Whether starting at the step's other end beats enumerating `variable` at `cost`.
bool other_end_is_cheaper(const RvSQLCostScope& scope, RvSQL_IPs& step, uint32_t variable,
                          int32_t cost) {
  const bool is_source = step.source == variable;
  const int32_t backward = step.ReverseCost();
  const int32_t forward = step.ComputeCost(scope);
  const int32_t other_end = RvSQLListSourceCost(scope, is_source ? step.target : step.source);
  // An infinite cost means that the way cannot be taken, so it must not enter the products below.
  if (std::max({backward, forward, other_end}) >= kCostInfinite) return false;
  // Compares two products of a start and a step. If `variable` is the source at cost 1000, with
  // forward 10, backward 2 and the other end at 100, 10000 is more than 200 and the other end
  // wins. A tie keeps the enumeration. The products are made in 64 bits because two 32-bit costs
  // can overflow.
  return int64_t{cost} * (is_source ? forward : backward) >
         int64_t{other_end} * (is_source ? backward : forward);
}

}  // namespace

int32_t RvSQLListSourceCost(const RvSQLCostScope& scope, uint32_t variable) {
  // A register that already has its value costs 1. This is asked before the mark below replaces
  // the state.
  if (scope.defined.defines(variable)) return 1;
  const BeingCosted mark(scope.defined, variable);
  int32_t best = kCostInfinite;
  for (const auto& instruction : scope.filter) {
    best = std::min(best, enumeration_cost(scope, instruction, variable));
  }
  // The cheapest enumeration in the filter, so 30 out of 400 and 30, or infinity when nothing
  // enumerates the register.
  return best;
}

// Gives `cost` back unchanged, or infinity as soon as one navigation step makes it cheaper to come
// from the other end. The register is marked meanwhile, since costing that other end goes through
// the same filter.
int32_t RvSQLCheckPathDirection(const RvSQLCostScope& scope, uint32_t variable, int32_t cost) {
  const BeingCosted mark(scope.defined, variable);
  for (const auto& instruction : scope.filter) {
    RvSQL_IPs* const step = instruction->As<RvSQL_IPs>();
    const bool touches =
        step && step->is_navigation() && (step->source == variable || step->target == variable);
    if (touches && other_end_is_cheaper(scope, *step, variable, cost)) return kCostInfinite;
  }
  return cost;
}

}  // namespace rv
