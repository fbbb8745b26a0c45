#include "sql/compiler/plan/filter_passes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "client/objects/session/scoped_value.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/plan/builtins.h"
#include "sql/compiler/plan/ordering.h"
#include "sql/compiler/plan/predicates.h"
#include "sql/compiler/plan/sources.h"
#include "sql/plan/filters/comparison.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/filters/path_values.h"
#include "sql/plan/instructions/builtin.h"

namespace rv {
namespace {

// One conjunct of a condition.
struct RvSQLFilter {
  const RvSQLConditionNode* condition;
  RvSQLSourceSet sources;  // that its paths reach
  bool is_or;
};

using Filters = std::vector<RvSQLFilter>;
using Conditions = std::vector<const RvSQLConditionNode*>;

size_t depth_of(const RvSQLFromSource& source) { return RvSQLSourcesOnPath(source).size(); }

RvSQLSourceSet sources_of(const RvSQLConditionNode& condition) {
  std::vector<const RvSQLPropertyNode*> paths;
  RvSQLCollectPaths(condition, paths);
  RvSQLSourceSet sources;
  for (const RvSQLPropertyNode* path : paths) sources.merge(RvSQLSourcesOnPath(*path->source));
  return sources;
}

// Whether the alternatives that navigate at all have a step in common.
bool RvSQLOrCommonPath(const RvSQLFilter& filter) {
  RvSQLSourceSet common = filter.sources;
  for (const auto* alternative : RvSQLSplitCondition(*filter.condition, RvSQLConnective::kOr)) {
    const RvSQLSourceSet own = sources_of(*alternative);
    if (!own.empty()) std::erase_if(common, [&](auto* source) { return !own.contains(source); });
  }
  return !common.empty();
}

Filters RvSQLSplitFilters(const RvSQLConditionNode* condition, bool needs_path) {
  Filters filters;
  if (!condition) return filters;
  for (const auto* conjunct : RvSQLSplitCondition(*condition, RvSQLConnective::kAnd)) {
    RvSQLFilter filter = {conjunct, sources_of(*conjunct), conjunct->connective() != nullptr};
    if (!needs_path || RvSQLOrCommonPath(filter)) filters.push_back(std::move(filter));
  }
  return filters;
}

// -- Traces

// Prints what the condition compiles to, without the plan being any the larger for it.
sts_status print_condition(RvSQLCompCtx& ctx, const RvSQLConditionNode* condition,
                           RvSQLSourceSet bound = {}) {
  RvSQLCompilation& shared = ctx.shared();
  RvSQLValueChain values = ctx.values();
  const ScopedValue own_values(shared.values, &values);
  const ScopedValue registers(shared.source_counter, shared.source_counter);
  const ScopedValue steps(shared.navigation_counter, shared.navigation_counter);
  const ScopedValue state(ctx.generation, ctx.generation);
  ctx.generation.scope.bound = std::move(bound);

  RvSQLList list;
  RV_TRY(RvSQLCompilePredicate(ctx, condition, list, ctx.block->first_source().object_variable()));
  RvSQLPrintInstructionList(list, stdout);
  return sts::SUCCESS;
}

// `of` is "WHERE " in the pass that has two conditions to tell apart, and otherwise empty.
sts_status trace_pass(RvSQLCompCtx& ctx, const char* pass, const char* of,
                      const RvSQLConditionNode* condition, const Filters& filters) {
  if (ctx.shared().explain_level == 0) return sts::SUCCESS;
  fmt::print("IN  {}\nOriginal {}Constraints:\n", pass, of);
  RV_TRY(print_condition(ctx, condition));
  fmt::print("Split {}Filters: {} \n", of, filters.size());

  for (size_t number = 1; number <= filters.size(); ++number) {
    const RvSQLFilter& filter = filters[filters.size() - number];
    size_t depth = 0;
    for (const RvSQLFromSource* source : filter.sources) depth = std::max(depth, depth_of(*source));
    fmt::print("Filter #{}: (depth={}, isOR={:d})\nPath:\n", number, depth, filter.is_or);
    RV_TRY(print_condition(ctx, filter.condition));
    fmt::print("Filter:\n");
    RV_TRY(print_condition(ctx, filter.condition, filter.sources));
  }
  return sts::SUCCESS;
}

// -- WHERE conditions in columns and set functions

sts_status compile_conditions(RvSQLCompCtx& ctx, const Conditions& conditions,
                              const RvSQLPathScope& scope, uint32_t variable, RvSQLList& list) {
  const ScopedValue in_scope(ctx.generation.scope, scope);
  for (const RvSQLConditionNode* condition : conditions) {
    RV_TRY(RvSQLCompilePredicate(ctx, condition, list, variable));
  }
  return sts::SUCCESS;
}

// Gives instructions that pass the object in `variable` once, if `test` passes it at all. The test
// sets a value that is otherwise NULL.
RvSQLList pass_once(RvSQLCompCtx& ctx, RvSQLList test, uint32_t variable) {
  const uint32_t found = ctx.values().Append();
  const uint32_t one = RvSQLAppendConstant(ctx, test, RvSQLVariable::Long(1));
  RvSQLListEmplace<RvSQL_IBuiltin>(test, RvSQLOpcode::kMax, SqlEncoding::kNone, found,
                                   std::vector{one});
  RvSQLAppendPushed(test, variable);

  RvSQLList list;
  RvSQLListEmplace<RvSQL_IPsAggr>(list, variable, std::move(test), RvSQLOpcode::kMax,
                                  TypeCode::kLong)
      .result = found;
  const uint32_t null = RvSQLAppendConstant(ctx, list, RvSQLVariable::OfType(marker::kIsNull));
  RvSQLListEmplace<RvSQL_IComparaison>(list, RvSQLOpcode::kNotEqual, found, null);
  return list;
}

// Puts WHERE conditions into a list, at a place where `scope` holds and `variable` has the object
// reached last.
sts_status RvSQLApplyNavFilter(RvSQLCompCtx& ctx, const Conditions& conditions,
                               const RvSQLPathScope& scope, uint32_t variable, RvSQLList& list,
                               RvSQLListNode place) {
  // The set functions of a condition range over all objects, as they do in WHERE.
  const ScopedValue unfiltered(ctx.generation.aggregate_sites, {});
  RvSQLList test;
  RV_TRY(compile_conditions(ctx, conditions, scope, variable, test));

  const bool may_pass_twice =
      RvSQLListHasOpcode(test, RvSQLOpcode::kOr) || RvSQLListHasOpcode(test, RvSQLOpcode::kPs);
  list.splice(place, may_pass_twice ? pass_once(ctx, std::move(test), variable) : std::move(test));
  return sts::SUCCESS;
}

// Behind the step and the class tests of the object that it reaches.
RvSQLListNode behind(RvSQLList& list, const RvSQL_IPs& step) {
  auto node = std::ranges::find(list, &step, [](const auto& entry) { return entry.get(); });
  return std::find_if(++node, list.end(), [](const RvSQLInstructionPtr& instruction) {
    return instruction->opcode != RvSQLOpcode::kClass;
  });
}

bool shares_source(const RvSQLSourceSet& a, const RvSQLSourceSet& b) {
  return std::ranges::any_of(a, [&](const RvSQLFromSource* source) { return b.contains(source); });
}

// Filters that share a source beyond those bound speak of one object, and so go together even when
// one of them alone would go elsewhere.
std::vector<Filters> connected_filters(const Filters& filters, const RvSQLSourceSet& bound) {
  std::vector<Filters> groups;
  for (const RvSQLFilter& filter : filters) {
    RvSQLSourceSet free = filter.sources;
    std::erase_if(free, [&](const RvSQLFromSource* source) { return bound.contains(source); });
    Filters joined;
    std::erase_if(groups, [&](const Filters& group) {
      const bool is_connected = std::ranges::any_of(
          group, [&](const RvSQLFilter& other) { return shares_source(free, other.sources); });
      if (is_connected) joined.insert(joined.end(), group.begin(), group.end());
      return is_connected;
    });
    joined.push_back(filter);
    groups.push_back(std::move(joined));
  }
  return groups;
}

// The conditions among `filters` that bear on the objects in `bound`.
Conditions conditions_on(const Filters& filters, const RvSQLSourceSet& bound) {
  Conditions conditions;
  for (const Filters& group : connected_filters(filters, bound)) {
    const auto bears = [&](const RvSQLFilter& filter) {
      return shares_source(filter.sources, bound);
    };
    if (std::ranges::none_of(group, bears)) continue;
    for (const RvSQLFilter& filter : group) conditions.push_back(filter.condition);
  }
  return conditions;
}

sts_status RvSQLMatchFilterToAggregates(RvSQLCompCtx& ctx, const Filters& filters) {
  for (const RvSQLAggregateSite& site : std::exchange(ctx.generation.aggregate_sites, {})) {
    const Conditions conditions = conditions_on(filters, site.scope.bound);
    if (conditions.empty()) continue;

    // Without a step of its own, the function ranges over the objects of a grouped step.
    RvSQLList& list = *site.instructions;
    const auto steps = RvSQLListSteps(list);
    const RvSQLFromSource* grouped = *std::ranges::max_element(
        site.scope.bound, {}, [](const RvSQLFromSource* source) { return depth_of(*source); });
    RV_TRY(RvSQLApplyNavFilter(ctx, conditions, site.scope,
                               steps.empty() ? grouped->object_variable() : steps.back()->target,
                               list, steps.empty() ? list.begin() : behind(list, *steps.back())));
  }
  return sts::SUCCESS;
}

const RvSQLFromSource* source_in(const RvSQLQueryBlock& block, uint32_t variable) {
  const auto found = std::ranges::find(block.sources, variable, &RvSQLFromSource::object_variable);
  return found == block.sources.end() ? nullptr : *found;
}

// A column's filters stand behind the last of its steps that they take too. Every column that takes
// a filtered step tests for itself, since it may reach objects below it that the others do not.
sts_status RvSQLApplyColumnFilters(RvSQLCompCtx& ctx, const Filters& filters, RvSQLColumn& column) {
  RvSQLPathScope scope;
  RvSQL_IPs* matched = nullptr;
  RvSQLSourceSet reached;
  const auto steps = RvSQLListSteps(column.instructions);
  for (const auto& step : steps) {
    const RvSQLFromSource* source = source_in(*ctx.block, step->target);
    if (!source) continue;
    reached.insert(source);
    if (std::ranges::any_of(filters,
                            [&](const auto& filter) { return filter.sources.contains(source); })) {
      scope.bound = reached;
      matched = step.get();
    }
  }
  if (!matched) return sts::SUCCESS;

  // Only the first object of a group would be tested.
  if (matched->HasGroupList()) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "FILTERED DISTINCT cannot filter a one-to-many relationship");
  }
  for (const auto& step : steps) step->flags |= PsNode::kYes;
  return RvSQLApplyNavFilter(ctx, conditions_on(filters, scope.bound), scope, matched->target,
                             column.instructions, behind(column.instructions, *matched));
}

// -- HAVING

// Moves `level` down to `source`; false when neither lies on the path to the other.
bool descend(const RvSQLFromSource*& level, const RvSQLFromSource& source) {
  const auto lies_above = [](const RvSQLFromSource& upper, const RvSQLFromSource& lower) {
    return !upper.description.is_navigation() || RvSQLSourcesOnPath(lower).contains(&upper);
  };
  if (lies_above(*level, source)) level = &source;
  return lies_above(source, *level);
}

// The innermost groups of which the condition speaks. From there its columns may go on over
// single-valued relationships only.
sts_status find_having_level(RvSQLCompCtx& ctx, const RvSQLConditionNode& condition,
                             const RvSQLFromSource*& level) {
  std::vector<const RvSQLPropertyNode*> paths;
  std::vector<const RvSQLValueNode*> enclosed;
  RvSQLCollectPaths(condition, paths, &enclosed);
  level = &ctx.block->first_source();

  for (const RvSQLPropertyNode* path : paths) {
    const RvSQLFromSource& grouped = RvSQLGroupedSource(*ctx.block, *path->source);
    if (!descend(level, grouped)) return RvSQLRefuseHaving(ctx);
    for (; path->link && path->source != &grouped; path = path->link) {
      bool single_valued = false;
      RV_TRY(RvSQLIsSingleValued(ctx, path->link->property, single_valued));
      if (!single_valued) return RvSQLRefuseHaving(ctx);
    }
  }
  for (const RvSQLValueNode* node : enclosed) {
    const auto* call = node->as<RvSQLBuiltinCallNode>();
    if (!call || call->group_value == 0) continue;
    const RvSQLFromSource* grouped = nullptr;
    const RvSQLPropertyNode* step = nullptr;
    RV_TRY(RvSQLFindAggregatedGroup(ctx, *call, grouped, step));
    if (!descend(level, *grouped)) return RvSQLRefuseHaving(ctx);
  }
  return sts::SUCCESS;
}

// The instruction that groups the objects of a source, in the first column that reaches it.
RvSQL_IGroup* find_collect(const RvSQLColumnTable& columns, const RvSQLFromSource& source) {
  for (const RvSQLColumn& column : columns) {
    for (const auto& step : RvSQLListSteps(column.instructions)) {
      if (step->target == source.object_variable() && step->HasGroupList()) {
        return step->group_list.front()->As<RvSQL_IGroup>();
      }
    }
  }
  return nullptr;
}

sts_status RvSQLApplyHavingFilter(RvSQLCompCtx& ctx, const Conditions& conditions,
                                  const RvSQLFromSource& level, RvSQLList& list) {
  const uint32_t variable = level.object_variable();
  RV_TRY(compile_conditions(ctx, conditions, {.bound = RvSQLSourcesOnPath(level)}, variable, list));
  RvSQLAppendPushed(list, variable);
  return sts::SUCCESS;
}

// The set functions of HAVING range over the same objects as those of the select list.
sts_status AddHavingFiltersConstraints(RvSQLCompCtx& ctx) {
  const bool is_filtered = ctx.block->filter_mode == RvSQLFilterMode::kFiltered;
  const RvSQLConditionNode* where = is_filtered ? ctx.block->spec.where : nullptr;
  const Filters filters = RvSQLSplitFilters(where, /*needs_path=*/true);
  RV_TRY(trace_pass(ctx, "AddHavingFiltersConstraints", "WHERE ", where, filters));
  return RvSQLMatchFilterToAggregates(ctx, filters);
}

}  // namespace

sts_status GenerateProjNavigationFiltering(RvSQLCompCtx& ctx, RvSQLColumnTable& columns) {
  const RvSQLSelectSpec& spec = ctx.block->spec;
  const Filters filters = RvSQLSplitFilters(spec.where, /*needs_path=*/true);
  RV_TRY(trace_pass(ctx, "GenerateProjNavigationFiltering", "", spec.where, filters));

  RV_TRY(RvSQLMatchFilterToAggregates(ctx, filters));
  if (!spec.group_by.empty()) return sts::SUCCESS;
  for (RvSQLColumn& column : columns) RV_TRY(RvSQLApplyColumnFilters(ctx, filters, column));
  return sts::SUCCESS;
}

sts_status GenerateHavingFiltering(RvSQLCompCtx& ctx, RvSQLColumnTable& columns, RvSQLList& having,
                                   bool& filters_steps) {
  const RvSQLQueryBlock& block = *ctx.block;
  const Filters filters = RvSQLSplitFilters(block.spec.having, /*needs_path=*/false);
  std::map<uint32_t, Conditions> by_level;  // by register
  for (const RvSQLFilter& filter : filters) {
    const RvSQLFromSource* level = nullptr;
    RV_TRY(find_having_level(ctx, *filter.condition, level));
    by_level[level->object_variable()].push_back(filter.condition);
  }
  RV_TRY(trace_pass(ctx, "GenerateHavingFiltering", "", block.spec.having, filters));

  ctx.generation.aggregate_sites.clear();
  filters_steps = false;
  for (const auto& [variable, conditions] : by_level) {
    const RvSQLFromSource& level = *source_in(block, variable);
    RvSQLList* list = &having;
    if (&level != &block.first_source()) {
      RvSQL_IGroup* collect = find_collect(columns, level);
      if (!collect) return RvSQLRefuseHaving(ctx);
      list = &collect->having_list;
      filters_steps = true;
    }
    RV_TRY(RvSQLApplyHavingFilter(ctx, conditions, level, *list));
  }
  return AddHavingFiltersConstraints(ctx);
}

sts_status RvSQLBuildHavingList(RvSQLCompCtx& ctx, RvSQLList& having) {
  const ScopedValue by_alias(ctx.generation.alias_having, true);
  return RvSQLApplyHavingFilter(ctx, {ctx.block->spec.having}, ctx.block->first_source(), having);
}

sts_status RvSQLRefuseHaving(RvSQLCompCtx& ctx) {
  return ctx.Fail(sts::STMT_TOO_COMPLEX,
                  "All predicates in the HAVING clause must use aliases from the Select list");
}

}  // namespace rv
