#include "sql/compiler/semantics/from_sources.h"

#include <optional>
#include <utility>

#include "client/api/sql/schema_names.h"
#include "client/api/sql/statement.h"
#include "client/api/sql/statement_errors.h"
#include "client/objects/session/user_appli.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/psm/methods.h"

namespace rv {
namespace {

sts_status new_source(RvSQLCompCtx& ctx, const RvSQLSourceDescription& description,
                      RvSQLFromSource*& source) {
  source = &ctx.New<RvSQLFromSource>();
  source->number = ++ctx.shared().source_counter;
  source->description = description;
  return RvSQLBuildPropertyList(ctx, description.class_id, source->properties);
}

sts_status add_from_item(RvSQLCompCtx& ctx, std::string_view name,
                         RvSQLSourceDescription description) {
  description.only = std::exchange(ctx.from.only, false);
  RV_TRY(new_source(ctx, description, ctx.from.last));
  ctx.from.last->name = name;
  if (std::exchange(ctx.from.is_first, false)) {
    ctx.block->sources.insert(ctx.block->sources.begin(), ctx.from.last);
  } else {
    ctx.block->join_sources.push_back(ctx.from.last);
  }
  return sts::SUCCESS;
}

sts_status RvSQLResolveClassSource(RvSQLCompCtx& ctx, std::string_view name,
                                   RvSQLSourceDescription& description) {
  RV_TRY(RvSQLFindClass(ctx, name, description.class_id));
  if (description.class_id != 0) return sts::SUCCESS;

  RvSQLPsmVariable* const variable = RvSQLFindVariable(ctx, name);
  if (variable && variable->type.type == TypeCode::kSelection) {
    description.kind = RvSQLSourceKind::kVariable;
    description.variable = variable;
    description.class_id = variable->type.class_id;
    return sts::SUCCESS;
  }

  description.selection = RvSQLFindNamedSelection(ctx, name);
  if (!description.selection) return ctx.Fail(sts::NOSUCHCLASS, name);
  description.kind = RvSQLSourceKind::kNamedSelection;
  description.class_id = description.selection->class_oid();
  return sts::SUCCESS;
}

sts_status check_selection_source_allowed(RvSQLCompCtx& ctx) {
  if (!ctx.in_psm()) return sts::SUCCESS;
  return ctx.Fail(sts::INVALID_EXPRESSION,
                  "selection expression is not allowed for FROM clause in SQL method");
}

sts_status resolve_version(RvSQLCompCtx& ctx, std::string_view name, bool after, ltime& time) {
  if (name.empty()) {
    time = kCurrentVersion;
    if (after) return ctx.Fail(sts::INVAL_VERSION_TRAVEL, "CURRENT works only with BEFORE");
    return sts::SUCCESS;
  }
  bool ambiguous = false;
  const std::optional<RvSQLVersion> version = RvSQLFindVersion(ctx.api_context(), name, &ambiguous);
  if (ambiguous) {
    return RvSQLReportMessage(sts::AMBIGUOUS_IDENTIFIER, ctx.line, ctx.statement(),
                              RvSQLAmbiguousVersionMessage(name));
  }
  if (!version) return ctx.Fail(sts::NOSUCHVERSION, name);
  time = version->time;
  return sts::SUCCESS;
}

}  // namespace

void RvSQLBeginFromItem(RvSQLCompCtx& ctx) { ctx.from = {}; }

void RvSQLMarkOnlySource(RvSQLCompCtx& ctx) { ctx.from.only = true; }

sts_status RvSQLAddFromClass(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLSourceDescription description;
  RV_TRY(RvSQLResolveClassSource(ctx, name, description));
  return add_from_item(ctx, name, description);
}

sts_status RvSQLAddSelfSource(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const RvSQLCompCtx* method = RvSQLFindMethodContext(ctx);
  if (!method) return ctx.Fail(sts::INVALID_CLASS);
  if (!RvSQLIsInInstanceMethod(ctx)) return ctx.Fail(sts::SELF_NOT_ALLOWED);
  // The body of an instance method has its class as its source.
  const RvSQLFromSource& owner = *method->block->sources.front();
  return add_from_item(ctx, owner.name,
                       {.kind = RvSQLSourceKind::kSelf, .class_id = owner.class_id()});
}

sts_status RvSQLCheckSelectionAliasClass(RvSQLCompCtx& ctx, std::string_view class_name,
                                         oid_t& class_id) {
  class_id = 0;
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(check_selection_source_allowed(ctx));
  RV_TRY(RvSQLResolveClass(ctx, class_name, class_id));
  for (const oid_t member : RvSQLCollectSelectionClasses(ctx, *ctx.expression.value)) {
    if (!RvSQLIsSubclassOf(ctx.api_context(), member, class_id)) {
      return ctx.Fail(sts::INVAL_SEL_ALIAS);
    }
  }
  return sts::SUCCESS;
}

sts_status RvSQLAddSelectionExprSource(RvSQLCompCtx& ctx, oid_t class_id) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(check_selection_source_allowed(ctx));
  RvSQLValueNode* expression = ctx.expression.value;
  // A path in it would have to start at the very source that it defines.
  if (RvSQLNodeIsDeferred(*expression)) {
    return ctx.Fail(sts::INVALID_EXPRESSION, "unable to process expression");
  }
  return add_from_item(ctx, "Selection Expression",
                       {.kind = RvSQLSourceKind::kSelectionExpression,
                        .class_id = class_id != 0 ? class_id : RvSQLNodeClass(ctx, *expression),
                        .expression = expression});
}

sts_status RvSQLAddSourceAlias(RvSQLCompCtx& ctx, std::string_view class_name,
                               std::string_view alias) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (!equal_ignoring_case(alias, class_name)) {
    oid_t namesake = 0;
    RV_TRY(RvSQLFindClass(ctx, alias, namesake));
    if (namesake != 0) return ctx.Fail(sts::INVALID_IDENTIFIER, alias);
  }
  ctx.from.last->alias = alias;
  return sts::SUCCESS;
}

sts_status RvSQLSetVersionTravel(RvSQLCompCtx& ctx, RvSQLVersionTravel travel,
                                 std::string_view version, bool after) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (!ctx.app().IsInVersionAccess() && !ctx.in_psm()) return ctx.Fail(sts::NOVERSIONACCESS);
  RvSQLSourceDescription& description = ctx.from.last->description;
  RV_TRY(resolve_version(ctx, version, after, description.version));
  description.travel = travel;
  if (travel == RvSQLVersionTravel::kDeleted && after) {
    return ctx.Fail(sts::INVAL_VERSION_TRAVEL, "DELETED works only with BEFORE");
  }
  if (travel == RvSQLVersionTravel::kInserted && !after) {
    return ctx.Fail(sts::INVAL_VERSION_TRAVEL, "INSERTED works only with AFTER");
  }
  return sts::SUCCESS;
}

sts_status RvSQLAddNavigationSource(RvSQLCompCtx& ctx, RvSQLFromSource& start, oid_t relationship,
                                    oid_t class_id, RvSQLFromSource*& source) {
  RvSQLSourceList& sources = ctx.nearest_block()->sources;
  for (RvSQLFromSource* existing : sources) {
    const RvSQLSourceDescription& step = existing->description;
    if (step.reached_from == &start && step.relationship == relationship &&
        step.class_id == class_id) {
      source = existing;
      return sts::SUCCESS;
    }
  }
  RV_TRY(new_source(
      ctx, {.class_id = class_id, .reached_from = &start, .relationship = relationship}, source));
  sources.push_back(source);
  return sts::SUCCESS;
}

}  // namespace rv
