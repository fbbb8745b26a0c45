#include "sql/compiler/plan/actions/result_clauses.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "client/api/sql/checks.h"
#include "client/api/sql/schema_names.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/plan/aggregate_checks.h"

namespace rv {
namespace {

using Criteria = std::vector<RvSQLOrderCriterion>;

sts_status check_into_variable(RvSQLCompCtx& ctx, std::string_view name) {
  RvSQLPsmVariable* variable = nullptr;
  RV_TRY(RvSQLResolveVariable(ctx, name, variable));
  const RvSQLFromSource& source = ctx.block->first_source();
  if (variable->type.type != TypeCode::kSelection ||
      !RvSQLIsSuperclassOf(ctx.api_context(), variable->type.class_id, source.class_id())) {
    return ctx.Fail(sts::INCOMPTYPE, "of the selection used in the INTO-clause",
                    "the SQL statement");
  }
  return equal_ignoring_case(source.name, name) ? ctx.Fail(sts::SELECTION_NAME_USED) : sts::SUCCESS;
}

const RvSQLBuiltinCallNode* as_ref(const RvSQLValueNode& item) {
  const auto* call = item.as<RvSQLBuiltinCallNode>();
  return call && call->function == RvSQLBuiltin::kRef ? call : nullptr;
}

sts_status check_single_ref(RvSQLCompCtx& ctx) {
  const RvSQLNodeList& items = ctx.block->spec.items;
  if (items.size() != 1 || !as_ref(*items.front())) return ctx.Fail(sts::REFEXPECTED);

  // In a method the selection is filled by the scan of the first source.
  const auto* object = as_ref(*items.front())->arguments.front()->as<RvSQLPropertyNode>();
  if (ctx.in_psm() && (!object || object->source != &ctx.block->first_source())) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "INTO a selection variable takes the objects of the first FROM class only");
  }
  return sts::SUCCESS;
}

sts_status set_bound(RvSQLCompCtx& ctx, RvSQLRowBound& bound, uint32_t number,
                     std::string_view variable_name) {
  bound = {.count = number};
  if (variable_name.empty()) {
    if (ctx.in_psm() && number != 0) bound.value = &RvSQLMakeLongConstant(ctx, number);
    return sts::SUCCESS;
  }
  RvSQLPsmVariable* variable = nullptr;
  RV_TRY(RvSQLResolveVariable(ctx, variable_name, variable));
  bound.value = &RvSQLMakeVariableNode(ctx, *variable);
  return RvSQLCheckIntegerType(ctx, RvSQLNodeType(*bound.value));
}

bool is_list_or_media(TypeCode type) { return RvSQLIsListType(type) || RvSQLIsBinaryType(type); }

// Leaves `criterion` empty when the server cannot read the key: from each object that it sorts it
// follows one single-valued relationship at most. A relationship stands for its successor's id.
sts_status RvSQLMakeOrderCriterion(RvSQLCompCtx& ctx, const RvSQLPropertyNode& item,
                                   std::optional<RvSQLOrderCriterion>& criterion) {
  criterion.reset();
  if (!item.source || item.is_star() || item.type == marker::kEntryPoint) return sts::SUCCESS;

  size_t length = 0;
  for (const RvSQLPropertyNode* step = item.link; step; step = step->link) ++length;
  if (length > RvSQLOrderCriterion::kMaxPathLength) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    sts_format("an ORDER BY path has at most %d relationships",
                               RvSQLOrderCriterion::kMaxPathLength));
  }

  RvSQLOrderCriterion key = {.sorted = item.source, .property = item.property};
  if (item.property == pseudo::kObject || item.is_relationship()) key.property = pseudo::kOid;

  for (auto* step = item.is_relationship() ? &item : item.link; step; step = step->link) {
    bool single_valued = false;
    RV_TRY(RvSQLIsSingleValued(ctx, step->property, single_valued));
    if (!single_valued && step == &item) return sts::SUCCESS;
    if (!single_valued) break;
    if (key.relationship != 0) return sts::SUCCESS;
    key.relationship = step->property;
    key.sorted = step->source;
  }

  // Only the server's row loop sorts and groups along a path.
  if (item.link && ctx.block->filter_mode == RvSQLFilterMode::kNone) {
    ctx.block->filter_mode = RvSQLFilterMode::kUnfiltered;
  }
  criterion = key;
  return sts::SUCCESS;
}

bool contains_key(const Criteria& criteria, const RvSQLOrderCriterion& key) {
  return std::ranges::any_of(criteria, [&](const auto& other) { return other.same_key(key); });
}

void add_key(Criteria& criteria, const RvSQLOrderCriterion& key) {
  if (!contains_key(criteria, key)) criteria.push_back(key);
}

bool is_grouped_by(const RvSQLSelectSpec& spec, const RvSQLPropertyNode& item) {
  return std::ranges::any_of(spec.group_by, [&](const RvSQLPropertyNode* grouped) {
    return RvSQLSamePropertyPath(item, *grouped);
  });
}

sts_status check_order_item(RvSQLCompCtx& ctx, const RvSQLPropertyNode* item) {
  const auto refuse = [&](const char* reason) { return ctx.Fail(sts::INVALID_ORDER_CRIT, reason); };
  if (!item || !item->source || item->type == marker::kEntryPoint ||
      (item->property == pseudo::kObject && item->type != TypeCode::kSuccessors)) {
    return refuse("non-attribute cannot be used in ORDER BY clause");
  }
  if (item->is_relationship()) return refuse("relationship cannot be used in ORDER BY clause");
  if (is_list_or_media(item->type)) {
    return refuse("list or media types cannot be used in ORDER BY clause");
  }
  const RvSQLSelectSpec& spec = ctx.block->spec;
  if (!spec.group_by.empty() && !is_grouped_by(spec, *item)) {
    return refuse("order-by criteria needs to appear in group-by clause");
  }
  return sts::SUCCESS;
}

// The property that a select item shows unchanged, if any.
const RvSQLPropertyNode* shown_property(const RvSQLValueNode& item) {
  const RvSQLBuiltinCallNode* ref = as_ref(item);
  return (ref ? *ref->arguments.front() : item).as<RvSQLPropertyNode>();
}

sts_status complete_group_order(RvSQLCompCtx& ctx) {
  RvSQLQueryBlock& block = *ctx.block;
  for (const RvSQLPropertyNode* item : block.spec.group_by) {
    std::optional<RvSQLOrderCriterion> key;
    RV_TRY(RvSQLMakeOrderCriterion(ctx, *item, key));
    if (!key) return ctx.Fail(sts::INVALID_GROUPBY);
    add_key(block.result.criteria, *key);

    // Rows are not compared once they are computed, so they must differ by their keys.
    const auto shows_key = [&](const RvSQLValueNode* selected) {
      const RvSQLPropertyNode* shown = shown_property(*selected);
      return shown && RvSQLSamePropertyPath(*shown, *item);
    };
    if (block.distinct && std::ranges::none_of(block.spec.items, shows_key)) {
      return ctx.Fail(sts::INVALID_DISTINCT, "a GROUP BY attribute that is not selected");
    }
  }
  return sts::SUCCESS;
}

// Rows are told apart by their keys alone, so every item that can differ between two rows must be
// one. A relationship, a list or a media value cannot be a key: rows that differ only there would
// be merged, so such an item is refused beside other columns as it is alone, and so is an
// expression. A constant or a variable is the same in every row.
sts_status collect_distinct_keys(RvSQLCompCtx& ctx, Criteria& keys) {
  for (const RvSQLValueNode* item : ctx.block->spec.items) {
    if (item->is<RvSQLConstantNode>() || item->is<RvSQLVariableNode>()) continue;
    const RvSQLPropertyNode* shown = shown_property(*item);
    if (!shown) return ctx.Fail(sts::INVALID_DISTINCT, "an expression");
    if (shown->is_relationship() || is_list_or_media(shown->type)) {
      return ctx.Fail(sts::INVALID_DISTINCT, "non-attribute, relationship or list");
    }

    std::optional<RvSQLOrderCriterion> key;
    RV_TRY(RvSQLMakeOrderCriterion(ctx, *shown, key));
    if (key) {
      add_key(keys, *key);
    } else if (shown->link) {
      return ctx.Fail(sts::INVALID_DISTINCT, "a path of several single-valued relationships");
    }
  }
  if (!keys.empty()) return sts::SUCCESS;
  return ctx.Fail(sts::INVALID_DISTINCT, "non-attribute, relationship or list");
}

sts_status RvSQLMakeDistinctOrder(RvSQLCompCtx& ctx) {
  Criteria& criteria = ctx.block->result.criteria;
  // The star's columns are keys like any others, or rows would be told apart by the order alone.
  if (ctx.block->spec.full_projection && criteria.empty()) {
    return ctx.Fail(sts::INVALID_DISTINCT, "full projection without ORDER BY");
  }

  Criteria selected;
  RV_TRY(collect_distinct_keys(ctx, selected));

  // Any other key would keep equal rows apart, unless a selected id determines it.
  for (const RvSQLOrderCriterion& key : criteria) {
    const RvSQLOrderCriterion object = {.sorted = key.sorted, .property = pseudo::kOid};
    RvSQLOrderCriterion holder = key;
    holder.property = pseudo::kOid;
    if (!contains_key(selected, key) && !contains_key(selected, object) &&
        !contains_key(selected, holder)) {
      return ctx.Fail(sts::INVALID_ORDER_CRIT,
                      "order-by criteria needs to appear in the select list of SELECT DISTINCT");
    }
  }
  for (const RvSQLOrderCriterion& key : selected) add_key(criteria, key);
  return sts::SUCCESS;
}

sts_status set_direction(RvSQLCompCtx& ctx, bool descending) {
  if (!ctx.syntax_only()) ctx.block->result.descending = descending;
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLBeginIntoVariables(RvSQLCompCtx& ctx) {
  if (!ctx.syntax_only()) ctx.block->into_variables.clear();
  return sts::SUCCESS;
}

sts_status RvSQLAddIntoVariable(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLPsmVariable* variable = nullptr;
  RV_TRY(RvSQLResolveVariable(ctx, name, variable));
  RvSQLQueryBlock& block = *ctx.block;
  if (block.into_variables.size() == block.spec.items.size()) {
    return ctx.Fail(sts::UNMATCHED_INTO_LIST);
  }
  block.into_variables.push_back(variable);
  return sts::SUCCESS;
}

sts_status RvSQLCheckSelectionName(RvSQLCompCtx& ctx, std::string_view name) {
  oid_t class_id = 0;
  RV_TRY(RvSQLFindClass(ctx, name, class_id));
  return class_id != 0 ? ctx.Fail(sts::CLASS_NAME_USED) : sts::SUCCESS;
}

sts_status RvSQLSetIntoSelection(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(RvSQLCheckSelectionName(ctx, name));
  if (ctx.in_psm()) RV_TRY(check_into_variable(ctx, name));
  // A join that ranges over its last source would fill the selection with that source's objects.
  if (!ctx.block->joins.written.empty()) return ctx.Fail(sts::INVALID_JOIN);
  ctx.block->result.selection_name = name;
  return ctx.block->is_query() ? check_single_ref(ctx) : sts::SUCCESS;
}

// A plan writes no limit as 0. In an SQL method LIMIT 0 is a constant, which the server tells from
// none; elsewhere plan generation writes it as an offset that no result reaches.
sts_status RvSQLSetLimit(RvSQLCompCtx& ctx, uint32_t number, std::string_view variable_name,
                         bool all) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLResultShape& result = ctx.block->result;
  RV_TRY(set_bound(ctx, result.limit, number, variable_name));
  const bool no_rows = !all && variable_name.empty() && number == 0;
  if (no_rows && ctx.in_psm()) result.limit.value = &RvSQLMakeLongConstant(ctx, 0);
  result.no_rows = no_rows && !ctx.in_psm();
  return sts::SUCCESS;
}

sts_status RvSQLSetOffset(RvSQLCompCtx& ctx, uint32_t number, std::string_view variable_name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  return set_bound(ctx, ctx.block->result.offset, number, variable_name);
}

sts_status RvSQLSetOrderAscending(RvSQLCompCtx& ctx) { return set_direction(ctx, false); }

sts_status RvSQLSetOrderDescending(RvSQLCompCtx& ctx) { return set_direction(ctx, true); }

sts_status RvSQLAddOrderByItem(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const auto* item = ctx.expression.value->as<RvSQLPropertyNode>();
  RV_TRY(check_order_item(ctx, item));

  std::optional<RvSQLOrderCriterion> key;
  RV_TRY(RvSQLMakeOrderCriterion(ctx, *item, key));
  if (!key) {
    return ctx.Fail(sts::INVALID_ORDER_CRIT,
                    "a path of several single-valued relationships cannot be used in ORDER BY "
                    "clause");
  }
  // The server sorts the successors of each object of the first source among themselves, which
  // would not order the rows of a join.
  if (ctx.block->joins.reaches_many && key->sorted != &ctx.block->first_source()) {
    return ctx.Fail(sts::INVALID_ORDER_CRIT,
                    "a join along a relationship to many can be ordered only by what its first "
                    "source holds");
  }
  RvSQLResultShape& result = ctx.block->result;
  key->descending = std::exchange(result.descending, false);
  add_key(result.criteria, *key);
  return sts::SUCCESS;
}

sts_status RvSQLCompleteProjection(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLQueryBlock& block = *ctx.block;
  if (!block.spec.group_by.empty()) {
    RV_TRY(complete_group_order(ctx));
  } else if (block.distinct) {
    RV_TRY(RvSQLMakeDistinctOrder(ctx));
  }
  if (block.result.criteria.size() > RvSQLOrderCriterion::kMaxPerQuery) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "DISTINCT, GROUP BY and ORDER BY can have up to 16 criteria together");
  }
  return RvSQLClassifySelectList(ctx);
}

}  // namespace rv
