/*
 * Turns a filter tree into a flatter, shorter list that lets the same rows through. Normalizing
 * gives equal attribute reads one variable, flattens, has the comparisons merged, and flattens
 * again, since merging can leave alternatives empty or FALSE. Flattening a list and resolving an
 * OR call each other, so inner lists are finished before the list around them looks at their size
 * or content.
 */
#include "sql/plan/filters/optimizer/simplify.h"

#include <algorithm>
#include <vector>

#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/path_step.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

bool is_prologue(const RvSQLInstructionPtr& instruction) { return RvSQLIsPrologue(*instruction); }

// Takes the prologue's instructions out of the list, in their order.
RvSQLList take_prologue(RvSQLList& list) {
  RvSQLList prologue;
  for (auto node = list.begin(); node != list.end();) {
    // The iterator moves on before the splice: afterwards the node belongs to `prologue`, and its
    // successor would be looked up there.
    const auto current = node++;
    if (is_prologue(*current)) prologue.splice(prologue.end(), list, current);
  }
  return prologue;
}

// Whether running it again, with the same operands, can make no difference.
bool is_idempotent(const RvSQLInstruction& instruction, bool patterns_are_fixed) {
  if (instruction.is_projection || !instruction.dependents().empty()) return false;
  switch (instruction.opcode) {
    case kPs:
      return instruction.As<RvSQL_IPs>()->IsBare();
    case kLike:
    case kNotLike:
      // A kSetPattern in the list can change what an equal LIKE matches, so a second LIKE counts
      // as a repetition only when the list has none.
      return patterns_are_fixed;
    case kAttribute:
    case kClass:
    case kIndex:
    case kIndexLike:
    case kIndexLikeS:
    case kListContain:
    case kListNotContain:
      return true;
    default:
      return is_comparison(instruction.opcode) || RvSQLIsPrologue(instruction);
  }
}

void drop_repetitions(RvSQLList& list) {
  const bool patterns_are_fixed = !RvSQLListHasOpcode(list, kSetPattern);
  std::vector<const RvSQLInstruction*> seen;
  list.remove_if([&](const RvSQLInstructionPtr& instruction) {
    if (!is_idempotent(*instruction, patterns_are_fixed)) return false;
    const bool is_repetition = std::ranges::any_of(seen, [&](const RvSQLInstruction* earlier) {
      // The result variables have to agree too, as IsSame also holds for two reads with different
      // results. Dropping the second of those would leave the readers of its variable without a
      // definer.
      return earlier->opcode == instruction->opcode &&
             earlier->ResultVariable() == instruction->ResultVariable() &&
             earlier->IsSame(*instruction);
    });
    if (!is_repetition) seen.push_back(instruction.get());
    return is_repetition;
  });
}

// The OR that is all there is to an alternative of `outer`, if the two can be one.
RvSQL_ILogique* nested_or(const RvSQLList& alternative, const RvSQL_ILogique& outer) {
  RvSQL_ILogique* const inner = alternative.size() == 1 ? RvSQLAsOr(alternative.front()) : nullptr;
  const bool is_alike =
      inner && inner->variable == outer.variable && inner->is_projected == outer.is_projected;
  return is_alike ? inner : nullptr;
}

// What stands for the OR in its list.
RvSQLList flatten_or(const RvSQL_ILogique& connective) {
  RvSQLList flat;
  RvSQLList alternatives;
  for (const RvSQLInstructionPtr& operand : connective.operands) {
    RvSQLList& alternative = RvSQLAlternative(operand);
    RvSQLFlattenFilterList(alternative);
    // The prologue leaves before the size is looked at. An alternative of bindings alone is then
    // empty, which means true, and the whole OR shrinks to the instructions hoisted so far.
    RvSQLListAppend(flat, take_prologue(alternative));
    if (alternative.empty()) return flat;

    if (RvSQL_ILogique* inner = nested_or(alternative, connective)) {
      // "(A) OR ((B) OR (C))" becomes one OR of A, B and C. The inner alternatives were already
      // flattened by the call above.
      RvSQLListAppend(alternatives, std::move(inner->operands));
    } else if (!RvSQLListHasOpcode(alternative, kFalse)) {
      alternatives.push_back(operand);
    }
  }

  if (alternatives.empty()) {
    RvSQLListEmplace<RvSQLInstruction>(flat, kFalse);
  } else if (alternatives.size() == 1) {
    RvSQLListAppend(flat, std::move(RvSQLAlternative(alternatives.front())));
  } else {
    flat.push_back(connective.With(std::move(alternatives)));
  }
  return flat;
}

void collect_reads(const RvSQLList& list, std::vector<RvSQLInstruction*>& reads) {
  for (const RvSQLInstructionPtr& instruction : list) {
    if (const auto* connective = instruction->As<RvSQL_ILogique>()) {
      collect_reads(connective->operands, reads);
    } else if (instruction->opcode == kAttribute && !instruction->is_projection) {
      reads.push_back(instruction.get());
    }
  }
}

// Gives all reads of one attribute of one object the same result variable, so that what is made of
// them can be compared. A read that finds its result computed just passes on. One whose reader is
// unknown, as it may stand in another list, keeps its own.
void unify_attribute_reads(const RvSQLList& list) {
  RvSQLVariableUses uses;
  RvSQLListRegisterVariableUses(list, uses);
  std::vector<RvSQLInstruction*> reads;
  collect_reads(list, reads);
  std::erase_if(reads, [&](const auto* read) { return !uses.has_users(read->ResultVariable()); });

  for (RvSQLInstruction* read : reads) {
    // The first equal read passes its variable on to the later ones. With equal reads into V5 and
    // V8, V8 becomes V5 throughout the list, so "V5 > V1" and "V8 > V2" get the same left
    // variable, without which RvSQLSimplifyComparisons does not merge them.
    const RvSQLInstruction* first =
        *std::ranges::find_if(reads, [&](const auto* other) { return other->IsSame(*read); });
    if (first->ResultVariable() == read->ResultVariable()) continue;
    RvSQLListRenameVariable(list, read->ResultVariable(), first->ResultVariable());
  }
}

}  // namespace

bool RvSQLIsPrologue(const RvSQLInstruction& instruction) {
  const RvSQLOpcode opcode = instruction.opcode;
  return (opcode == kBindVal && !instruction.is_projection) || opcode == kInitSelect ||
         opcode == kSetLimit;
}

void RvSQLMakeFalse(RvSQLList& list) {
  list.remove_if([](const RvSQLInstructionPtr& instruction) {
    // Plain bindings go as well, and so does an earlier FALSE: a second call still leaves one
    // FALSE, behind the kept prologue and before the projections.
    return instruction->opcode != kInitSelect && instruction->opcode != kSetLimit &&
           !instruction->is_projection;
  });
  list.insert(std::ranges::find_if_not(list, is_prologue),
              std::make_shared<RvSQLInstruction>(kFalse));
}

void RvSQLFlattenFilterList(RvSQLList& list) {
  RvSQLList flat;
  for (const RvSQLInstructionPtr& instruction : list) {
    if (const RvSQL_ILogique* connective = RvSQLAsOr(instruction)) {
      RvSQLListAppend(flat, flatten_or(*connective));
    } else if (auto* group = instruction->As<RvSQL_ILogique>()) {
      RvSQLFlattenFilterList(group->operands);
      RvSQLListAppend(flat, std::move(group->operands));
    } else if (instruction->opcode != kTrue) {
      flat.push_back(instruction);
    }
  }
  list = take_prologue(flat);
  RvSQLListAppend(list, std::move(flat));
  drop_repetitions(list);
  // Comes last, as a FALSE may have been brought up from a group or an OR. Since flatten_or has
  // dropped the FALSE alternatives, one found here rules out the whole list.
  if (RvSQLListHasOpcode(list, kFalse)) RvSQLMakeFalse(list);
}

void RvSQLNormalizeFilterList(RvSQLList& list, const RvSQLValueChain& values,
                              const RvSQLVarFlags& assigned) {
  unify_attribute_reads(list);
  RvSQLFlattenFilterList(list);
  RvSQLSimplifyComparisons(list, values, assigned);
  RvSQLFlattenFilterList(list);

  const bool only_binds = std::ranges::all_of(list, [](const RvSQLInstructionPtr& instruction) {
    return instruction->opcode == kBindVal && !instruction->is_projection;
  });
  // The test also holds for an empty list, which is what flattening leaves when every condition
  // was TRUE. Bindings go because nothing is left to read them; a list with INIT_SELECT or
  // SET_LIMIT stays as it is.
  if (only_binds) list = {std::make_shared<RvSQLInstruction>(kTrue)};
}

}  // namespace rv
