/*
 * Runs a list on the client by handing each instruction the rest of the list, and applies bulk
 * operations to lists. RvSQLListExecuteOnClient starts RvSQLContinue, which runs one instruction;
 * that one calls RvSQLContinue again for each binding that passes, so the run is a depth-first
 * recursion and not a loop. Nested lists are chained through RvSQLRest, whose depth tells an inner
 * end from the outermost one.
 */
#include "sql/plan/instruction_list.h"

#include <algorithm>

#include "sql/plan/exec_context.h"
#include "sql/plan/instruction.h"

namespace rv {

RvSQLRest RvSQLRest::Within(const RvSQLList& inner) const {
  RvSQLRest rest(inner);
  rest.depth_ = depth_ + 1;
  return rest;
}

RvSQLRest RvSQLRest::After(const RvSQLList& inner) const {
  RvSQLRest rest = Within(inner);
  rest.then_ = this;
  return rest;
}

void RvSQLContinue(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (context.stopped()) return;
  if (rest.next_ != rest.end_) {
    // The copy is advanced before the call, so the instruction receives what follows it. The
    // caller's rest stays unchanged, and an instruction can continue it once per binding: with [A,
    // B] and three bindings in A, B runs three times.
    RvSQLRest further = rest;
    (*further.next_++)->ExecuteOnClient(context, further);
  } else if (rest.then_) {
    RvSQLContinue(context, *rest.then_);
  } else if (rest.depth_ == 0) {
    // An inner list made by Within ends silently here, since it has no successor and its depth is
    // at least 1.
    context.NoteEndOfList();
  }
}

sts_status RvSQLListExecuteOnClient(const RvSQLList& list, RvSQLExecContext& context) {
  RvSQLContinue(context, RvSQLRest(list));
  return context.status();
}

bool RvSQLListRemoveInstruction(RvSQLList& list, const RvSQLInstruction& instruction) {
  const auto node = std::ranges::find(list, &instruction, &RvSQLInstructionPtr::get);
  if (node == list.end()) return false;
  // This may release the last owner, so the caller's reference can dangle afterwards.
  list.erase(node);
  return true;
}

RvSQLInstruction* RvSQLListFind(const RvSQLList& list, RvSQLOpcode opcode) {
  const auto node = std::ranges::find(list, opcode, &RvSQLInstruction::opcode);
  return node == list.end() ? nullptr : node->get();
}

bool RvSQLListHasExit(const RvSQLList& list) {
  return std::ranges::any_of(list, &RvSQLInstruction::HasExit);
}

bool RvSQLListConstantTruth(const RvSQLList& list, uint32_t variable) {
  for (const auto& instruction : list) {
    const RvSQLSourceTest answer = instruction->TestSourceOf(variable);
    // Neutral instructions are skipped; the first other answer decides, and later ones are not
    // asked.
    if (answer != RvSQLSourceTest::kNeutral) return answer == RvSQLSourceTest::kEnumerates;
  }
  return false;
}

void RvSQLListRenameVariable(const RvSQLList& list, uint32_t from, uint32_t to) {
  for (const auto& instruction : list) instruction->RenameVariable(from, to);
}

void RvSQLListNoteSourceOrder(const RvSQLList& list, uint32_t variable) {
  bool seen = false;
  for (const auto& instruction : list) instruction->NoteSourceOrder(variable, seen);
}

void RvSQLListResetRun(const RvSQLList& list, RvSQLExecContext& context) {
  for (const auto& instruction : list) instruction->ResetRun(context);
}

void RvSQLListFreeRunResults(const RvSQLList& list, RvSQLExecContext& context) {
  for (const auto& instruction : list) instruction->FreeRunResults(context);
}

void RvSQLListPrint(const RvSQLList& list, std::FILE* out, int indent) {
  for (const auto& instruction : list) instruction->Print(out, indent);
}

void RvSQLPrintInstructionList(const RvSQLList& list, std::FILE* out, int indent) {
  RvSQLListPrint(list, out, indent);
  std::fflush(out);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace rv
