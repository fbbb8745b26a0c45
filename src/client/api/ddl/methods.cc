// CREATE and DROP METHOD, and COMPILE.
//
// A method is kept three times over: as its source and its signature in the RvMethod object, and as
// a plan in the server, with the list of the schema objects that the plan depends on. A change to
// one of those deletes the plan, and COMPILE makes it again from the source.

#include "sql/compiler/psm/methods.h"

#include <span>

#include "client/api/ddl/steps.h"
#include "client/api/frame.h"
#include "client/api/sql/compilation.h"
#include "client/objects/schema/class.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/ravonel.h"
#include "rpc/calls/sql_plans.h"
#include "runtime/text.h"
#include "sql/compiler/psm/psm_plan.h"

namespace rv {
namespace {

using enum Predefined;

// -- The plan

sts_status drop_plan(RvUserAppli& app, oid_t method) {
  const auto unless_absent = [&](sts_status status) {
    return status == sts::rvs::KEYNOTFOUND ? sts::SUCCESS : app.MapServerStatus(status);
  };
  RV_TRY(unless_absent(app.RawRequest(rvs_mob_write_sqlplan_ctx, app.tid(), method,
                                      kMethodsDictionary, /*store=*/false, Bytes(),
                                      /*total_length=*/0u, app.lock_wait())));
  return unless_absent(
      app.RawRequest(rvs_mob_set_depends_ctx, app.tid(), method, Ids(), app.lock_wait()));
}

sts_status send_plan(RvUserAppli& app, oid_t method, Bytes plan, Ids dependencies) {
  for (auto total_length = static_cast<uint32_t>(plan.size()); !plan.empty(); total_length = 0) {
    const Bytes piece = plan.first(std::min<size_t>(plan.size(), app.usable_size()));
    RV_TRY(app.Request(rvs_mob_write_sqlplan_ctx, app.tid(), method, kMethodsDictionary,
                       /*store=*/true, piece, total_length, app.lock_wait()));
    plan = plan.subspan(piece.size());
  }
  if (dependencies.empty()) return sts::SUCCESS;
  return app.Request(rvs_mob_set_depends_ctx, app.tid(), method, dependencies, app.lock_wait());
}

// -- The object

// Writes what callers rely on, and tells whether any of it was different.
sts_status store_head(const MetaObject& method, const RvSQLMethodDescription& description,
                      bool& changed) {
  std::string name;
  bool is_static = false;
  ByteVector stored_signature;
  RV_TRY(method.GetString(kName, name));
  RV_TRY(method.GetBoolean(kStatic, is_static));
  RV_TRY(method.GetBytes(kSignature, stored_signature));

  const ByteVector signature = RvSQLEncodeSignature(description.signature);
  changed = !equal_ignoring_case(name, description.name) || is_static != description.is_static ||
            signature != stored_signature;
  if (!changed) return sts::SUCCESS;
  RV_TRY(method.SetString(kName, description.name));
  RV_TRY(method.SetBoolean(kStatic, description.is_static));
  return method.SetBytes(kSignature, signature);
}

// The plans that call the method that a new one overrides chose among that one's overrides when
// they were compiled.
sts_status drop_callers_of_overridden(RvUserAppli& app, const RvSQLMethodDescription& description) {
  const RvContext context = context_of(app);
  uint32_t count = 0;
  oid_t* ids = nullptr;
  RV_TRY(RvCtx_MGetAllSuperclasses(context, &count, &ids, description.class_id));
  const CallerMemory owned(ids);
  for (const oid_t superclass : std::span(ids, count)) {
    oid_t inherited = 0;
    RV_TRY(RvSQLFindClassMethod(context, description.name, superclass, inherited));
    if (inherited != 0) return DropDependentPlans(app, inherited);
  }
  return sts::SUCCESS;
}

// Stores the method that `ctx` has compiled in `method`, which is made if it has no id. One that
// calls an unresolved method gets no plan.
sts_status StoreMethod(RvSQLCompCtx& ctx, MetaObject& method, bool& changed) {
  RvUserAppli& app = ctx.app();
  const RvSQLMethodDescription& description = *ctx.ddl->method();
  if (description.signature.parameters.size() > RvSQLSignature::kMaxParameters) {
    return app.Fail(sts::TOO_MANY_ARGUMENTS, description.name);
  }
  ByteVector plan;
  if (!description.unresolved) RV_TRY(RvSQLGeneratePsmPlan(ctx, ctx.statement(), &plan));

  const bool is_new = method.oid() == 0;
  if (is_new) {
    RV_TRY(method.Create(kMethod));
    RV_TRY(method.Link(kMethodOf, description.class_id));
  } else {
    RV_TRY(drop_plan(app, method.oid()));
  }
  RV_TRY(store_head(method, description, changed));
  // Before the new plan is sent, since a method that calls itself is among its own callers.
  if (changed && !is_new) RV_TRY(DropDependentPlans(app, method.oid()));
  if (is_new && !description.is_static) RV_TRY(drop_callers_of_overridden(app, description));
  return send_plan(app, method.oid(), plan, description.dependencies);
}

// The commit is refused until COMPILE ALL has succeeded.
sts_status report_unresolved(RvUserAppli& app, const RvSQLMethodDescription& description,
                             const std::string& class_name, std::string_view advice) {
  const RvSQLUnresolvedCall& call = *description.unresolved;
  std::string called_class = "???";
  if (call.class_id != 0) {
    RV_TRY(MetaObject(context_of(app), call.class_id).GetString(kName, called_class));
  }
  ++app.implicit_sql().unresolved_methods;
  const auto kind = [](bool is_static) { return is_static ? "Static" : "Instance"; };
  return app.Fail(sts::UNRESOLVED_METHOD, kind(description.is_static), description.name, class_name,
                  kind(call.is_static), call.name, called_class, advice);
}

// Among the class's own methods.
sts_status find_method(RvStatement& statement, const RvSQLMethodDescription& description,
                       oid_t& method) {
  RV_TRY(RvSQLFindClassMethod(statement.context(), description.name, description.class_id, method));
  return method != 0 ? sts::SUCCESS : statement.app().Fail(sts::NOSUCHMETHOD, description.name);
}

// -- COMPILE

// Marks `statement` with where in which method the compilation in `ctx` has failed.
sts_status report_failed_source(RvStatement& statement, RvSQLCompCtx& ctx, const MetaObject& method,
                                oid_t class_id, sts_status status) {
  std::string name;
  std::string class_name;
  {
    // These fail when the failure has ended the transaction.
    const auto keep_message = statement.app().KeepErrorRecord();
    method.GetString(kName, name);
    MetaObject(statement.context(), class_id).GetFullName(class_name);
  }
  if (status == sts::UNRESOLVED_METHOD) {
    status = report_unresolved(statement.app(), *ctx.ddl->method(), class_name,
                               "- Try COMPILE ALL|METHOD to fully recompile this method when the "
                               "unresolved method is defined");
  }
  RvSQLSetStmtError(status, 0, statement);
  statement.SetInfo(RVSQL_INFO_METHOD, name);
  statement.SetInfo(RVSQL_INFO_CLASS, class_name);
  copy_error_position(ctx.statement(), statement);
  return status;
}

sts_status RecompileMethod(RvStatement& statement, oid_t oid, bool& changed) {
  RvUserAppli& app = statement.app();
  MetaObject method(statement.context(), oid);
  StoredMethod stored;
  RV_TRY(stored.Read(statement.context(), oid));

  const auto in_namespace = stored.EnterNamespace(app);
  const ScratchStatement scratch(app);
  std::optional<RvSQLCompCtx> compiled;
  sts_status status = compile_source(compiled, *scratch, stored.source);
  RvSQLCompCtx& ctx = *compiled;
  if (succeeded(status)) {
    // An application can store any text as a source.
    const bool defines_method = ctx.kind == RvSQLStatementKind::kCreate && ctx.ddl->method();
    status = defines_method ? StoreMethod(ctx, method, changed) : app.Fail(sts::INVALID_REQUEST);
  }
  if (succeeded(status)) return status;
  return report_failed_source(statement, ctx, method, stored.class_id, status);
}

sts_status list_methods(RvUserAppli& app, std::vector<oid_t>& methods) {
  const RvContext context = context_of(app);
  RvCtxHandle stream = 0;
  RV_TRY(RvCtx_OpenInstancesStream(context, &stream, app.predefined(kMethod), 0));
  oid_t method = 0;
  sts_status status;
  while (succeeded(status = RvCtxNextObject(context, stream, &method))) methods.push_back(method);
  const auto keep_message = app.KeepErrorRecord();
  RvCtxCloseStream(context, stream);
  return status == sts::ENDOFSTREAM ? sts::SUCCESS : status;
}

// A changed signature takes the plans of its callers away, so it calls for another pass.
sts_status compile_all(RvStatement& statement) {
  std::vector<oid_t> methods;
  RV_TRY(list_methods(statement.app(), methods));
  for (bool any_changed = true; std::exchange(any_changed, false);) {
    for (const oid_t method : methods) {
      bool changed = false;
      RV_TRY(RecompileMethod(statement, method, changed));
      any_changed |= changed;
    }
  }
  statement.app().implicit_sql().unresolved_methods = 0;
  return sts::SUCCESS;
}

}  // namespace

sts_status create_method(RvSQLCompCtx& ctx) {
  RvStatement& statement = ctx.statement();
  const RvSQLMethodDescription& description = *ctx.ddl->method();
  oid_t existing = 0;
  RV_TRY(
      RvSQLFindClassMethod(statement.context(), description.name, description.class_id, existing));
  MetaObject method(statement.context(), existing);
  bool changed = false;
  RV_TRY(StoreMethod(ctx, method, changed));
  RV_TRY(method.SetString(kSource, std::string(ctx.shared().text)));
  statement.SetInfo(RVSQL_INFO_METHOD, description.name);
  if (!description.unresolved) return sts::SUCCESS;

  std::string class_name;
  RV_TRY(MetaObject(statement.context(), description.class_id).GetString(kName, class_name));
  const sts_status warning = report_unresolved(
      statement.app(), description, class_name,
      "- Only the method signature was compiled. Try COMPILE ALL|METHOD to fully recompile this "
      "method when the unresolved method is defined");
  return RvSQLSetStmtError(warning, description.unresolved->line, statement);
}

sts_status remove_method(RvContext context, oid_t method) {
  // In this order: while it has dependencies, the methods that it calls are listed with its
  // callers.
  RV_TRY(drop_plan(*appli_of(context), method));
  RV_TRY(DropDependentPlans(*appli_of(context), method));
  return MetaObject(context, method).Remove();
}

sts_status drop_object(RvStatement& statement, const RvSQLMethodDescription& description) {
  oid_t method = 0;
  RV_TRY(find_method(statement, description, method));
  statement.SetInfo(RVSQL_INFO_METHOD, description.name);
  return remove_method(statement.context(), method);
}

sts_status compile_methods(RvStatement& statement, const RvSQLMethodDescription& description) {
  statement.SetInfo(RVSQL_INFO_METHOD, description.name.empty() ? "__ALL__" : description.name);
  if (description.name.empty()) return compile_all(statement);
  oid_t method = 0;
  bool changed = false;
  RV_TRY(find_method(statement, description, method));
  return RecompileMethod(statement, method, changed);
}

}  // namespace rv
