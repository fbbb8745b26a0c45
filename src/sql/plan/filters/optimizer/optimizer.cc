/*
 * Takes the filter of a statement through fixed stages: normalize, choose indexes, factor the ORs,
 * order, and drop a class scan that lookups make needless. The stages share one cost scope that
 * refers to the filter itself, so each works on what the one before it left. A filter whose order
 * carries meaning leaves after the first stage with kCostInfinite. Variables are shifted before
 * the stages and unshifted before the result is handed out. The rewrite of a lone COUNT(*) is
 * separate and only changes an opcode.
 */
#include "sql/plan/filters/optimizer/optimizer.h"

#include <algorithm>
#include <set>

#include "sql/plan/exec_context.h"
#include "sql/plan/filters/class_scan.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/optimizer/factoring.h"
#include "sql/plan/filters/optimizer/index_choice.h"
#include "sql/plan/filters/optimizer/ordering.h"
#include "sql/plan/filters/optimizer/simplify.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/filters/path_values.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// Finds out whether the order of a filter is part of its meaning. It is when a step gathers its
// successors into a value, and when an aggregate ranges over a register that the filter also binds.
class OrderDependence {
 public:
  explicit OrderDependence(const RvSQLList& filter) { Visit(filter, filtered_); }

  bool exists() const {
    // The comparison needs both sets complete, so the constructor walks the whole filter first. If
    // the filter steps into register 2 and an aggregate in it also steps into 2, the order counts;
    // with 2 and 3 it does not.
    return gathers_ || std::ranges::any_of(aggregated_, [&](uint32_t target) {
             return filtered_.contains(target);
           });
  }

 private:
  void Visit(const RvSQLList& list, std::set<uint32_t>& targets) {
    for (const RvSQLInstructionPtr& instruction : list) {
      if (const auto* connective = instruction->As<RvSQL_ILogique>()) {
        // The operands report to the set of the list around them, so a step in an OR within an
        // aggregate still counts as aggregated.
        Visit(connective->operands, targets);
      } else if (const auto* aggregate = instruction->As<RvSQL_IPsAggr>()) {
        Visit(aggregate->instructions, aggregated_);
      } else if (const auto* step = instruction->As<RvSQL_IPs>(); step && step->is_navigation()) {
        targets.insert(step->target);
        gathers_ = gathers_ || step->keep_empty;
      }
    }
  }

  std::set<uint32_t> filtered_;
  std::set<uint32_t> aggregated_;
  bool gathers_ = false;
};

// Factoring can cost an OR its place as the source of the filter, so it has to pay.
void factor_unless_dearer(RvSQLList& filter, int32_t cost, const RvSQLCostScope& scope) {
  // Any factored form would pass the comparison below against an infinite cost, so that case has
  // to leave here.
  if (cost == kCostInfinite || !RvSQLListHasOpcode(filter, kOr)) return;
  RvSQLList factored = RvSQLCopyFilterList(filter);
  RvSQLFactorOrFilters(factored, scope);
  RvSQLFlattenFilterList(factored);
  // A tie goes to the factored form: against a cost of 12, a factored 12 is taken and a 13 is
  // dropped, which leaves the filter as it was.
  if (RvSQLFilterListCost(factored, scope) <= cost) filter = std::move(factored);
}

// A lookup that is restricted to the class finds the same objects without the scan.
void RvSQLDropRedundantClassScan(RvSQLList& filter) {
  // A lone scan has to stay: all_of is true for an empty rest, and dropping the scan would leave a
  // filter without a source. Looking only at the front works because the list has been ordered by
  // now.
  if (filter.size() < 2 || filter.front()->opcode != kClass) return;
  const auto& scan = *filter.front()->As<RvSQL_IClasse>();
  const auto covers_scan = [&](const RvSQLInstructionPtr& instruction) {
    return (instruction->opcode == kEp || instruction->opcode == kEpLike) &&
           instruction->ScansVariable(scan.variable) &&
           instruction->As<RvSQLScan>()->ScannedClass() == scan.class_id;
  };
  // One instruction that is not such a lookup is enough to keep the scan, and so is `only`.
  if (!scan.only && std::all_of(std::next(filter.begin()), filter.end(), covers_scan)) {
    filter.pop_front();
  }
}

bool is_version_test(const RvSQLInstructionPtr& instruction) {
  const auto* scan = instruction->As<RvSQL_IClasse>();
  return scan && scan->is_version_test();
}

}  // namespace

int32_t RvSQLOptimizeFilterList(RvSQLExecContext& context, RvSQLList& filter,
                                const RvSQLVarFlags& assigned) {
  RvSQLNormalizeFilterList(filter, context.values(), assigned);
  // The list is normalized by now but keeps its order; no index is chosen and nothing is moved.
  if (OrderDependence(filter).exists()) return kCostInfinite;

  RvSQLVarFlags nothing_defined;
  const RvSQLCostScope scope = {context, nothing_defined, assigned, filter};
  const int32_t cost = RvSQLChooseIndexes(filter, scope);
  factor_unless_dearer(filter, cost, scope);

  // The ordering reads the filter through `scope`, so its result replaces the filter only after it
  // has returned.
  RvSQLOptimizedFilter ordered = RvSQLOrderFilterList(scope);
  filter = std::move(ordered.instructions);
  RvSQLDropRedundantClassScan(filter);
  return ordered.cost;
}

sts_status RvSQLPreExecuteList(RvStatement& statement, const RvSQLList& filter, RvSQLOpcode kind,
                               RvSQLValueChain& values, RvSQLOptimizedFilter& optimized,
                               uint32_t source_variable, const RvSQLVarFlags& assigned) {
  RvSQLExecContext context(statement, values);
  RvSQLShiftListVariables(filter);
  RvSQLList list = RvSQLCopyFilterList(filter);

  // A scan of deleted objects stays first, whatever it costs.
  RvSQLList head;
  if (kind == kDeleted && !list.empty()) head.splice(head.end(), list, list.begin());
  optimized.cost = list.empty() ? 1 : RvSQLOptimizeFilterList(context, list, assigned);
  // The scan returns to the front before the unshifting, so that its variables are unshifted with
  // the rest. Its cost is not part of `optimized.cost`.
  list.splice(list.begin(), head);

  RvSQLUnshiftListVariables(filter);
  RvSQLUnshiftListVariables(list);
  RvSQLListNoteSourceOrder(list, source_variable);
  optimized.instructions = std::move(list);
  // `optimized` has been filled in even when the status tells of a failure.
  return context.status();
}

RvSQLOpcode RvSQLOptimizeCountStar(const RvSQLList& filter, const RvSQLList& post, RvSQLOpcode kind,
                                   bool enable) {
  const bool is_lone_count =
      kind == kCountStar && post.size() == 1 && post.front()->opcode == kCountStar;
  RvSQLInstruction* const scan = RvSQLListFind(filter, kClass);
  // A second item in `post`, as in a query for COUNT(*) and MAX(x), makes `is_lone_count` false
  // and leaves the kind alone.
  if (!enable || !is_lone_count || !scan || std::ranges::any_of(filter, is_version_test)) {
    return kind;
  }
  // The list is const but its instructions are shared, so this changes the scan in the filter
  // itself. A later search for kClass no longer finds it.
  scan->opcode = kCountAllStar;
  return kCountAllStar;
}

}  // namespace rv
