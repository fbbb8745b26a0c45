#include "sql/plan/planning.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "sql/plan/instruction.h"

namespace rv {
namespace {

int32_t saturated(int64_t cost) {
  return static_cast<int32_t>(std::min<int64_t>(cost, kCostMaxFinite));
}

}  // namespace

int32_t RvSQLAddCosts(int32_t a, int32_t b) {
  return std::max(a, b) >= kCostInfinite ? kCostInfinite : saturated(int64_t{a} + b);
}

int32_t RvSQLMultiplyCosts(int32_t a, int32_t b) {
  return std::max(a, b) >= kCostInfinite ? kCostInfinite : saturated(int64_t{a} * b);
}

void RvSQLVarFlags::Intersect(const RvSQLVarFlags& other) {
  for (uint32_t variable = 0; variable < states_.size(); ++variable) {
    const bool in_both = defines(variable) && other.defines(variable);
    states_[variable] = in_both ? State::kDefined : State::kUndefined;
  }
}

size_t RvSQLVarFlags::Hash() const {
  static_assert(sizeof(State) == 1);
  const std::string_view bytes(reinterpret_cast<const char*>(states_.data()), states_.size());
  return std::hash<std::string_view>()(bytes);
}

int32_t RvSQLListComplexity(const RvSQLList& list, const RvSQLCostScope& scope) {
  int32_t product = 1;
  for (const auto& instruction : list) {
    const int32_t complexity = instruction->ComputeComplexity(scope);
    if (complexity == kComplexityInfinite) return kComplexityInfinite;
    product = saturated(int64_t{product} * complexity);
  }
  return product;
}

void RvSQLVariableUses::SetDefiner(uint32_t variable, RvSQLInstruction& definer) {
  records_[variable].definer = definer.weak_from_this();
}

void RvSQLVariableUses::AddUser(uint32_t variable, RvSQLInstruction& user) {
  records_[variable].users.push_back(user.weak_from_this());
}

void RvSQLVariableUses::RemoveUser(uint32_t variable, const RvSQLInstruction& user) {
  const auto record = records_.find(variable);
  if (record == records_.end()) return;
  auto& users = record->second.users;
  const auto it = std::ranges::find(users, &user, [](auto& weak) { return weak.lock().get(); });
  if (it != users.end()) users.erase(it);
}

RvSQLInstructionPtr RvSQLVariableUses::definer(uint32_t variable) const {
  const auto record = records_.find(variable);
  return record == records_.end() ? nullptr : record->second.definer.lock();
}

bool RvSQLVariableUses::has_users(uint32_t variable) const {
  const auto record = records_.find(variable);
  return record != records_.end() &&
         std::ranges::any_of(record->second.users, [](auto& user) { return !user.expired(); });
}

void RvSQLListRegisterVariableUses(const RvSQLList& list, RvSQLVariableUses& uses) {
  for (const auto& instruction : list) instruction->RegisterVariableUses(uses);
}

void RvSQLRebuildVariableUses(const RvSQLList& list, RvSQLVariableUses& uses) {
  uses.Clear();
  RvSQLListRegisterVariableUses(list, uses);
}

}  // namespace rv
