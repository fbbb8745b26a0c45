// The head and the end of CREATE METHOD.

#include "sql/compiler/psm/methods.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/api/sql/meta_object.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/schema.h"
#include "runtime/numeric.h"
#include "runtime/text.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/ddl/description.h"
#include "sql/compiler/plan/actions/query_statement.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/psm/actions/types.h"
#include "sql/compiler/semantics/from_sources.h"

namespace rv {
namespace {

// Null when the statement is about no method, or only its syntax is checked.
RvSQLMethodDescription* described_method(RvSQLCompCtx& ctx) {
  // The description hangs on the root context, so a statement nested anywhere in the body reaches
  // the same one.
  RvSQLDDLDescription* const ddl = ctx.root().ddl;
  return ddl ? ddl->method() : nullptr;
}

// Replaces the contents of `superclasses` with the ids that the API call reports for the class;
// `class_id` itself is added by those callers that need it.
sts_status get_superclasses(RvSQLCompCtx& ctx, oid_t class_id, RvOidArray& superclasses) {
  uint32_t count = 0;
  oid_t* ids = nullptr;
  RV_TRY(ctx.Check(RvCtx_MGetAllSuperclasses(ctx.api_context(), &count, &ids, class_id)));
  const CallerMemory owned(ids);
  // The ids are copied out, so the result does not depend on the array that the call handed over.
  superclasses.assign(ids, ids + count);
  return sts::SUCCESS;
}

sts_status set_result(RvSQLCompCtx& ctx, RvSQLMethodDescription& method,
                      const RvSQLTypeDesc& result) {
  // Tested before the store, so a result with too many columns never gets into the signature.
  if (result.columns.size() > RvSQLSignature::kMaxColumns) return ctx.Fail(sts::TOO_MANY_COLS);
  method.signature.result = result;
  return sts::SUCCESS;
}

// Needs the method's resolved class_id, name and complete signature. The first superclass that has
// a method of that name decides; later ones are not looked at. A method that overrides nothing
// passes.
sts_status check_against_inherited(RvSQLCompCtx& ctx, const RvSQLMethodDescription& method) {
  RvOidArray superclasses;
  RV_TRY(get_superclasses(ctx, method.class_id, superclasses));
  for (const oid_t superclass : superclasses) {
    oid_t inherited = 0;
    RV_TRY(ctx.Check(RvSQLFindClassMethod(ctx.api_context(), method.name, superclass, inherited)));
    // Zero is how RvSQLFindClassMethod says "no such method"; its status is still success then.
    if (inherited == 0) continue;

    RvSQLAddMethodDependency(ctx, inherited);
    RvSQLSignature signature;
    // Whatever the reason for the failed read, the user sees INVALID_SIGNATURE with the method's
    // name.
    if (failed(RvSQLReadSignature(ctx.api_context(), inherited, signature))) {
      return ctx.Fail(sts::INVALID_SIGNATURE, method.name);
    }
    return RvSQLCheckMethodOverride(ctx, method.name, signature, method.signature);
  }
  return sts::SUCCESS;
}

// The class becomes the first source, in whose register the server puts the receiver.
sts_status declare_self(RvSQLCompCtx& ctx, std::string_view class_name) {
  // The source has to come first: RvSQLSetVariableType compares variable names with the properties
  // of the block's first source.
  RV_TRY(RvSQLAddFromClass(ctx, class_name));
  RV_TRY(RvSQLDeclareVariableName(ctx, kSelfName));
  return RvSQLSetVariableType(ctx, {.class_name = std::string(class_name)});
}

}  // namespace

// Null until RvSQLBeginMethodBody has set the flag, thus also while the head is being read.
RvSQLCompCtx* RvSQLFindMethodContext(RvSQLCompCtx& ctx) {
  RvSQLCompCtx& root = ctx.root();
  return root.psm.is_method_body ? &root : nullptr;
}

// Stricter than described_method, which already finds the description during the head of the
// statement.
RvSQLMethodDescription* RvSQLEnclosingMethod(RvSQLCompCtx& ctx) {
  return RvSQLIsInMethodBody(ctx) ? described_method(ctx) : nullptr;
}

bool RvSQLIsInInstanceMethod(RvSQLCompCtx& ctx) {
  const RvSQLMethodDescription* const method = RvSQLEnclosingMethod(ctx);
  return method && !method->is_static;
}

// Does nothing when no method is being described, so callers need not test for that. An id that is
// already listed is not added again.
void RvSQLAddMethodDependency(RvSQLCompCtx& ctx, oid_t schema_object) {
  RvSQLMethodDescription* const method = described_method(ctx);
  if (method && !Contains(method->dependencies, schema_object)) {
    method->dependencies.push_back(schema_object);
  }
}

// The superclasses are fetched before anything is recorded, so a failed fetch leaves the
// dependencies as they were.
sts_status RvSQLAddLineageDependencies(RvSQLCompCtx& ctx, oid_t class_id) {
  RvOidArray superclasses;
  RV_TRY(get_superclasses(ctx, class_id, superclasses));
  RvSQLAddMethodDependency(ctx, class_id);
  for (const oid_t superclass : superclasses) RvSQLAddMethodDependency(ctx, superclass);
  return sts::SUCCESS;
}

// Looks only at the methods listed for this very class; check_against_inherited does the walk over
// superclasses. Case is ignored, so `area` finds `AREA`. Callers must test `method` for zero,
// since finding nothing is a success.
sts_status RvSQLFindClassMethod(RvContext context, std::string_view name, oid_t class_id,
                                oid_t& method) {
  method = 0;
  std::vector<oid_t> methods;
  RV_TRY(MetaObject(context, class_id).GetSuccessors(Predefined::kMethods, methods));
  for (const oid_t candidate : methods) {
    std::string its_name;
    RV_TRY(MetaObject(context, candidate).GetString(Predefined::kName, its_name));
    if (!equal_ignoring_case(its_name, name)) continue;
    method = candidate;
    break;
  }
  return sts::SUCCESS;
}

sts_status RvSQLSetMethodName(RvSQLCompCtx& ctx, std::string_view name, bool is_static) {
  if (RvSQLMethodDescription* const method = described_method(ctx)) {
    method->name = name;
    method->is_static = is_static;
  }
  return sts::SUCCESS;
}

// Beyond a mere syntax check the description must exist, as it is used here without a test.
sts_status RvSQLResolveMethodClass(RvSQLCompCtx& ctx, std::string_view class_name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  return RvSQLResolveClass(ctx, class_name, described_method(ctx)->class_id);
}

// In prototype mode a parameter is only recorded in the signature, its type as written. Otherwise
// the type is also checked and resolved, and the parameter becomes a variable of the body.
sts_status RvSQLAddMethodParameter(RvSQLCompCtx& ctx, std::string_view name, RvSQLParamMode mode,
                                   const RvSQLTypeDesc& type) {
  RvSQLMethodDescription* const method = described_method(ctx);
  if (!method) return sts::SUCCESS;
  if (mode != RVSQL_IN) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "OUT or INOUT parameter are not supported in this release");
  }
  std::vector<RvSQLParameter>& parameters = method->signature.parameters;
  // Tested before the append, so exactly kMaxParameters fit and the next one fails.
  if (parameters.size() == RvSQLSignature::kMaxParameters) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "too many method parameters");
  }
  // A reference into the signature: resolving the type below changes the stored parameter too, and
  // the variable gets that same resolved type.
  RvSQLTypeDesc& declared = parameters.emplace_back(std::string(name), type, mode).type;
  if (ctx.modes().prototype) return sts::SUCCESS;

  if (std::string fault = RvSQLNumericTypeFault(declared, kMaxNumericPrecision); !fault.empty()) {
    return ctx.Fail(sts::INVALID_PARAMETER, method->name, sts_format("%s: %s", name, fault));
  }
  RV_TRY(RvSQLResolveTypeClass(ctx, declared));
  if (declared.is_object()) RV_TRY(RvSQLAddLineageDependencies(ctx, declared.class_id));
  // A repeated parameter name fails here with MULTI_DECLARATION. On success the new variable is
  // the last one, which the next two lines rely on. Its type is set at once, so that a later
  // RvSQLSetVariableType does not take it for a variable still awaiting one.
  RV_TRY(RvSQLDeclareVariableName(ctx, name));
  ctx.psm.variables.back()->type = declared;
  ctx.psm.variables.back()->is_parameter = true;
  return sts::SUCCESS;
}

// SQLRUNTIMEERR is how the parse is stopped early; whoever asked for that expects it.
sts_status RvSQLStopAfterParameters(RvSQLCompCtx& ctx) {
  return ctx.modes().parameter_info ? ctx.Fail(sts::SQLRUNTIMEERR) : sts::SUCCESS;
}

// In prototype mode even success ends in SQLRUNTIMEERR, with the result type and the class name
// stored as written. In other modes nothing happens and the parse goes on.
sts_status RvSQLRecordMethodPrototype(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result,
                                      std::string_view class_name) {
  if (!ctx.modes().prototype) return sts::SUCCESS;
  RvSQLMethodDescription& method = *described_method(ctx);
  RV_TRY(set_result(ctx, method, result));
  method.class_name = class_name;
  return ctx.Fail(sts::SQLRUNTIMEERR);
}

sts_status RvSQLBeginMethodBody(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result,
                                std::string_view class_name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLMethodDescription& method = *described_method(ctx);
  RV_TRY(set_result(ctx, method, result));
  if (std::string fault = RvSQLNumericTypeFault(result, kMaxNumericPrecision); !fault.empty()) {
    return ctx.Fail(sts::INVALID_EXPRESSION,
                    sts_format("result of method \"%s\": %s", method.name, fault));
  }
  // Resolves the copy in the signature, since `result` is the caller's and stays as written. The
  // override check below compares the signature, so this has to precede it.
  RV_TRY(RvSQLResolveTypeClass(ctx, method.signature.result));
  // Sets class_id, from which the next two calls find the superclasses.
  RV_TRY(RvSQLResolveMethodClass(ctx, class_name));
  RV_TRY(check_against_inherited(ctx, method));
  RV_TRY(RvSQLAddLineageDependencies(ctx, method.class_id));

  RvSQLBeginPsmStatement(ctx);
  ctx.psm.is_method_body = true;
  RV_TRY(RvSQLBeginQueryBlock(ctx, RvSQLBlockMode::kNested));
  ctx.block->select_list_open = false;
  // The flag and the open block must be in place by now: declaring SELF runs the check for hidden
  // properties, which finds the method's context by the flag and reads the first source of its
  // block.
  return method.is_static ? sts::SUCCESS : declare_self(ctx, class_name);
}

sts_status RvSQLCheckMethodReturns(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const RvSQLMethodDescription& method = *described_method(ctx);
  const TypeCode result = method.signature.result.type;
  // A method without a table result needs a RETURN, unless its result type is kNull.
  if (result != TypeCode::kTable) {
    if (method.return_seen || result == TypeCode::kNull) return sts::SUCCESS;
    return ctx.Fail(sts::RETURNEXPECTED);
  }

  // A table result comes from the last statement of the body, which must be a SELECT without INTO.
  // An empty body fails as well.
  RvSQLCompCtx* const last = ctx.psm.statements.empty() ? nullptr : ctx.psm.statements.back();
  if (!last || last->kind != RvSQLStatementKind::kSelect || !last->block->into_variables.empty()) {
    return ctx.Fail(sts::RETURNEXPECTED);
  }
  last->psm.gives_result = true;
  // Each column reaches its declared type as a value that a method returns does.
  const auto& columns = method.signature.result.columns;
  // A reference, so that each converted node replaces the item in the SELECT itself.
  RvSQLNodeList& items = last->block->spec.items;
  // Items and declared columns pair up by position, and the loop ends with the shorter list.
  for (size_t i = 0; i < items.size() && i < columns.size(); ++i) {
    RV_TRY(RvSQLConvertToDeclared(*last, items[i], columns[i].type));
  }
  return sts::SUCCESS;
}

}  // namespace rv
