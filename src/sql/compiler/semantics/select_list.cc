#include "sql/compiler/semantics/select_list.h"

#include <string>
#include <utility>

#include "client/api/sql/checks.h"
#include "client/api/sql/type_names.h"
#include "runtime/numeric.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/plan/actions/joins.h"
#include "sql/compiler/semantics/expressions.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

// A star stands for OID, the attributes, and the relationships that the class declares.
void RvSQLExpandStarItem(RvSQLCompCtx& ctx, const RvSQLPropertyNode& star, RvSQLNodeList& items) {
  for (const RvSQLPropertyEntry& entry : star.source->properties) {
    if (entry.inverse_only || (entry.is_pseudo() && entry.name != kOidName)) continue;
    RvSQLPropertyNode& column = RvSQLMakePropertyNode(ctx, *star.source, entry);
    column.link = star.link;
    column.label = entry.name;
    items.push_back(&column);
  }
}

sts_status resolve_items(RvSQLCompCtx& ctx) {
  RvSQLSelectSpec& spec = ctx.block->spec;
  for (RvSQLValueNode* item : std::exchange(spec.items, {})) {
    RV_TRY(RvSQLResolveExpression(ctx, item));
    if (const auto* star = item->as<RvSQLPropertyNode>(); star && star->is_star()) {
      spec.full_projection = true;
      RvSQLExpandStarItem(ctx, *star, spec.items);
    } else {
      spec.items.push_back(item);
    }
  }
  return sts::SUCCESS;
}

sts_status check_into_variables(RvSQLCompCtx& ctx) {
  const auto& variables = ctx.block->into_variables;
  const RvSQLNodeList& items = ctx.block->spec.items;
  if (variables.empty()) return sts::SUCCESS;
  if (variables.size() != items.size()) return ctx.Fail(sts::UNMATCHED_INTO_LIST);
  for (size_t i = 0; i < items.size(); ++i) {
    if (RvSQLNodeConformsToType(ctx, *items[i], variables[i]->type)) continue;
    return ctx.Fail(sts::INCOMPTYPE, "of a select-list", "one of the select-into variable");
  }
  return sts::SUCCESS;
}

// Groups are formed among the objects of the source, so the first criterion must have one value
// for each of them.
sts_status check_first_group_item(RvSQLCompCtx& ctx, const RvSQLPropertyNode& item) {
  if (!item.link) return sts::SUCCESS;
  bool single_valued = false;
  RV_TRY(RvSQLIsSingleValued(ctx, item.link->property, single_valued));
  if (single_valued) return sts::SUCCESS;
  return ctx.Fail(sts::STMT_TOO_COMPLEX,
                  "one-to-many relationship cannot be used for the first attribute in GROUP BY");
}

bool is_column_type(TypeCode type) {
  return !RvSQLIsListType(type) && !RvSQLIsBinaryType(type) && type != TypeCode::kSelection &&
         type != TypeCode::kAny && type != TypeCode::kNull;
}

}  // namespace

void RvSQLBeginSelectList(RvSQLCompCtx& ctx) { ctx.block->select_list_open = true; }

sts_status RvSQLSetParallel(RvSQLCompCtx& ctx, uint32_t degree, std::string_view variable) {
  RvSQLQueryBlock& block = *ctx.block;
  block.parallel_degree = degree;
  if (ctx.syntax_only()) return sts::SUCCESS;

  if (!variable.empty()) {
    RvSQLPsmVariable* found = nullptr;
    RV_TRY(RvSQLResolveVariable(ctx, variable, found));
    RV_TRY(RvSQLCheckIntegerType(ctx, found->type.type_or_class()));
    block.parallel_value = &RvSQLMakeVariableNode(ctx, *found);
  } else if (ctx.in_psm() && degree != 0) {
    block.parallel_value = &RvSQLMakeLongConstant(ctx, degree);
  }
  return sts::SUCCESS;
}

void RvSQLSetFilterMode(RvSQLCompCtx& ctx, RvSQLFilterMode mode) {
  ctx.block->filter_mode = mode;
  ctx.block->filter_mode_written = true;
}

void RvSQLSetDistinct(RvSQLCompCtx& ctx) {
  RvSQLQueryBlock& block = *ctx.block;
  block.distinct = true;
  if (block.filter_mode == RvSQLFilterMode::kNone) block.filter_mode = RvSQLFilterMode::kUnfiltered;
}

void RvSQLAddSelectItem(RvSQLCompCtx& ctx, bool is_null) {
  if (ctx.syntax_only()) return;
  RvSQLNodeList& items = ctx.block->spec.items;
  if (is_null) {
    items.push_back(&RvSQLMakeTypedConstant(ctx, TypeCode::kNull));
  } else if (ctx.block->is_insert || ctx.block->is_update) {
    items.push_back(ctx.expression.value);
  } else {
    items.push_back(RvSQLCurrentExpression(ctx));
  }
}

sts_status RvSQLSetSelectItemAlias(RvSQLCompCtx& ctx, std::string_view label) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  for (const std::string_view reserved : {"OID", "CLASS_NAME", "CLASS_ID"}) {
    if (equal_ignoring_case(label, reserved)) return ctx.Fail(sts::INVALID_ALIAS);
  }
  ctx.block->spec.items.back()->label = label;
  return sts::SUCCESS;
}

sts_status RvSQLEndFromList(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLQueryBlock& block = *ctx.block;
  if (!block.has_join_sources() || block.joins_attached) {
    // Some names and calls mean something else in a select list.
    block.select_list_open = true;
    RV_TRY(resolve_items(ctx));
    RV_TRY(check_into_variables(ctx));
  }
  block.select_list_open = false;
  return sts::SUCCESS;
}

sts_status RvSQLAddGroupByItem(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLQueryBlock& block = *ctx.block;
  if (std::exchange(block.groups_from_distinct, false)) {
    block.spec.group_by.clear();
    block.distinct = true;
  }
  auto* item = ctx.expression.value->as<RvSQLPropertyNode>();
  if (!item || !item->source || RvSQLIsListType(item->type) || RvSQLIsBinaryType(item->type) ||
      item->type == marker::kEntryPoint) {
    return ctx.Fail(sts::INVALID_GROUPBY);
  }

  auto& group_by = ctx.block->spec.group_by;
  if (group_by.empty()) RV_TRY(check_first_group_item(ctx, *item));
  RV_TRY(RvSQLCheckJoinGroupKey(ctx, *item));
  if (group_by.size() == RvSQLSelectSpec::kMaxGroupByItems) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "group-by clause can have up to 16 attributes");
  }
  group_by.push_back(item);
  return sts::SUCCESS;
}

sts_status RvSQLGroupByDistinctItems(RvSQLCompCtx& ctx) {
  RvSQLQueryBlock& block = *ctx.block;
  std::vector<RvSQLPropertyNode*> keys;
  for (RvSQLValueNode* item : block.spec.items) {
    auto* key = item->as<RvSQLPropertyNode>();
    if (!key || !key->source || RvSQLIsListType(key->type) || RvSQLIsBinaryType(key->type) ||
        key->type == marker::kEntryPoint || keys.size() == RvSQLSelectSpec::kMaxGroupByItems) {
      return sts::SUCCESS;
    }
    keys.push_back(key);
  }
  if (keys.empty()) return sts::SUCCESS;
  // A key beyond a step to many would be grouped among the successors of each object alone.
  for (const RvSQLPropertyNode* key : keys) {
    for (const RvSQLPropertyNode* step = key->link; step; step = step->link) {
      bool single_valued = false;
      RV_TRY(RvSQLIsSingleValued(ctx, step->property, single_valued));
      if (!single_valued) return sts::SUCCESS;
    }
  }
  block.spec.group_by = std::move(keys);
  block.distinct = false;
  block.groups_from_distinct = true;
  return sts::SUCCESS;
}

void RvSQLBeginHaving(RvSQLCompCtx& ctx) {
  ctx.block->where_started = false;
  ctx.block->in_having = true;
}

sts_status RvSQLEndHaving(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const bool deferred = ctx.block->defers_paths();
  ctx.block->in_having = false;
  return deferred ? RvSQLRewriteJoinHaving(ctx) : sts::SUCCESS;
}

sts_status RvSQLAddColumnDescription(RvSQLCompCtx& ctx, RvSQLTypeDesc& table, std::string_view name,
                                     RvSQLTypeDesc type) {
  const bool prototype = ctx.modes().prototype;
  if (ctx.syntax_only() && !prototype) return sts::SUCCESS;
  if (!is_column_type(type.type)) {
    return ctx.Fail(sts::INCOMPTYPE, RvSQLTypeName(type.type), "table column types");
  }
  if (std::string fault = RvSQLNumericTypeFault(type, kMaxNumericPrecision);
      !prototype && !fault.empty()) {
    return ctx.Fail(sts::INVALID_EXPRESSION, sts_format("column %s: %s", name, fault));
  }
  if (type.is_object() && !prototype)
    RV_TRY(RvSQLResolveClass(ctx, type.class_name, type.class_id));
  table.columns.push_back({std::string(name), std::move(type)});
  return sts::SUCCESS;
}

}  // namespace rv
