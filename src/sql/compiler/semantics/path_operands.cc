/*
 * Gathers the steps of a dotted name in ctx.expression.path and turns the finished path into a
 * node in ctx.expression.value. The push functions append steps under a common length limit, and
 * arguments wait in the path until the name of their call arrives. The resolving actions then read
 * the path: a PSM variable comes first, then SELF outside queries, or the nearest query block
 * inside them. Paths that cannot be bound yet become deferred nodes, which property_paths.cc
 * resolves later. In syntax-only mode the resolving actions return before they touch the path,
 * which may then be incomplete.
 */
#include "sql/compiler/semantics/path_operands.h"

#include <algorithm>
#include <string>
#include <utility>

#include "client/api/sql/schema_names.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/scopes.h"
#include "sql/compiler/plan/actions/joins.h"
#include "sql/compiler/psm/actions.h"
#include "sql/compiler/psm/binding.h"
#include "sql/compiler/psm/methods.h"
#include "sql/compiler/semantics/expressions.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/resolve.h"
#include "sql/compiler/semantics/selections.h"

namespace rv {
namespace {

// Call this before a step is added: a path that already holds kMaxSteps steps fails, so the limit
// itself can be reached but not passed.
sts_status check_room(RvSQLCompCtx& ctx) {
  if (ctx.expression.path.size() < RvSQLNamePath::kMaxSteps) return sts::SUCCESS;
  return ctx.Fail(sts::STMT_TOO_COMPLEX, "too deep relationship navigation or cascaded methods");
}

sts_status push_step(RvSQLCompCtx& ctx, RvSQLPathStep step) {
  RV_TRY(check_room(ctx));
  ctx.expression.path.steps.push_back(std::move(step));
  return sts::SUCCESS;
}

void join_into_class_name(RvSQLNamePath& path) {
  std::string qualified;
  for (const RvSQLPathStep& step : path.steps) RvSQLAppendName(qualified, step.name);
  path.steps = {{qualified}};
}

// In an instance method, a name that is no variable is a property of SELF.
sts_status resolve_on_self(RvSQLCompCtx& ctx, const RvSQLNamePath& path, RvSQLValueNode*& node) {
  // SELF is looked up only in an instance method. Elsewhere the name has nothing left to refer to,
  // so the error is that of an undefined variable.
  RvSQLPsmVariable* self =
      RvSQLIsInInstanceMethod(ctx) ? RvSQLFindVariable(ctx, kSelfName) : nullptr;
  if (!self) return ctx.Fail(sts::UNDEFINED_VAR, path.name(0));
  node = &RvSQLMakeVariableNode(ctx, *self);
  for (const RvSQLPathStep& step : path.steps) {
    // `node` is both the object and the result, so each step starts from the property found before
    // it: x.y reads x of SELF, then y of that value.
    RV_TRY(RvSQLResolvePropertyOfExpression(ctx, *node, step.name, node));
  }
  return sts::SUCCESS;
}

// Decides whether a single name goes to the FROM sources or to resolve_other_name. Without sources
// the answer is false even for "*" and SELF, and the early return also keeps front() valid.
// Unqualified columns count for the first source and for the join sources, but not for further
// entries of block.sources.
bool is_known_to_sources(const RvSQLQueryBlock& block, std::string_view name) {
  if (block.sources.empty()) return false;
  if (name == kStarName || equal_ignoring_case(name, kSelfName)) return true;
  const auto has_column = [&](const RvSQLFromSource* source) {
    return RvSQLFindProperty(*source, name) != nullptr;
  };
  return RvSQLFindSourceByName(block.sources, name) ||
         RvSQLFindSourceByName(block.join_sources, name) || has_column(block.sources.front()) ||
         std::ranges::any_of(block.join_sources, has_column);
}

// Finds the item by its label, ignoring case; with duplicate labels the first one wins. Positions
// count from 1, so a match at i = 2 gives position 3. Returns null when no label matches.
RvSQLValueNode* find_select_item(RvSQLCompCtx& ctx, const RvSQLQueryBlock& block,
                                 std::string_view label) {
  const RvSQLNodeList& items = block.spec.items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!equal_ignoring_case(RvSQLNodeLabel(*items[i]), label)) continue;
    auto& reference = ctx.New<RvSQLItemReference>();
    reference.position = static_cast<uint32_t>(i + 1);
    reference.item = items[i];
    return &reference;
  }
  return nullptr;
}

// A single name that the FROM sources do not know.
sts_status resolve_other_name(RvSQLCompCtx& ctx, const RvSQLQueryBlock* block,
                              std::string_view name, RvSQLValueNode*& node) {
  // In HAVING, the label of a select item comes before a named selection of the same name.
  node = block && block->in_having ? find_select_item(ctx, *block, name) : nullptr;
  if (node) return sts::SUCCESS;
  // Inside a stored method the search ends here, because a named selection belongs to the
  // connection and not to the method.
  if (ctx.in_psm()) return ctx.Fail(sts::INVALID_PROPERTY, block ? name : "");
  node = RvSQLMakeNamedSelectionValue(ctx, name);
  return node ? sts::SUCCESS : ctx.Fail(sts::NOSUCH_PROPERTY, name);
}

sts_status resolve_in_query(RvSQLCompCtx& ctx, const RvSQLNamePath& path, RvSQLValueNode*& node) {
  const RvSQLQueryBlock* block = ctx.nearest_block();
  // The select list is read before the FROM clause, so its names cannot be bound yet. The label is
  // set now from the last step, which lets find_select_item find the item in HAVING.
  if (block && block->select_list_open) {
    node = &RvSQLMakeDeferredPath(ctx, path);
    node->label = path.last_name();
    return sts::SUCCESS;
  }
  // Paths of two or more steps skip this test, since neither a select label nor a named selection
  // can be dotted.
  if (path.size() == 1 && !(block && is_known_to_sources(*block, path.name(0)))) {
    return resolve_other_name(ctx, block, path.name(0), node);
  }
  if (!block) return ctx.Fail(sts::INVALID_PROPERTY, "");

  node = &RvSQLMakeDeferredPath(ctx, path);
  if (block->defers_paths()) return sts::SUCCESS;
  // Before WHERE starts, a path in a query with join sources is first rewritten for the join; the
  // resolving call below must see the rewritten node.
  if (block->has_join_sources() && !block->where_started) RV_TRY(RvSQLRewriteJoinPaths(ctx, *node));
  return RvSQLResolveExpression(ctx, node);
}

}  // namespace

// This also drops arguments that were pending for a call whose name never came.
void RvSQLResetNamePath(RvSQLCompCtx& ctx) { ctx.expression.path = {}; }

sts_status RvSQLPushPathName(RvSQLCompCtx& ctx, std::string_view name, bool is_call,
                             bool after_double_colon) {
  RvSQLNamePath& path = ctx.expression.path;
  if (after_double_colon) {
    if (!is_call) return ctx.Fail(sts::SYNTAX_ERROR);
    // The room is checked before the names are joined, so a path that is already full fails even
    // though joining would shorten it.
    RV_TRY(check_room(ctx));
    // Names are joined only while the path has no call in it. With the steps A and B before
    // "::m()", the path becomes one qualified name followed by m.
    if (path.first_call() == path.size()) join_into_class_name(path);
  }
  // The exchange leaves the pending list empty, so that the next call in the chain starts with no
  // arguments.
  return push_step(ctx, {.name = std::string(name),
                         .is_call = is_call,
                         .arguments = std::exchange(path.pending_arguments, {})});
}

sts_status RvSQLPushPathClassFilter(RvSQLCompCtx& ctx, std::string_view class_name, bool only) {
  return push_step(ctx, {.name = std::string(class_name), .is_class_filter = true, .only = only});
}

sts_status RvSQLPushPathStar(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // A star is accepted in an open select list or in HAVING, and fails elsewhere. In syntax-only
  // mode no step is stored for it.
  if (!ctx.block || !(ctx.block->select_list_open || ctx.block->in_having)) {
    return ctx.Fail(sts::INVALID_PROPERTY, kStarName);
  }
  return push_step(ctx, {std::string(kStarName)});
}

sts_status RvSQLAddPathArgument(RvSQLCompCtx& ctx, RvSQLValueNode* argument) {
  constexpr size_t kMaxChainedMethods = 15;
  RvSQLNamePath& path = ctx.expression.path;
  // The test runs once per argument, on the steps pushed so far: 15 steps still pass and 16 fail.
  // A call without arguments is bounded by check_room alone.
  if (path.size() > kMaxChainedMethods) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "too many chained methods");
  }
  if (argument) path.pending_arguments.push_back(argument);
  return sts::SUCCESS;
}

sts_status RvSQLResolvePathOperand(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  const RvSQLNamePath& path = ctx.expression.path;
  // A variable hides a column of the same name, also in a query inside the method.
  if (ctx.in_psm() && RvSQLFindVariable(ctx, path.name(0))) return RvSQLMakeVariableReference(ctx);

  RvSQLValueNode* node = nullptr;
  const bool outside_queries = ctx.in_psm() && !ctx.in_psm_query();
  RV_TRY(outside_queries ? resolve_on_self(ctx, path, node) : resolve_in_query(ctx, path, node));
  ctx.expression.value = node;
  return sts::SUCCESS;
}

sts_status RvSQLResolveEntryPoint(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLNamePath& path = ctx.expression.path;
  const RvSQLQueryBlock* block = ctx.nearest_block();
  // With joins, a bare dictionary name does not tell which source holds the attribute.
  if (block && block->has_join_sources() && path.size() == 1) {
    return ctx.Fail(sts::INVALID_EP_DICT,
                    "ENTRY_POINT() needs to be preceded by a class name or an alias name");
  }
  // The dictionary name is swapped for OID, so a.b.dict becomes a.b.OID and resolves like an
  // ordinary path to the object.
  const std::string name = std::exchange(path.steps.back().name, kOidName);
  oid_t dictionary = 0;
  if (!block || block->sources.empty() ||
      failed(RvSQLResolveDictionaryName(ctx.api_context(), dictionary, name))) {
    return ctx.Fail(sts::INVALID_EP_DICT, name);
  }

  // What is left of the path names the object whose keys are looked up.
  RV_TRY(RvSQLResolvePathOperand(ctx));
  // A deferred path keeps the dictionary, and RvSQLResolveDeferredPath binds it later. A result
  // that is neither deferred nor a property, such as a variable, cannot have an entry point.
  if (auto* deferred = ctx.expression.value->as<RvSQLDeferredPath>()) {
    deferred->dictionary = dictionary;
    deferred->dictionary_name = name;
    return sts::SUCCESS;
  }
  auto* object = ctx.expression.value->as<RvSQLPropertyNode>();
  if (!object) return ctx.Fail(sts::INVALID_EP_DICT, name);
  return RvSQLBindEntryPoint(ctx, *object, dictionary, name);
}

sts_status RvSQLResolvePathMethodCall(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  auto& steps = ctx.expression.path.steps;
  // The trailing member is taken off first, so that the path ends with the call when
  // RvSQLBeginMethodCall reads it. For a.m().name the call sees a.m().
  RvSQLPathStep member = std::move(steps.back());
  steps.pop_back();
  RV_TRY(RvSQLBeginMethodCall(ctx, /*is_static=*/false));
  // The value is passed as the object and as the result. That works because the object is bound by
  // reference to the node, not to the pointer that gets replaced.
  return RvSQLResolveMember(ctx, *ctx.expression.value, std::move(member), ctx.expression.value);
}

sts_status RvSQLResolveSelfMethodCall(RvSQLCompCtx& ctx, size_t argument_count, bool call_at_end) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // The implied SELF below takes one more step, hence the check.
  RV_TRY(check_room(ctx));
  auto& steps = ctx.expression.path.steps;
  // Turns m(x).name from the steps m, name into SELF, m(x), name. The arguments must go to the
  // front step before SELF is inserted, as m is the second step afterwards.
  steps.front().is_call = true;
  steps.front().arguments = RvSQLPopExpressions(ctx, argument_count);
  steps.insert(steps.begin(), {.name = std::string(kSelfName), .is_implied = true});
  return call_at_end ? RvSQLBeginMethodCall(ctx, /*is_static=*/false)
                     : RvSQLResolvePathMethodCall(ctx);
}

}  // namespace rv
