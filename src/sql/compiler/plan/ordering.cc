#include "sql/compiler/plan/ordering.h"

#include <algorithm>

#include "client/objects/schema/attribute.h"
#include "client/objects/session/user_appli.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/plan/sources.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/filters/path_values.h"
#include "sql/plan/instructions/sort.h"

namespace rv {
namespace {

bool is_sorted(const RvSQLQueryBlock& block, const RvSQLFromSource& source) {
  return std::ranges::count(block.result.criteria, &source, &RvSQLOrderCriterion::sorted) != 0;
}

bool has_groups(const RvSQLQueryBlock& block) {
  return block.distinct || !block.spec.group_by.empty();
}

// Whether a step that is grouped lies beyond this one.
bool leads_to_groups(const RvSQLQueryBlock& block, const RvSQLFromSource& source) {
  return has_groups(block) &&
         std::ranges::any_of(block.result.criteria, [&](const RvSQLOrderCriterion& criterion) {
           return criterion.sorted != &source &&
                  RvSQLSourcesOnPath(*criterion.sorted).contains(&source);
         });
}

sts_status describe_key(RvSQLCompCtx& ctx, const RvSQLOrderCriterion& criterion,
                        RvSQL_ISort& sort) {
  RvAttributeType type;
  if (!is_pseudo_column(criterion.property)) {
    RV_TRY(ctx.Check(RvAT::GetTypeInfo(ctx.app(), criterion.property, type)));
  }
  sort.precision = static_cast<uint8_t>(type.info.numeric_precision());
  sort.scale = static_cast<uint8_t>(type.info.numeric_scale());

  if (is_full_name_key(criterion.property)) {
    RvOidArray classes;
    if (criterion.relationship != 0) {
      RV_TRY(RvSQLGetSuccessorClasses(ctx, criterion.relationship, classes));
    }
    const oid_t holder = classes.empty() ? criterion.sorted->class_id() : classes[0];
    sort.namespace_relationships = RvSQLNamespaceRelationships(ctx, criterion.property, holder);
  }
  return ctx.Check(sort.ChooseIndex(ctx.app()));
}

// `selection` is the value to sort, 0 for the statement's result.
sts_status append_sorts(RvSQLCompCtx& ctx, const RvSQLFromSource& source, bool only,
                        uint32_t selection, RvSQLList& list) {
  const bool is_step = source.description.is_navigation();
  for (const RvSQLOrderCriterion& criterion : ctx.block->result.criteria) {
    if (criterion.sorted != &source) continue;
    if (is_pseudo_relationship(criterion.relationship)) {
      return ctx.Fail(sts::STMT_TOO_COMPLEX, "ORDER BY cannot sort by a pseudo relationship");
    }
    const auto kind = criterion.relationship != 0 ? RvSQL_ISort::Kind::kComposition
                      : is_step                   ? RvSQL_ISort::Kind::kNavigation
                                                  : RvSQL_ISort::Kind::kLocal;
    const uint32_t left = ctx.values().Append();
    const uint32_t right = ctx.values().Append();
    auto& sort = RvSQLListEmplace<RvSQL_ISort>(
        list, criterion.property, criterion.relationship, source.class_id(),
        /*class_filter=*/is_step && source.class_id() != 0, only, left, right, criterion.descending,
        /*distinct=*/false, kind);
    sort.selection = selection;
    RV_TRY(describe_key(ctx, criterion, sort));
  }
  return sts::SUCCESS;
}

// The first step to a source does the grouping; the same step in other columns follows it.
void RvSQLCompileStepGroup(RvSQLCompCtx& ctx, RvSQL_IPs& step, const RvSQLFromSource& target,
                           RvSQLStepValues& values) {
  const bool is_first = values.group == 0;
  if (is_first) {
    values.group = ctx.values().Append();
    values.first_object = ctx.values().Append();
    values.last_position = ctx.values().Append();
  }
  RvSQLListEmplace<RvSQL_IGroup>(step.group_list, step.target, is_first, values.sorted,
                                 values.group, values.first_object, values.last_position,
                                 RvSQLCollectGroupCriteria(*ctx.block, target));
}

}  // namespace

sts_status RvSQLCompileOrderBy(RvSQLCompCtx& ctx, RvSQLList& post) {
  if (ctx.block->aggregates != RvSQLAggregates::kNone) return sts::SUCCESS;  // there is one row
  const RvSQLFromSource& source = ctx.block->first_source();
  return append_sorts(ctx, source, source.description.only, ctx.generation.result_selection, post);
}

std::vector<RvSQLGroupKey> RvSQLCollectGroupCriteria(const RvSQLQueryBlock& block,
                                                     const RvSQLFromSource& source) {
  std::vector<RvSQLGroupKey> keys;
  for (const RvSQLOrderCriterion& criterion : block.result.criteria) {
    if (has_groups(block) && criterion.sorted == &source) {
      keys.push_back({criterion.property, criterion.relationship});
    }
  }
  return keys;
}

const RvSQLFromSource& RvSQLGroupedSource(const RvSQLQueryBlock& block,
                                          const RvSQLFromSource& source) {
  for (auto* on = &source; on->description.is_navigation(); on = on->description.reached_from) {
    if (!block.spec.group_by.empty() && is_sorted(block, *on)) return *on;
  }
  return block.first_source();
}

sts_status RvSQLCompileStepOrder(RvSQLCompCtx& ctx, RvSQL_IPs& step, const RvSQLFromSource& target,
                                 bool only) {
  const RvSQLQueryBlock& block = *ctx.block;
  if (!is_sorted(block, target)) {
    if (!leads_to_groups(block, target)) return sts::SUCCESS;
    // The step has to hand on all that its group reaches, as one group without keys. Set functions
    // would then range over each of those objects once, not once for every way to it.
    if (!block.spec.group_by.empty()) return ctx.Fail(sts::INVALID_GROUPBY);
  }

  RvSQLStepValues& values = ctx.generation.step_values[&target];
  RvSQLList successors;
  if (values.sorted == 0) {
    values.sorted = ctx.values().Append();
    RvSQLListEmplace<RvSQL_ISuccs>(successors, step.source, values.sorted, step.relationship,
                                   /*source_is_object=*/true);
    RV_TRY(append_sorts(ctx, target, only, values.sorted, successors));
  }
  step.SetSuccessorList(std::move(successors), values.sorted);
  if (has_groups(block)) RvSQLCompileStepGroup(ctx, step, target, values);
  return sts::SUCCESS;
}

void RvSQLLinkGroupCollect(RvSQLColumnTable& columns, uint32_t row_variable, uint32_t group_value) {
  std::map<uint32_t, uint32_t> group_of = {{row_variable, group_value}};  // by register
  for (const RvSQLColumn& column : columns) {
    for (const auto& step : RvSQLListSteps(column.instructions)) {
      if (!step->HasGroupList()) continue;
      step->UseGroupSuccessors(group_of.at(step->source));
      group_of[step->target] = RvSQLFindGroupCollect(*step);
    }
  }
}

sts_status RvSQLCheckStepCriteria(RvSQLCompCtx& ctx) {
  const RvSQLQueryBlock& block = *ctx.block;
  for (const RvSQLOrderCriterion& criterion : block.result.criteria) {
    if (criterion.sorted == &block.first_source()) continue;
    if (block.aggregates != RvSQLAggregates::kNone) continue;
    if (ctx.generation.step_values.contains(criterion.sorted)) continue;
    if (!block.spec.group_by.empty()) return ctx.Fail(sts::INVALID_GROUPBY);
    return ctx.Fail(
        sts::INVALID_ORDER_CRIT,
        "a one-to-many relationship in ORDER BY clause needs to appear in the select list");
  }
  return sts::SUCCESS;
}

}  // namespace rv
