#include "client/api/ddl/executors.h"

#include <type_traits>
#include <variant>

#include "client/api/ddl/steps.h"
#include "sql/compiler/core/context.h"

namespace rv {
namespace {

// Runs `step()` as a statement of this type, if its condition is met.
template <class Step>
sts_status execute(RvSQLCompCtx& ctx, RvStatement& statement, RvSQLStmtType type, Step step) {
  statement.set_type(type);
  bool proceed = false;
  RV_TRY(ctx.Check(RvSQLCheckExistenceCondition(*ctx.ddl, statement.context(), proceed)));
  if (proceed) return ctx.Check(step());
  // IF EXISTS or IF NOT EXISTS found nothing to do: the statement names its subject, and that it
  // changed nothing.
  RV_TRY(RvSQLDescribeParsedDDL(ctx, statement));
  statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, 0);
  return sts::SUCCESS;
}

// The grammar gives every ALTER but a RENAME the description of a class.
sts_status alter_class(RvSQLCompCtx& ctx, RvStatement& statement, RvSQLStmtType type,
                       sts_status (*step)(RvStatement&, const RvSQLClassDescription&)) {
  return execute(ctx, statement, type,
                 [&] { return step(statement, std::get<RvSQLClassDescription>(ctx.ddl->object)); });
}

}  // namespace

sts_status RvSQLExecuteCreate(RvSQLCompCtx& ctx, RvStatement& statement) {
  const auto create = [&]<class Description>(const Description& description) {
    if constexpr (std::is_same_v<Description, RvSQLMethodDescription>) {
      return create_method(ctx);
    } else {
      return create_object(statement, description);
    }
  };
  return execute(ctx, statement, RVSQL_CREATE, [&] { return std::visit(create, ctx.ddl->object); });
}

sts_status RvSQLExecuteDrop(RvSQLCompCtx& ctx, RvStatement& statement) {
  const auto drop = [&](const auto& description) { return drop_object(statement, description); };
  return execute(ctx, statement, RVSQL_DROP, [&] { return std::visit(drop, ctx.ddl->object); });
}

sts_status RvSQLExecuteAlterAdd(RvSQLCompCtx& ctx, RvStatement& statement) {
  return alter_class(ctx, statement, RVSQL_ALTER_ADD, add_to_class);
}

sts_status RvSQLExecuteAlterDrop(RvSQLCompCtx& ctx, RvStatement& statement) {
  return alter_class(ctx, statement, RVSQL_ALTER_DROP, drop_from_class);
}

sts_status RvSQLExecuteAlterModify(RvSQLCompCtx& ctx, RvStatement& statement) {
  return alter_class(ctx, statement, RVSQL_ALTER_ALTER, modify_in_class);
}

sts_status RvSQLExecuteRename(RvSQLCompCtx& ctx, RvStatement& statement) {
  const auto* name_space = std::get_if<RvSQLNamespaceDescription>(&ctx.ddl->object);
  if (!name_space) return alter_class(ctx, statement, RVSQL_ALTER_RENAME, rename_in_class);
  return execute(ctx, statement, RVSQL_ALTER_RENAME,
                 [&] { return rename_namespace(statement, *name_space); });
}

sts_status RvSQLExecuteCompile(RvSQLCompCtx& ctx, RvStatement& statement) {
  return execute(ctx, statement, RVSQL_COMPILE,
                 [&] { return compile_methods(statement, *ctx.ddl->method()); });
}

sts_status RvSQLDescribeParsedDDL(RvSQLCompCtx& ctx, RvStatement& statement) {
  if (!ctx.ddl) return sts::SUCCESS;
  const auto& object = ctx.ddl->object;
  if (const auto* cls = std::get_if<RvSQLClassDescription>(&object)) {
    return ctx.Check(set_qualified_info(statement, RVSQL_INFO_CLASS, cls->name));
  }
  if (const auto* index = std::get_if<RvSQLIndexDescription>(&object)) {
    return ctx.Check(set_qualified_info(statement, RVSQL_INFO_INDEX, index->name));
  }
  if (const auto* dictionary = std::get_if<RvSQLDictionaryDescription>(&object)) {
    return ctx.Check(set_qualified_info(statement, RVSQL_INFO_DICTIONARY, dictionary->name));
  }
  if (const auto* space = std::get_if<RvSQLNamespaceDescription>(&object)) {
    statement.SetInfo(RVSQL_INFO_NAMESPACE, space->path);
  }
  if (const auto* method = ctx.ddl->method()) statement.SetInfo(RVSQL_INFO_METHOD, method->name);
  return sts::SUCCESS;
}

}  // namespace rv
