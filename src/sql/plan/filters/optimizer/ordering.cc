/*
 * Orders a filter greedily: each round costs the waiting instructions against the variables
 * defined so far, places the best one and marks what it defines. A connective is ordered
 * recursively into a copy, whose cost then competes with those of the plain instructions. As the
 * same connective is tried in many rounds, its orders are kept in a table that hangs on the
 * context and lives until the outermost call returns. The table relies on addresses, so no list
 * may change while it exists. Costing a list is the same work as ordering it, with the
 * instructions thrown away.
 */
#include "sql/plan/filters/optimizer/ordering.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>

#include "sql/plan/exec_context.h"
#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/optimizer/simplify.h"
#include "sql/plan/filters/scan.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

bool is_connective(const RvSQLInstruction& instruction) {
  return instruction.opcode == kAnd || instruction.opcode == kOr;
}

// Whether some objects can make it fail, as they can a division.
bool may_fail(const RvSQLInstruction& instruction) {
  const RvSQLOpcode opcode = instruction.opcode;
  // The range goes by the position of opcodes in the enum: an opcode added between kListCount and
  // kRound counts as one that may fail.
  return opcode == kEval || (opcode >= kListCount && opcode <= kRound) || opcode == kObjectCast ||
         opcode == kCallMethod || opcode == kSuccessor || opcode == kPsAggr;
}

// Greedy: the next instruction is the cheapest that can run, then the least complex, then the
// first.
class Orderer {
 public:
  // `scope_` refers to `defined_`, which therefore has to be declared before it. Both `defined_`
  // and `waiting_` are copies, so the caller's flags and list stay as they are.
  explicit Orderer(const RvSQLCostScope& outer)
      : defined_(outer.defined),
        scope_{outer.context, defined_, outer.given, outer.filter},
        waiting_(outer.filter) {}

  RvSQLOptimizedFilter Run() {
    while (!waiting_.empty()) {
      const Choice choice = Choose();
      // One instruction that can never run spoils the whole order, so what has been placed is
      // given up and the list goes back as it came.
      if (choice.cost == kCostInfinite) return {scope_.filter, kCostInfinite};
      if (choice.cost == kCostFalse) return False();
      Place(choice);
    }
    return std::move(placed_);
  }

 private:
  struct Choice {
    RvSQLListNode node = {};
    RvSQLInstructionPtr instruction = nullptr;  // of a connective, the ordered copy
    int32_t cost = kCostInfinite;
    int32_t complexity = 0;
  };

  Choice Choose() {
    Choice best;
    // Prologue instructions at the front are placed one by one in their given order, without
    // competing on cost. If one cannot run, nothing behind it is tried.
    if (RvSQLIsPrologue(*waiting_.front())) {
      Consider(waiting_.begin(), best);
      return best;
    }

    // What may fail waits for the tests written before it: in "b > 0 AND a / b > 1" the first is
    // there to protect the second.
    Choice held_back;
    // Only what stands earlier in the list holds back an instruction that may fail. If the
    // division comes first, as in "a / b > 1 AND b > 0", it competes in `best` like any other.
    bool has_earlier_test = false;
    for (auto node = waiting_.begin(); node != waiting_.end(); ++node) {
      if (is_connective(**node)) {
        has_earlier_test = true;
      } else if (Consider(node, has_earlier_test && may_fail(**node) ? held_back : best) <
                 kCostOfScan) {
        has_earlier_test = true;
      }
    }

    // A connective costs more than a test, and is dear to cost: its lists have to be ordered.
    if (best.cost <= kCostOfTest) return best;
    for (auto node = waiting_.begin(); node != waiting_.end(); ++node) {
      if (is_connective(**node)) Consider(node, best);
    }
    // A held back instruction gets its turn only when neither a plain instruction nor a connective
    // can run. If there is none either, the choice keeps its infinite cost and Run gives up.
    return best.instruction ? best : held_back;
  }

  // Makes the instruction the choice if it is better, and gives its cost.
  int32_t Consider(RvSQLListNode node, Choice& best) {
    RvSQLInstructionPtr instruction = *node;
    int32_t cost;
    if (is_connective(*instruction)) {
      instruction = RvSQLOrderConnective(*instruction->As<RvSQL_ILogique>(), scope_);
      cost = instruction->cost;
    } else {
      cost = instruction->ComputeCost(scope_);
    }
    // The complexity is worked out only for an instruction that at least ties on cost.
    if (cost >= kCostInfinite || cost > best.cost) return cost;

    const int32_t complexity = instruction->ComputeComplexity(scope_);
    // The comparison is strict, so the first of two equals stays. With a best of cost 4 and
    // complexity 2, another 4 and 2 changes nothing, while 4 and 1 takes over.
    if (std::tie(cost, complexity) < std::tie(best.cost, best.complexity)) {
      best = {node, std::move(instruction), cost, complexity};
    }
    return cost;
  }

  // Marking changes `defined_`, which the next round sees through `scope_`: a comparison can
  // become runnable once the read that it needs has been placed.
  void Place(const Choice& choice) {
    if (is_connective(*choice.instruction)) {
      scope_.context.connective_orders->MarkDefined(choice.instruction, defined_);
    } else {
      choice.instruction->MarkDefinedVariables(defined_);
    }
    placed_.instructions.push_back(choice.instruction);
    placed_.cost = RvSQLAddCosts(placed_.cost, choice.cost);
    waiting_.erase(choice.node);
  }

  RvSQLOptimizedFilter False() const {
    // Starts from the list as given, not from `placed_`, which lacks the instructions still
    // waiting.
    RvSQLOptimizedFilter filter = {scope_.filter, kCostFalse};
    RvSQLMakeFalse(filter.instructions);
    return filter;
  }

  RvSQLVarFlags defined_;
  const RvSQLCostScope scope_;
  RvSQLList waiting_;
  RvSQLOptimizedFilter placed_;
};

RvSQLOptimizedFilter order_at(const RvSQLList& list, const RvSQLCostScope& scope) {
  return RvSQLOrderFilterList({scope.context, scope.defined, scope.given, list});
}

std::shared_ptr<RvSQL_ILogique> order_connective(const RvSQL_ILogique& connective,
                                                 const RvSQLCostScope& scope) {
  const std::shared_ptr<RvSQL_ILogique> ordered = connective.With({});
  if (!connective.is_or()) {
    RvSQLOptimizedFilter group = order_at(connective.operands, scope);
    ordered->operands = std::move(group.instructions);
    ordered->cost = group.cost;
    return ordered;
  }

  // An OR without alternatives keeps this cost.
  ordered->cost = kCostFalse;
  // Each operand of an OR has to be a connective itself, as the result of the cast is used without
  // a test.
  for (const RvSQLInstructionPtr& alternative : connective.operands) {
    ordered->operands.push_back(RvSQLOrderConnective(*alternative->As<RvSQL_ILogique>(), scope));
    ordered->cost = RvSQLAddCosts(ordered->cost, ordered->operands.back()->cost);
    // The copy lacks the remaining alternatives now. That does no harm in the ordering, since
    // Consider never chooses an infinite cost.
    if (ordered->cost == kCostInfinite) break;
  }
  return ordered;
}

// Has the context remember orders until the outermost call of the ordering returns.
class RememberOrders {
 public:
  explicit RememberOrders(RvSQLExecContext& context) : context_(context) {
    // Only the outermost call finds no table and makes one. Nested calls use that one and leave
    // `own_` empty, so their destructors do not take it away too early.
    if (!context_.connective_orders) context_.connective_orders = &own_.emplace();
  }
  ~RememberOrders() {
    if (own_) context_.connective_orders = nullptr;
  }
  RememberOrders(const RememberOrders&) = delete;
  RememberOrders& operator=(const RememberOrders&) = delete;

 private:
  RvSQLExecContext& context_;
  std::optional<RvSQLConnectiveOrders> own_;
};

}  // namespace

RvSQLOptimizedFilter RvSQLOrderFilterList(const RvSQLCostScope& scope) {
  const RememberOrders remember(scope.context);
  return Orderer(scope).Run();
}

int32_t RvSQLFilterListCost(const RvSQLList& list, const RvSQLCostScope& scope) {
  return order_at(list, scope).cost;
}

std::shared_ptr<RvSQL_ILogique> RvSQLOrderConnective(const RvSQL_ILogique& connective,
                                                     const RvSQLCostScope& scope) {
  const RememberOrders remember(scope.context);
  RvSQLConnectiveOrders& orders = *scope.context.connective_orders;
  if (const std::shared_ptr<RvSQL_ILogique> known = orders.Find(connective, scope)) {
    // A copy of its own, as the caller may place it.
    const std::shared_ptr<RvSQL_ILogique> copy = known->With(known->operands);
    copy->cost = known->cost;
    return copy;
  }
  std::shared_ptr<RvSQL_ILogique> ordered = order_connective(connective, scope);
  orders.Add(connective, scope, ordered);
  return ordered;
}

// The flags are part of the key by value, because they change from round to round. The rest goes
// by address, so an equal list elsewhere is a different point.
RvSQLConnectiveOrders::Point RvSQLConnectiveOrders::PointOf(const RvSQL_ILogique& connective,
                                                            const RvSQLCostScope& scope) {
  return {&connective, &scope.given, &scope.filter, scope.defined};
}

size_t RvSQLConnectiveOrders::PointHash::operator()(const Point& point) const {
  constexpr size_t kMultiplier = 31;  // an odd prime spreads the addresses over the bits
  size_t hash = point.defined.Hash();
  for (const void* address :
       {static_cast<const void*>(point.connective), static_cast<const void*>(point.given),
        static_cast<const void*>(point.filter)}) {
    // For a flags hash d and address hashes c, g and f this gives 29791d + 961c + 31g + f,
    // wrapping around on overflow.
    hash = hash * kMultiplier + std::hash<const void*>()(address);
  }
  return hash;
}

std::shared_ptr<RvSQL_ILogique> RvSQLConnectiveOrders::Find(const RvSQL_ILogique& connective,
                                                            const RvSQLCostScope& scope) const {
  const auto found = orders_.find(PointOf(connective, scope));
  return found == orders_.end() ? nullptr : found->second.ordered;
}

void RvSQLConnectiveOrders::Add(const RvSQL_ILogique& connective, const RvSQLCostScope& scope,
                                std::shared_ptr<RvSQL_ILogique> ordered) {
  // A connective that no pointer owns could be followed by another at its address.
  std::shared_ptr<const RvSQLInstruction> owner = connective.weak_from_this().lock();
  // Without an entry the connective is merely ordered again at its next try.
  if (!owner) return;
  orders_.emplace(PointOf(connective, scope), Order{std::move(owner), std::move(ordered)});
}

void RvSQLConnectiveOrders::MarkDefined(const RvSQLInstructionPtr& connective,
                                        RvSQLVarFlags& defined) {
  const Effect& effect = EffectOf(connective);
  if (effect.clears) {
    for (uint32_t variable = 0; variable < 2 * kMaxPlanVariables; ++variable) {
      if (defined.state(variable) == RvSQLVarFlags::State::kBeingCosted) {
        defined.set_state(variable, RvSQLVarFlags::State::kUndefined);
      }
    }
  }
  for (const uint32_t variable : effect.defines) defined.Define(variable);
}

// Marking is the same whatever the flags hold, except that an OR undefines what was only being
// costed. An AND has the effects of its operands one after the other, an OR what all its
// alternatives define, and clears.
const RvSQLConnectiveOrders::Effect& RvSQLConnectiveOrders::EffectOf(
    const RvSQLInstructionPtr& instruction) {
  // The entry holds a pointer to its instruction, so the address cannot pass to another one while
  // the table exists.
  if (const auto known = effects_.find(instruction.get()); known != effects_.end()) {
    return known->second.second;
  }

  Effect effect;
  if (const auto* connective = instruction->As<RvSQL_ILogique>()) {
    bool first = true;
    for (const RvSQLInstructionPtr& operand : connective->operands) {
      // The recursion adds entries to `effects_`, but an unordered_map keeps references to its
      // elements valid when it grows.
      const Effect& own = EffectOf(operand);
      std::vector<uint32_t> merged;
      if (!connective->is_or()) {
        // Both merges need ascending input and give ascending output. Operands that define {1, 2}
        // and {2, 3} give an AND {1, 2, 3} and an OR {2}.
        std::ranges::set_union(effect.defines, own.defines, std::back_inserter(merged));
      } else if (first) {
        // The first alternative is taken whole, as an intersection with the still empty set would
        // stay empty.
        merged = own.defines;
      } else {
        std::ranges::set_intersection(effect.defines, own.defines, std::back_inserter(merged));
      }
      effect.defines = std::move(merged);
      effect.clears = effect.clears || own.clears;
      first = false;
    }
    effect.clears = effect.clears || (connective->is_or() && !connective->operands.empty());
  } else {
    // Being costed everywhere, so that a clearing shows.
    RvSQLVarFlags probe;
    for (uint32_t variable = 0; variable < 2 * kMaxPlanVariables; ++variable) {
      probe.set_state(variable, RvSQLVarFlags::State::kBeingCosted);
    }
    instruction->MarkDefinedVariables(probe);
    // What has become defined is an effect of the instruction, and what has become undefined shows
    // a clearing. Going upwards keeps `defines` ascending.
    for (uint32_t variable = 0; variable < 2 * kMaxPlanVariables; ++variable) {
      if (probe.defines(variable)) effect.defines.push_back(variable);
      effect.clears = effect.clears || probe.state(variable) == RvSQLVarFlags::State::kUndefined;
    }
  }
  return effects_.emplace(instruction.get(), std::pair{instruction, std::move(effect)})
      .first->second.second;
}

bool RvSQLIsMovable(const RvSQLInstruction& instruction) {
  static constexpr RvSQLOpcode kMovable[] = {
      kClass,  kType,      kNotType, kPs,      kEp,          kNotEp,
      kEpLike, kNotEpLike, kLike,    kNotLike, kListContain, kListNotContain,
  };
  // A read is judged here alone and never reaches the table below: it has to take its object from
  // a register and must not be able to fail.
  if (const auto* read = instruction.As<RvSQL_IAttribute>()) {
    return read->source == ObjectSource::kRegister && !may_fail(*read);
  }
  return is_comparison(instruction.opcode) ||
         std::ranges::find(kMovable, instruction.opcode) != std::end(kMovable);
}

}  // namespace rv
