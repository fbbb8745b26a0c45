// Method calls: the receiver of a chain, and the method that each of its names means.

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "client/api/sql/checks.h"
#include "client/api/sql/meta_object.h"
#include "client/api/sql/schema_names.h"
#include "ravonel/schema.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/ddl/description.h"
#include "sql/compiler/plan/actions/joins.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/psm/actions/types.h"
#include "sql/compiler/psm/binding.h"
#include "sql/compiler/psm/methods.h"
#include "sql/compiler/semantics/property_paths.h"

namespace rv {
namespace {

using enum BuiltinMethod;
using Steps = std::span<const RvSQLPathStep>;

// Apart from kIsPredefinedObject, which is tested separately, these are the built-in methods that
// a selection can have.
constexpr BuiltinMethod kSelectionMethods[] = {
    kCount,  kRemove, kRemoveAt,         kClear, kGet, kAdd, kSet, kContains,
    kAddAll, kInsert, kRemoveDuplicates,
};

// With class id 0 the object's class is unknown, and RvSQLResolveMethod then finds no method for
// it.
RvSQLTypeDesc object_of(oid_t class_id) { return {.type = kClassType, .class_id = class_id}; }

sts_status refuse_path(RvSQLCompCtx& ctx) {
  return ctx.Fail(sts::STMT_TOO_COMPLEX, "too deep relationship navigation or cascaded methods");
}

// The query that the expression at hand is part of, unlike those of the FOR loops around it.
RvSQLQueryBlock* own_query(RvSQLCompCtx& ctx) {
  // In a method, null says that the expression stands outside any query of its own statement, so
  // bind_path has no source to start from and refuses.
  return ctx.in_psm() && !ctx.in_psm_query() ? nullptr : ctx.nearest_block();
}

// -- Finding the method

std::optional<BuiltinMethod> RvSQLFindBuiltinMethod(RvSQLCompCtx& ctx, std::string_view name,
                                                    const RvSQLTypeDesc& receiver, bool is_static) {
  const auto is_named = [&](BuiltinMethod method) {
    // Names are matched against the text of the method's opcode, without regard to case, so the
    // tables here need no strings.
    return equal_ignoring_case(RvSQLOpcodeName(opcode_of(method)), name);
  };
  // Tested before the receiver's type is looked at, so it applies to objects, classes and
  // selections alike.
  if (is_named(kIsPredefinedObject)) return kIsPredefinedObject;
  if (receiver.type == TypeCode::kSelection) {
    const auto* const found = std::ranges::find_if(kSelectionMethods, is_named);
    return found == std::end(kSelectionMethods) ? std::nullopt : std::optional(*found);
  }
  // Needs a call on an object, not a static one, and a receiver whose class falls under kClass.
  const bool is_of_classes = !is_static && is_named(kIsMetaSchema) &&
                             RvSQLIsSubclassOf(ctx.api_context(), receiver.class_id,
                                               RvSQLPredefined(ctx, Predefined::kClass));
  return is_of_classes ? std::optional(kIsMetaSchema) : std::nullopt;
}

// The subclasses that applications have given the classes of the meta-schema, two to a pair.
sts_status RvSQLCollectMetaSchemaClasses(RvSQLCompCtx& ctx, std::vector<MethodPair>& pairs) {
  RvOidArray classes;
  // Relies on the slots of the meta-schema running from index 0 up to and including kNamespace.
  // kObject is left out, as its subclasses are not confined to the meta-schema.
  for (size_t index = 0; index <= slot_index(Predefined::kNamespace); ++index) {
    const auto slot = static_cast<Predefined>(index);
    if (slot == Predefined::kObject) continue;
    RvOidArray subclasses;
    RV_TRY(RvSQLGetAllSubclasses(ctx, RvSQLPredefined(ctx, slot), subclasses));
    classes.Append(subclasses);
  }
  // The pairs merely carry a flat list, so `method` holds a class id here. Five ids become three
  // pairs, the last one filled up with 0.
  if (classes.size() % 2 != 0) classes.Append(0);
  for (size_t i = 0; i < classes.size(); i += 2) pairs.push_back({classes[i], classes[i + 1]});
  return sts::SUCCESS;
}

sts_status bind_builtin(RvSQLCompCtx& ctx, BuiltinMethod method, oid_t element_class,
                        RvSQLMethodCall& call) {
  // Built-in methods, relationships and stored methods share this field; a built-in one puts its
  // enumeration value there.
  call.method = static_cast<oid_t>(method);
  if (method == kIsMetaSchema) RV_TRY(RvSQLCollectMetaSchemaClasses(ctx, call.dispatch));
  return RvSQLCheckMethodCall(ctx, RvSQLBuiltinMethodSignature(method, element_class), call);
}

// It reads as get() does of the selection of the successors.
sts_status bind_relationship(RvSQLCompCtx& ctx, oid_t relationship, RvSQLMethodCall& call) {
  call.method = relationship;
  call.is_relationship = true;
  RvOidArray classes;
  RV_TRY(RvSQLGetSuccessorClasses(ctx, relationship, classes));
  // One successor class gives the result that class. With none or several, 0 leaves the class
  // open.
  const oid_t successor_class = classes.size() == 1 ? classes.front() : 0;
  return RvSQLCheckMethodCall(ctx, RvSQLBuiltinMethodSignature(kGet, successor_class), call);
}

// The class's own or inherited method of that name and kind, or 0.
sts_status find_stored_method(RvSQLCompCtx& ctx, oid_t class_id, const std::string& name,
                              bool is_static, oid_t& method) {
  const sts_status status =
      RvCtx_GetClassMethod(ctx.api_context(), &method, class_id, name.c_str());
  bool found_static = false;
  // A missing method is an ordinary answer here and not an error. Other failures are reported
  // through Check.
  if (status != sts::NOSUCHCLASSMETH) {
    RV_TRY(ctx.Check(status));
    const MetaObject found(ctx.api_context(), method);
    RV_TRY(ctx.Check(found.GetBoolean(Predefined::kStatic, found_static)));
  }
  // Two ways lead to 0: there is no method of that name, or its static flag differs from the one
  // wanted.
  if (failed(status) || found_static != is_static) method = 0;
  return sts::SUCCESS;
}

// Leaves the call as it is unless a subclass overrides its method.
sts_status RvSQLBuildMethodDispatch(RvSQLCompCtx& ctx, oid_t class_id, RvSQLMethodCall& call) {
  RvOidArray subclasses;
  RV_TRY(RvSQLGetAllSubclasses(ctx, class_id, subclasses));
  std::vector<MethodPair> pairs = {{class_id, call.method}};
  for (const oid_t subclass : subclasses) {
    oid_t method = 0;
    RV_TRY(find_stored_method(ctx, subclass, call.name, /*is_static=*/false, method));
    // A subclass for which the search finds nothing suitable falls back on the method of the
    // receiver's class, so each class in the list has a method.
    pairs.push_back({subclass, method != 0 ? method : call.method});
  }
  const auto is_inherited = [&](const MethodPair& pair) { return pair.method == call.method; };
  // Say class 10 has method 50, and subclasses 11 and 12 find 50 and 60. The pairs are {10, 50},
  // {11, 50} and {12, 60}, so the list is kept. If 12 found 50 too, the call would stay direct.
  if (std::ranges::all_of(pairs, is_inherited)) return sts::SUCCESS;

  for (const auto& [its_class, method] : pairs) {
    RvSQLAddMethodDependency(ctx, its_class);
    RvSQLAddMethodDependency(ctx, method);
  }
  // Cleared only now, since the pairs and the comparison above read it. With 0 here, the method is
  // to be taken from the dispatch list.
  call.method = 0;
  call.dispatch = std::move(pairs);
  return sts::SUCCESS;
}

sts_status bind_stored_method(RvSQLCompCtx& ctx, RvSQLMethodCall& call) {
  // Only the server runs it, so that is where the rows are made.
  RvSQLQueryBlock* const query = own_query(ctx);
  // Only a query outside a method, with its select list still open and no filter mode chosen, is
  // switched. A mode set earlier stays.
  if (query && query->select_list_open && !ctx.in_psm() &&
      query->filter_mode == RvSQLFilterMode::kNone) {
    query->filter_mode = RvSQLFilterMode::kUnfiltered;
  }
  RvSQLAddMethodDependency(ctx, call.method);
  RvSQLSignature signature;
  if (failed(RvSQLReadSignature(ctx.api_context(), call.method, signature))) {
    return ctx.Fail(sts::INVALID_SIGNATURE, call.name);
  }
  return RvSQLCheckMethodCall(ctx, signature, call);
}

// A method may be defined before those that it calls, and compiled again afterwards.
sts_status refuse_unknown(RvSQLCompCtx& ctx, oid_t class_id, const RvSQLMethodCall& call) {
  // Inside a method that is being compiled, an unknown name is noted and reported as
  // UNRESOLVED_METHOD; elsewhere it is NOSUCHMETHOD at once.
  RvSQLMethodDescription* const caller = RvSQLEnclosingMethod(ctx);
  if (!caller) return ctx.Fail(sts::NOSUCHMETHOD, call.name);
  // The first unknown call is the one kept, with its line and class. Later ones leave the record
  // alone.
  if (!caller->unresolved) {
    caller->unresolved = {call.name, ctx.line, class_id,
                          call.receiver_kind == RvSQLReceiverKind::kClass};
  }
  return sts::UNRESOLVED_METHOD;
}

// The call has its name, its receiver and its arguments. Without `dispatch`, overrides are ignored.
sts_status RvSQLResolveMethod(RvSQLCompCtx& ctx, const RvSQLTypeDesc& receiver, bool dispatch,
                              RvSQLMethodCall& call) {
  // The order of the lookups settles clashes of names: built-in methods first, then relationships,
  // then stored methods. A relationship thus hides a stored method of the same name.
  const bool is_static = call.receiver_kind == RvSQLReceiverKind::kClass;
  const oid_t class_id = receiver.is_object() ? receiver.class_id : 0;
  if (class_id != 0 || receiver.type == TypeCode::kSelection) {
    if (const auto builtin = RvSQLFindBuiltinMethod(ctx, call.name, receiver, is_static)) {
      return bind_builtin(ctx, *builtin, receiver.class_id, call);
    }
  }
  // Relationships and stored methods are looked up by class, so a receiver without a known class
  // goes no further.
  if (class_id == 0) return refuse_unknown(ctx, class_id, call);

  oid_t relationship = 0;
  if (succeeded(RvCtx_GetClassRelationship(ctx.api_context(), &relationship, class_id,
                                           call.name.c_str()))) {
    return bind_relationship(ctx, relationship, call);
  }
  RV_TRY(find_stored_method(ctx, class_id, call.name, is_static, call.method));
  if (call.method == 0) return refuse_unknown(ctx, class_id, call);
  // Must come before the dispatch list is built, because it reads the signature through
  // call.method, which the list may replace by 0.
  RV_TRY(bind_stored_method(ctx, call));
  return dispatch && !is_static ? RvSQLBuildMethodDispatch(ctx, class_id, call) : sts::SUCCESS;
}

// -- The receiver. Each of these puts it into `call`, and its type into `type`.

sts_status bind_source(RvSQLFromSource& source, RvSQLMethodCall& call, RvSQLTypeDesc& type) {
  call.receiver_kind = RvSQLReceiverKind::kSource;
  call.receiver_source = &source;
  type = object_of(source.class_id());
  return sts::SUCCESS;
}

sts_status bind_path(RvSQLCompCtx& ctx, Steps steps, RvSQLMethodCall& call, RvSQLTypeDesc& type) {
  if (!own_query(ctx)) return ctx.Fail(sts::INVALID_PROPERTY, steps.front().name);
  RvSQLNamePath path{{steps.begin(), steps.end()}};
  // The object id is added as a last property: r.s is resolved as r.s followed by kOidName, and
  // the source of that property is the object that r.s leads to.
  path.steps.push_back({std::string(kOidName)});
  RV_TRY(RvSQLResolvePropertyPath(ctx, path, call.receiver_path));
  return bind_source(*call.receiver_path->source, call, type);
}

sts_status bind_variable(RvSQLCompCtx& ctx, RvSQLPsmVariable& variable, Steps steps,
                         RvSQLMethodCall& call, RvSQLTypeDesc& type) {
  // A variable has to be the whole receiver: v.m() passes, v.r.m() is refused.
  if (steps.size() > 1) return refuse_path(ctx);
  // A loop variable stands for the first source of the loop's query, so the call reads that source
  // and not a value.
  if (variable.loop) return bind_source(variable.loop->block->first_source(), call, type);
  type = variable.type;
  if (variable.name == kSelfName) {
    call.receiver_kind = RvSQLReceiverKind::kSelf;
  } else {
    call.receiver_kind = RvSQLReceiverKind::kValue;
    call.receiver = &RvSQLMakeVariableNode(ctx, variable);
  }
  return sts::SUCCESS;
}

// The source of that name, in the query at hand or in that of a FOR loop around it.
RvSQLFromSource* find_source(RvSQLCompCtx& start, std::string_view name) {
  for (const RvSQLCompCtx* ctx = &start; ctx; ctx = ctx->parent()) {
    // The search runs from the inside outwards, so an inner alias hides an outer one. The context
    // of a method body is skipped, but those around it are still searched.
    if (!ctx->block || ctx->psm.is_method_body) continue;
    if (RvSQLFromSource* source = RvSQLFindSourceByName(ctx->block->sources, name)) return source;
  }
  return nullptr;
}

sts_status bind_receiver(RvSQLCompCtx& ctx, Steps steps, RvSQLMethodCall& call,
                         RvSQLTypeDesc& type) {
  const RvSQLPathStep& first = steps.front();
  // An implied first step within a query is a path at once. Otherwise a variable comes before a
  // source of the same name, and a property path is the last resort.
  if (first.is_implied && own_query(ctx)) return bind_path(ctx, steps, call, type);
  if (RvSQLPsmVariable* const variable = RvSQLFindVariable(ctx, first.name)) {
    // While the loop's own query is being compiled, the name may also be an alias in it. If such a
    // source is found, it wins over the variable.
    const bool is_alias = variable->loop && variable->loop->psm.in_query;
    if (!is_alias || !find_source(ctx, first.name)) {
      return bind_variable(ctx, *variable, steps, call, type);
    }
  }
  if (equal_ignoring_case(first.name, kSelfName) && !own_query(ctx)) {
    return ctx.Fail(sts::SYNTAX_ERROR);
  }
  // A single name may be a source itself. Several steps need navigation, which bind_path resolves.
  RvSQLFromSource* const source = steps.size() == 1 ? find_source(ctx, first.name) : nullptr;
  return source ? bind_source(*source, call, type) : bind_path(ctx, steps, call, type);
}

// `call` has the receiver of the first step.
sts_status bind_calls(RvSQLCompCtx& ctx, Steps steps, RvSQLMethodCall call, RvSQLTypeDesc receiver,
                      RvSQLMethodCallNode& node) {
  for (const RvSQLPathStep& step : steps) {
    // Once calls have begun, only calls may follow: x.m().n() is accepted, x.m().r.n() is not.
    if (!step.is_call) return refuse_path(ctx);
    call.name = step.name;
    call.arguments = step.arguments;
    RV_TRY(RvSQLResolveMethod(ctx, receiver, /*dispatch=*/true, call));
    // The result of one call is the receiver of the next, so in x.m().n() the name n is looked up
    // in the class of m's result. This must be read before the call is moved away below.
    receiver = call.result;
    // Moves the finished call into the node and leaves an empty one, so the next step does not
    // inherit this receiver.
    node.calls.push_back(std::exchange(call, {}));
  }
  return sts::SUCCESS;
}

RvSQLMethodCallNode& new_call_node(RvSQLCompCtx& ctx, std::string_view label) {
  auto& node = ctx.New<RvSQLMethodCallNode>();
  node.label = label;
  return node;
}

}  // namespace

sts_status RvSQLCompileMethodChain(RvSQLCompCtx& ctx, const RvSQLNamePath& path,
                                   RvSQLMethodCallNode& node) {
  const Steps steps = path.steps;
  const size_t first_call = path.first_call();
  // At 0 there is no receiver before the first call; at path.size() there is no call at all.
  if (first_call == 0 || first_call == path.size()) return ctx.Fail(sts::SYNTAX_ERROR);

  RvSQLMethodCall call;
  RvSQLTypeDesc receiver;
  if (node.is_static) {
    call.receiver_kind = RvSQLReceiverKind::kClass;
    RV_TRY(RvSQLResolveClass(ctx, path.name(0), receiver.class_id));
  } else {
    RV_TRY(bind_receiver(ctx, steps.first(first_call), call, receiver));
  }
  return bind_calls(ctx, steps.subspan(first_call), std::move(call), std::move(receiver), node);
}

sts_status RvSQLCallOnExpression(RvSQLCompCtx& ctx, RvSQLValueNode& receiver,
                                 const RvSQLPathStep& step, RvSQLValueNode*& node) {
  RvSQLMethodCallNode& chain = new_call_node(ctx, step.name);
  // A reference into chain.calls, so nothing may be appended to the chain while it is in use.
  RvSQLMethodCall& call = chain.calls.emplace_back();
  call.name = step.name;
  call.arguments = step.arguments;
  call.receiver_kind = RvSQLReceiverKind::kExpression;
  call.receiver = &receiver;

  const TypeCode type = RvSQLNodeType(receiver);
  const RvSQLTypeDesc other{.type = type, .class_id = RvSQLNodeClass(ctx, receiver)};
  // (e AS C).m() calls C's own method, even when the object's class overrides it.
  const auto* const cast = receiver.as<RvSQLBuiltinCallNode>();
  const bool dispatch = !cast || cast->function != RvSQLBuiltin::kCastToClass;
  node = &chain;
  // An object type carries its class in the type code itself. For other types, such as a
  // selection, the class comes from the node.
  return RvSQLResolveMethod(ctx, is_class_id(type) ? object_of(class_of(type)) : other, dispatch,
                            call);
}

sts_status RvSQLBeginMethodCall(RvSQLCompCtx& ctx, bool is_static) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // A copy, since it may be moved into the node or rewritten for joins while the pending path
  // stays as it is.
  RvSQLNamePath path = ctx.expression.path;
  RvSQLMethodCallNode& node = new_call_node(ctx, path.last_name());
  node.is_static = is_static;
  ctx.expression.value = &node;

  // A static call waits too, for the sake of its arguments.
  const RvSQLQueryBlock* const query = own_query(ctx);
  if (query && query->defers_paths()) {
    // The node is the current value already but has no calls yet; the path kept in it is what they
    // are to be compiled from.
    node.deferred = std::move(path);
    return sts::SUCCESS;
  }
  // The rewriting changes the path's steps, so it has to precede their binding to receivers and
  // methods.
  if (query && query->has_join_sources()) RV_TRY(RvSQLRewriteJoinPath(ctx, path));
  return RvSQLCompileMethodChain(ctx, path, node);
}

sts_status RvSQLBeginObjectLiteralCall(RvSQLCompCtx& ctx, std::string_view object_id) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const RvSQLNamePath& path = ctx.expression.path;
  auto& lookup = ctx.New<RvSQLBuiltinCallNode>();
  // The literal becomes an ordinary LOOKUP expression whose result has the named class, so the
  // call on it is bound like one on any other expression.
  lookup.function = RvSQLBuiltin::kLookup;
  lookup.result.type = TypeCode::kOid;
  RV_TRY(RvSQLResolveClass(ctx, path.name(0), lookup.result.class_id));
  uint32_t object = 0;
  if (object_id.size() > 1) RV_TRY(RvSQLParseUnsignedConstant(ctx, object_id, object));
  lookup.arguments = {&RvSQLMakeStringConstant(ctx, oid_text(object))};
  // The last step of the path supplies the method's name and arguments, the first one the class.
  return RvSQLCallOnExpression(ctx, lookup, path.steps.back(), ctx.expression.value);
}

}  // namespace rv
