// What the optimiser knows about variables while it orders and prunes a filter. It first shifts the
// numbers of the object registers above those of the values, so that one table serves both.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sql/plan/instruction_list.h"

namespace rv {

// Of values, of object registers and of instruction flags, each.
inline constexpr uint32_t kMaxPlanVariables = 511;
inline constexpr uint32_t kVariableShift = kMaxPlanVariables;

inline constexpr int32_t kCostUnknown = 0x7FFFFFFF;
inline constexpr int32_t kCostInfinite = 0x7FFFFFFE;  // an operand has no value yet
inline constexpr int32_t kCostMaxFinite = 0x7FFFFFFD;
inline constexpr int32_t kCostFalse = 0;  // nothing can pass
inline constexpr int32_t kComplexityUnknown = -1;
inline constexpr int32_t kComplexityInfinite = 999;

// Infinite when either is, and otherwise at most kCostMaxFinite.
int32_t RvSQLAddCosts(int32_t a, int32_t b);
int32_t RvSQLMultiplyCosts(int32_t a, int32_t b);

// Which variables have a value at some point of a list. A number out of range never has one.
class RvSQLVarFlags {
 public:
  enum class State : uint8_t { kUndefined, kDefined, kBeingCosted };

  State state(uint32_t variable) const {
    return variable < states_.size() ? states_[variable] : State::kUndefined;
  }
  void set_state(uint32_t variable, State state) {
    if (variable < states_.size()) states_[variable] = state;
  }
  bool defines(uint32_t variable) const { return state(variable) == State::kDefined; }
  void Define(uint32_t variable) { set_state(variable, State::kDefined); }

  // Leaves defined only what `other` defines too.
  void Intersect(const RvSQLVarFlags& other);

  size_t Hash() const;

  auto operator<=>(const RvSQLVarFlags&) const = default;

 private:
  std::array<State, 2 * kMaxPlanVariables> states_ = {};
};

// The point of a filter at which an instruction is costed.
struct RvSQLCostScope {
  RvSQLExecContext& context;
  RvSQLVarFlags& defined;      // by the instructions placed so far
  const RvSQLVarFlags& given;  // from outside the filter
  const RvSQLList& filter;

  bool knows(uint32_t variable) const {
    return defined.defines(variable) || given.defines(variable);
  }
};

// The cheapest way for the filter to enumerate an object register without a path step.
int32_t RvSQLListSourceCost(const RvSQLCostScope& scope, uint32_t variable);

// `cost`, that of enumerating the register, or kCostInfinite when reaching it over one of the
// filter's path steps is cheaper.
int32_t RvSQLCheckPathDirection(const RvSQLCostScope& scope, uint32_t variable, int32_t cost);

// The product over the list; kComplexityInfinite as soon as one instruction has that.
int32_t RvSQLListComplexity(const RvSQLList& list, const RvSQLCostScope& scope);

// For each variable, the instruction that computes it and those that read it.
class RvSQLVariableUses {
 public:
  void SetDefiner(uint32_t variable, RvSQLInstruction& definer);
  void AddUser(uint32_t variable, RvSQLInstruction& user);
  // Takes back one AddUser.
  void RemoveUser(uint32_t variable, const RvSQLInstruction& user);
  void Forget(uint32_t variable) { records_.erase(variable); }
  void Clear() { records_.clear(); }

  // Null when there is none.
  RvSQLInstructionPtr definer(uint32_t variable) const;
  bool has_users(uint32_t variable) const;

 private:
  // Weak, as the table may outlast an instruction that was taken out of its list.
  struct Record {
    std::weak_ptr<RvSQLInstruction> definer;
    std::vector<std::weak_ptr<RvSQLInstruction>> users;
  };
  std::unordered_map<uint32_t, Record> records_;
};

void RvSQLListRegisterVariableUses(const RvSQLList& list, RvSQLVariableUses& uses);
// The same, into an emptied table.
void RvSQLRebuildVariableUses(const RvSQLList& list, RvSQLVariableUses& uses);

}  // namespace rv
