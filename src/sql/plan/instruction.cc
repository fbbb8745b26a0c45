/*
 * Holds what plan instructions have in common, and the default behaviour that subclasses override;
 * the bare TRUE and FALSE instructions are run, costed and printed by these defaults. It also
 * keeps each instruction's dependents through weak references, and takes an instruction out of a
 * list when its result has no reader. Subclasses build their trace lines on PrintLine, which adds
 * the use count, cost and complexity.
 */
#include "sql/plan/instruction.h"

#include <fmt/core.h>

#include <algorithm>
#include <ranges>

#include "client/api/sql/type_names.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

// Dependents can form cycles, so a trace shows them only this deep.
constexpr int kMaxDependentsIndent = 5;

long uses_of(const RvSQLInstruction& instruction) {
  // Asks through the weak pointer, since a shared one would count itself. An instruction that no
  // shared pointer owns gives 0.
  return instruction.weak_from_this().use_count();
}

}  // namespace

const char* RvSQLEncodingName(SqlEncoding encoding) {
  if (encoding == SqlEncoding::kUtf16) return "UTF16";
  return encoding == SqlEncoding::kUtf8 ? "UTF8" : "ASCII";
}

void RvSQLPrintIndented(std::FILE* out, int indent, std::string_view text) {
  // The empty string is padded to `indent` characters, so 4 gives four spaces. `indent` must not
  // be negative, as fmt rejects such a width.
  std::fputs(fmt::format("{:{}}{}\n", "", indent, text).c_str(), out);
}

void RvSQLInstruction::Serialize(RvSQLPlanWriter& writer) const {
  // The head alone suffices for an instruction without operands. A subclass with fields of its own
  // has to override this for them to reach the plan.
  writer.WriteNode(*this, NodeHead{});
}

void RvSQLInstruction::Print(std::FILE* out, int indent) const {
  if (opcode == RvSQLOpcode::kFalse || opcode == RvSQLOpcode::kTrue) {
    const char* const name = opcode == RvSQLOpcode::kTrue ? "TRUE" : "FALSE";
    return RvSQLPrintIndented(out, indent, fmt::format("({} {})", uses_of(*this), name));
  }
  PrintLineWithoutAlias(
      out, indent, fmt::format("RvSQLInstruction UNKNOWN op={}", static_cast<uint32_t>(opcode)));
}

void RvSQLInstruction::PrintDependents(std::FILE* out, int indent) const {
  if (dependents().empty()) return;
  RvSQLPrintIndented(out, indent, "Dependents:");
  // Checked after the heading, so that a trace cut short still shows that there are dependents.
  if (indent >= kMaxDependentsIndent) return RvSQLPrintIndented(out, indent, "...");
  for (const auto& weak : dependents_ | std::views::reverse) {
    // Not held while it prints, as that would count as a use.
    if (const RvSQLInstruction* dependent = weak.lock().get()) dependent->Print(out, indent);
  }
}

void RvSQLInstruction::PrintLine(std::FILE* out, int indent, std::string_view text) const {
  PrintLineWithoutAlias(out, indent, std::string(text) + AliasPart());
}

void RvSQLInstruction::PrintLineWithoutAlias(std::FILE* out, int indent,
                                             std::string_view text) const {
  RvSQLPrintIndented(
      out, indent,
      fmt::format("({} {} cost={} complexity={})", uses_of(*this), text, cost, complexity));
}

std::string RvSQLInstruction::AliasPart() const {
  if (!is_projection) return {};
  return fmt::format(" aliasName={} projResType={}", alias, RvSQLTypeName(result_type.type));
}

void RvSQLInstruction::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  // Not continuing is how an instruction fails: FALSE returns here and nothing behind it runs.
  if (opcode == RvSQLOpcode::kTrue) RvSQLContinue(context, rest);
}

void RvSQLInstruction::ResetRun(RvSQLExecContext& context) { context.ClearCurrentResult(*this); }

void RvSQLInstruction::HoldDependents() const {
  if (dependents_.empty()) return;
  std::vector<RvSQLInstructionPtr> held = dependents();
  // `held` grows while it is walked, hence the index instead of iterators. The search for
  // duplicates is what ends a cycle: if A leads to B and B back to A, the list stops at A, B.
  for (size_t i = 0; i < held.size(); ++i) {
    held[i]->HoldPosition();
    for (RvSQLInstructionPtr& further : held[i]->dependents()) {
      if (std::ranges::find(held, further) == held.end()) held.push_back(std::move(further));
    }
  }
}

int32_t RvSQLInstruction::ComputeCost(const RvSQLCostScope&) {
  return cost = opcode == RvSQLOpcode::kFalse ? kCostFalse : 1;
}

int32_t RvSQLInstruction::ComputeComplexity(const RvSQLCostScope&) { return complexity = 1; }

void RvSQLInstruction::AddDependent(const RvSQLInstructionPtr& dependent) {
  // An entry whose instruction is gone locks to null, so it matches no living dependent. It stays
  // in the list, and readers skip it.
  const auto is_it = [&](const auto& weak) { return weak.lock() == dependent; };
  if (std::ranges::none_of(dependents_, is_it)) dependents_.push_back(dependent);
}

std::vector<RvSQLInstructionPtr> RvSQLInstruction::dependents() const {
  std::vector<RvSQLInstructionPtr> living;
  // Newest first. The pointers returned are strong, so they raise the use counts for as long as
  // the caller keeps them.
  for (const auto& weak : dependents_ | std::views::reverse) {
    if (auto dependent = weak.lock()) living.push_back(std::move(dependent));
  }
  return living;
}

void RvSQLInstruction::EliminateUnlessRead(RvSQLList& list, RvSQLVariableUses& uses,
                                           std::span<const uint32_t> operands, bool cascade) {
  const uint32_t result = ResultVariable();
  // The list may hold the last reference, and removal would then destroy this instruction while
  // the lines below still use it. It must be owned by a shared pointer, or shared_from_this
  // throws.
  const RvSQLInstructionPtr keep_alive = shared_from_this();
  // Removal is tried only when there is no reader. If the list does not contain the instruction,
  // the uses stay as they are.
  if (uses.has_users(result) || !RvSQLListRemoveInstruction(list, *this)) return;

  uses.Forget(result);
  // All operands are released before the cascade, so that each definer is judged without this
  // instruction as a reader. A definer that goes may in turn take its own operands' definers
  // along.
  for (const uint32_t operand : operands) uses.RemoveUser(operand, *this);
  if (!cascade) return;
  for (const uint32_t operand : operands) {
    if (const auto definer = uses.definer(operand)) definer->EliminateIfNoReader(list, uses);
  }
}

}  // namespace rv
