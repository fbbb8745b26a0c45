#include "sql/plan/filters/optimizer/index_choice.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/api/sql/statement.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/entry_point_scan.h"
#include "sql/plan/filters/index_scan.h"
#include "sql/plan/filters/optimizer/index_candidate.h"
#include "sql/plan/filters/optimizer/ordering.h"
#include "sql/plan/filters/optimizer/simplify.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

constexpr size_t kMaxAdditionalIndexes = 7;
constexpr size_t kHighKeySize = 519;
// Scans add constants to the plan. They leave room for the values that are still to come, so that
// a statement does not become too complex for having an index.
constexpr size_t kValuesKeptFree = 32;

// A scan under construction, and the tests that went into its range.
struct Proposal {
  struct Member {
    RvSQLIndexCandidate* candidate;
    size_t criterion;
    bool is_exact;
  };

  std::shared_ptr<RvSQL_IIndex> scan;
  std::vector<Member> members;

  bool has_unattached_test() const {
    return std::ranges::any_of(members, [](const Member& m) { return !m.candidate->attached; });
  }
};

// Chooses the scans of one register of one list.
class SourceReplacer {
 public:
  SourceReplacer(RvSQLExecContext& context, RvSQLList& filter, std::shared_ptr<RvSQLScan> source)
      : context_(context), values_(context.values()), filter_(filter), source_(std::move(source)) {}

  void Offer(RvSQLIndexCandidate& candidate) {
    std::vector<RvSQLIndexInfo> indexes;
    context_.Check(RvSQLFindIndexes(context_.api(), source_->ScannedClass(),
                                    candidate.read->attribute, indexes));
    for (const RvSQLIndexInfo& index : indexes) {
      if (values_.size() + kValuesKeptFree >= kMaxPlanValues) return;
      if (const auto criterion = candidate.CriterionIn(index, values_)) {
        Enter(candidate, index, *criterion);
      }
    }
  }

  // False when no index is of use.
  bool Replace() {
    if (proposals_.empty()) return false;
    for (Proposal& proposal : proposals_) DropSupersededTests(proposal);
    Proposal& best = RvSQLTakeBestIndex();
    const auto source = std::ranges::find(filter_, source_);
    filter_.insert(std::next(source), best.scan);
    Attach(best);

    for (Proposal& further : proposals_) {
      if (best.scan->IsUniqueEquality()) break;
      if (best.scan->additional_indexes.size() == kMaxAdditionalIndexes) break;
      if (!further.has_unattached_test()) continue;
      best.scan->AddAdditionalIndex(further.scan);
      Attach(further);
    }
    // A selection or a lookup stays, as a test. The class is part of the index scan.
    if (source_->opcode == kClass) {
      best.scan->associated.splice(best.scan->associated.begin(), filter_, source);
    }
    return true;
  }

 private:
  // Comparisons share one scan of an index; each pattern has its own.
  void Enter(RvSQLIndexCandidate& candidate, const RvSQLIndexInfo& index, size_t criterion) {
    const auto shared = std::ranges::find_if(proposals_, [&](const Proposal& proposal) {
      return proposal.scan->index().index == index.index && !proposal.scan->is_like();
    });
    Proposal& proposal =
        shared != proposals_.end() && !candidate.is_like() ? *shared : Propose(index, criterion);
    RvSQL_IIndex& scan = *proposal.scan;

    if (candidate.is_like()) {
      const bool is_exact = scan.AddPattern(criterion, candidate.value, values_);
      proposal.members.push_back({&candidate, criterion, is_exact});
    } else if (scan.CanAddCriterion(candidate.comparison, criterion, candidate.value, values_)) {
      scan.AddCriterion(candidate.comparison, criterion, candidate.value);
      const bool is_exact = candidate.IsExactOn(index.criteria[criterion], values_);
      proposal.members.push_back({&candidate, criterion, is_exact});
    }
  }

  Proposal& Propose(const RvSQLIndexInfo& index, size_t criterion) {
    auto scan = std::make_shared<RvSQL_IIndex>(source_->variable, index, source_->ScannedClass(),
                                               source_->ScanSelection(),
                                               /*reverse=*/!index.criteria[criterion].ascending);
    return proposals_.emplace_back(Proposal{std::move(scan), {}});
  }

  // A test whose bound has given way to another stays in the filter.
  static void DropSupersededTests(Proposal& proposal) {
    std::erase_if(proposal.members, [&](const Proposal::Member& member) {
      const RvSQLIndexCandidate& test = *member.candidate;
      return !test.is_like() &&
             !proposal.scan->Enforces(test.comparison, member.criterion, test.value);
    });
  }

  Proposal& RvSQLTakeBestIndex() {
    return *std::ranges::min_element(proposals_, {}, [&](const Proposal& proposal) {
      return std::pair(proposal.scan->KeyComplexity(), proposal.scan->KeyCost(context_));
    });
  }

  // The scan gets every test of its range, for when it has to check an object. The filter keeps
  // those that the range only approximates.
  void Attach(const Proposal& proposal) {
    RvSQL_IIndex& scan = *proposal.scan;
    scan.high_key_variable =
        values_.AppendConstant(RvSQLVariable::String(std::string(kHighKeySize, '\xFF')));
    RvSQLVariableUses uses;
    RvSQLListRegisterVariableUses(filter_, uses);
    for (const Proposal::Member& member : proposal.members) {
      RvSQLIndexCandidate& candidate = *member.candidate;
      if (std::ranges::find(scan.associated, candidate.read) == scan.associated.end()) {
        scan.associated.push_back(candidate.read);
      }
      scan.associated.push_back(candidate.test);
      candidate.attached = true;
      if (member.is_exact) candidate.test->EliminateIfNoReader(filter_, uses);
    }
  }

  RvSQLExecContext& context_;
  RvSQLValueChain& values_;
  RvSQLList& filter_;
  std::shared_ptr<RvSQLScan> source_;
  std::vector<Proposal> proposals_;
};

bool is_index_scan(const RvSQLInstructionPtr& instruction) {
  return instruction->As<RvSQL_IIndex>() != nullptr;
}

// The server intersects the lookups of one register that follow each other.
void gather_lookups(RvSQLList& filter, const RvSQLVarFlags& bound_values) {
  const auto first = std::ranges::find(filter, kEp, &RvSQLInstruction::opcode);
  if (first == filter.end()) return;
  for (auto node = std::next(first); node != filter.end() && (*node)->opcode != kOr;) {
    const auto current = node++;
    if ((*current)->opcode == kEp && (*current)->ScansVariable((*first)->SourceVariable()) &&
        bound_values.defines((*current)->As<RvSQL_IPe>()->key_variable)) {
      filter.splice(std::next(first), filter, current);
    }
  }
}

class IndexChooser {
 public:
  IndexChooser(const RvSQLList& filter, const RvSQLCostScope& outer)
      : prologue_(filter.begin(), std::ranges::find_if_not(filter, IsPrologue)),
        bound_(outer.defined),
        scope_{outer.context, bound_, outer.given, no_steps_} {
    for (const RvSQLInstructionPtr& binding : prologue_) binding->MarkDefinedVariables(bound_);
  }

  // `list` is the filter or one of the alternatives in it. False when it stays as it is.
  bool Choose(RvSQLList& list, int32_t& cost) const {
    const RvSQLList original = list;
    cost = RvSQLFilterListCost(original, scope_);
    bool is_changed = false;
    const auto take_if = [&](RvSQLList& rewritten, auto is_better) {
      const int32_t new_cost = RvSQLFilterListCost(rewritten, scope_);
      if (!is_better(new_cost, cost)) return;
      list = std::move(rewritten);
      cost = new_cost;
      is_changed = true;
    };

    if (RvSQLList indexed = original; RvSQLChooseFilterIndexes(indexed)) {
      take_if(indexed, std::less_equal());
    }
    for (const RvSQLInstructionPtr& instruction : original) {
      if (instruction->opcode != kOr || cost == kCostInfinite) continue;
      RvSQLList distributed = original;
      if (ChooseInAlternatives(RvSQLDistributeOr(distributed, instruction))) {
        take_if(distributed, std::less());
      }
    }
    return is_changed;
  }

 private:
  static bool IsPrologue(const RvSQLInstructionPtr& instruction) {
    return RvSQLIsPrologue(*instruction);
  }

  bool RvSQLChooseFilterIndexes(RvSQLList& list) const {
    if (std::ranges::any_of(list, is_index_scan)) return false;
    gather_lookups(list, bound_);

    std::vector<RvSQLIndexCandidate> candidates;
    std::vector<std::shared_ptr<RvSQLScan>> sources;
    for (const RvSQLInstructionPtr& instruction : list) {
      RvSQLIndexCandidate candidate(prologue_);
      if (!instruction->MatchIndexPredicate(candidate, list, scope_.context)) continue;
      if (std::ranges::find(sources, candidate.source) == sources.end()) {
        sources.push_back(candidate.source);
      }
      candidates.push_back(std::move(candidate));
    }

    bool is_changed = false;
    for (const std::shared_ptr<RvSQLScan>& source : sources) {
      SourceReplacer replacer(scope_.context, list, source);
      for (RvSQLIndexCandidate& candidate : candidates) {
        if (candidate.source == source) replacer.Offer(candidate);
      }
      is_changed |= replacer.Replace();
    }
    return is_changed;
  }

  bool ChooseInAlternatives(const RvSQL_ILogique& connective) const {
    bool is_changed = false;
    for (const RvSQLInstructionPtr& alternative : connective.operands) {
      int32_t cost = 0;
      is_changed |= Choose(RvSQLAlternative(alternative), cost);
    }
    return is_changed;
  }

  // Makes one OR of the list its source: the scans and the simple tests go into each alternative,
  // where indexes can replace them, and all else follows the OR. Gives the new OR.
  const RvSQL_ILogique& RvSQLDistributeOr(RvSQLList& list,
                                          const RvSQLInstructionPtr& chosen) const {
    const RvSQLList shared = TakeSimpleTests(list);
    const auto distributed =
        RvSQLAsOr(chosen)->With(RvSQLCopyFilterList(RvSQLAsOr(chosen)->operands));
    for (const RvSQLInstructionPtr& operand : distributed->operands) {
      RvSQLList& alternative = RvSQLAlternative(operand);
      alternative.insert(alternative.begin(), shared.begin(), shared.end());
      RvSQLFlattenFilterList(alternative);
    }
    RvSQLListRemoveInstruction(list, *chosen);
    list.insert(std::ranges::find_if_not(list, IsPrologue), distributed);
    return *distributed;
  }

  // The movable instructions that need none of the others. A read that the others may need also
  // stays with them, as an index could make it vanish from an alternative.
  RvSQLList TakeSimpleTests(RvSQLList& list) const {
    RvSQLVarFlags defined = bound_;
    const RvSQLCostScope scope = {scope_.context, defined, scope_.given, no_steps_};
    RvSQLList taken;
    for (const RvSQLInstructionPtr& instruction : list) {
      if (!RvSQLIsMovable(*instruction) || instruction->ComputeCost(scope) == kCostInfinite)
        continue;
      instruction->MarkDefinedVariables(defined);
      taken.push_back(instruction);
    }

    RvSQLVariableUses uses;
    RvSQLListRegisterVariableUses(list, uses);
    for (const RvSQLInstructionPtr& instruction : taken) {
      if (instruction->opcode == kAttribute) continue;
      instruction->EliminateIfNoReader(list, uses);
      RvSQLListRemoveInstruction(list, *instruction);
    }
    return taken;
  }

  const RvSQLList prologue_;
  const RvSQLList no_steps_;
  mutable RvSQLVarFlags bound_;  // costing marks a register for a while
  const RvSQLCostScope scope_;
};

}  // namespace

int32_t RvSQLChooseIndexes(RvSQLList& filter, const RvSQLCostScope& scope) {
  if ((scope.context.statement().options().optimize & kOptimizeIndex) != 0) {
    return RvSQLFilterListCost(filter, scope);
  }
  int32_t cost = 0;
  IndexChooser(filter, scope).Choose(filter, cost);
  return cost;
}

}  // namespace rv
