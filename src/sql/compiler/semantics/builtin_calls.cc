/*
 * Turns calls of built-in functions into call nodes while a statement is parsed. The arguments
 * wait on the operand stack of the expression state; a call pops them, and its node becomes the
 * current expression, ready to be an operand itself. The result type first comes from the table of
 * built-ins, and CAST, REF, list constructors, subscripts and calls that name a class then refine
 * it. In a syntax-only pass nothing is popped or built, though some checks are still made.
 */
#include "sql/compiler/semantics/builtin_calls.h"

#include <string>
#include <utility>

#include "runtime/numeric.h"
#include "runtime/text.h"
#include "sql/common/type_rules.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/semantics/expressions.h"
#include "sql/compiler/semantics/path_operands.h"

namespace rv {
namespace {

// A call whose arguments are on the operand stack.
RvSQLBuiltinCallNode& pop_call(RvSQLCompCtx& ctx, RvSQLBuiltin function, size_t argument_count) {
  auto& call = RvSQLNewBuiltinCall(ctx, function, RvSQLPopExpressions(ctx, argument_count));
  ctx.expression.value = &call;
  return call;
}

bool is_star(const RvSQLValueNode& node) {
  const auto* property = node.as<RvSQLPropertyNode>();
  // A star comes in two forms: as a property node, or as another node whose type is the star
  // marker.
  return property ? property->is_star() : RvSQLNodeType(node) == marker::kStar;
}

// A star stands only where rows can be counted. What else is counted shows when it is resolved.
void make_count(RvSQLCompCtx& ctx) {
  // The argument's frame keeps the path that the argument ended with until it is popped.
  const auto& frames = ctx.expression.frames;
  // The name has to be copied before pop_call, which removes the frame that holds it. Without a
  // frame the name is empty.
  std::string argument_name(frames.empty() ? "" : frames.back().path.last_name());
  RvSQLBuiltinCallNode& call = pop_call(ctx, RvSQLBuiltin::kCountList, 1);
  call.argument_name = std::move(argument_name);
  // Only the function changes here. The label and the result type stay those that the node was
  // given for kCountList.
  if (is_star(*call.arguments.front())) call.function = RvSQLBuiltin::kCountRows;
}

sts_status make_count_by_name(RvSQLCompCtx& ctx) {
  constexpr size_t kMaxStepsOutsideQueries = 2;
  const size_t steps = ctx.expression.frames.back().path.size();
  // Steps are counted while the frame is still there. In a procedural statement outside a query a
  // path of two steps passes and one of three fails; inside a query there is no such limit.
  if (ctx.in_psm() && !ctx.in_psm_query() && steps > kMaxStepsOutsideQueries) {
    return ctx.Fail(sts::INVALID_EXPRESSION,
                    "COUNT function does not support multi-level navigation or class filtering in "
                    "this context");
  }
  make_count(ctx);
  return sts::SUCCESS;
}

// REF(p) reads p.OID.
sts_status make_ref(RvSQLCompCtx& ctx) {
  // Where there is no query block at all, this test doesn't apply.
  if (ctx.block && !ctx.block->select_list_open) {
    return ctx.Fail(sts::INVALOP, "REF", "outside the select list");
  }
  RvSQLBuiltinCallNode& call = pop_call(ctx, RvSQLBuiltin::kRef, 1);
  call.result.class_id = RvSQLPredefined(ctx, Predefined::kObject);

  RvSQLValueNode& argument = *call.arguments.front();
  auto* const deferred = argument.as<RvSQLDeferredPath>();
  // A property that is already resolved, or a path that starts from an expression, can't be
  // extended by the OID step below.
  if (argument.is<RvSQLPropertyNode>() || (deferred && deferred->expression)) {
    return ctx.Fail(sts::INVALID_EXPRESSION, "REF function has an invalid argument");
  }
  // The step is added while the path is still unresolved, so that its later resolution treats it
  // like a step that was written out.
  if (deferred) deferred->path.steps.push_back({std::string(kOidName)});
  return sts::SUCCESS;
}

void set_result(RvSQLBuiltinCallNode& call, const RvSQLTypeDesc& type) {
  call.result = type;
  // The encoding is kept in the node as well as in its type, and both must agree.
  call.encoding = type.encoding;
}

}  // namespace

RvSQLBuiltinCallNode& RvSQLNewBuiltinCall(RvSQLCompCtx& ctx, RvSQLBuiltin function,
                                          RvSQLNodeList arguments) {
  auto& call = ctx.New<RvSQLBuiltinCallNode>();
  call.function = function;
  call.label = RvSQLBuiltinLabel(function);
  // Only the type code is taken from the table; precision, scale, class and encoding keep their
  // defaults until a caller sets them.
  call.result.type = RvSQLGetBuiltinInfo(function).result;
  call.arguments = std::move(arguments);
  return call;
}

sts_status RvSQLMakeBuiltinCallByName(RvSQLCompCtx& ctx, size_t argument_count) {
  const std::string_view name = ctx.expression.path.name(0);
  const RvSQLBuiltinInfo* info = RvSQLFindBuiltin(name);
  if (!info) return ctx.Fail(sts::NO_SUCH_FUNCTION, name);
  // Name and argument count are checked even in a syntax-only pass, and before anything is popped,
  // so a failure leaves the operands where they were.
  if (argument_count < info->min_arguments || argument_count > info->max_arguments) {
    return ctx.Fail(sts::INVALARG, argument_count);
  }
  if (ctx.syntax_only()) return sts::SUCCESS;
  // COUNT written as a name goes through the check on path length first, which
  // RvSQLMakeBuiltinCall doesn't make.
  if (info->function == RvSQLBuiltin::kCountList) return make_count_by_name(ctx);
  pop_call(ctx, info->function, argument_count);
  return sts::SUCCESS;
}

sts_status RvSQLMakeBuiltinCall(RvSQLCompCtx& ctx, RvSQLBuiltin function) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (function == RvSQLBuiltin::kRef) return make_ref(ctx);
  if (function == RvSQLBuiltin::kCountList) {
    make_count(ctx);
  } else {
    // No argument count is passed in, so the smallest number that the function accepts is popped;
    // optional arguments are not possible on this way.
    pop_call(ctx, function, RvSQLGetBuiltinInfo(function).min_arguments);
  }
  return sts::SUCCESS;
}

sts_status RvSQLMakeClassCall(RvSQLCompCtx& ctx, RvSQLBuiltin function,
                              std::string_view class_name) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // The class is resolved straight into the result of the new call, which is therefore made first
  // and is already the current expression if the name can't be resolved.
  return RvSQLResolveClass(ctx, class_name, pop_call(ctx, function, 1).result.class_id);
}

sts_status RvSQLMakeCast(RvSQLCompCtx& ctx, const RvSQLTypeDesc& target) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (std::string fault = RvSQLNumericTypeFault(target, kMaxNumericPrecision); !fault.empty()) {
    return ctx.Fail(sts::INVALID_EXPRESSION, fault);
  }
  // Only these four members are copied from the target; a class in it would not reach the call.
  set_result(pop_call(ctx, RvSQLBuiltin::kCast, 1), {.type = target.type,
                                                     .precision = target.precision,
                                                     .scale = target.scale,
                                                     .encoding = target.encoding});
  return sts::SUCCESS;
}

sts_status RvSQLParseExtractField(RvSQLCompCtx& ctx, std::string_view name, ExtractField& field) {
  using enum ExtractField;
  constexpr std::pair<std::string_view, ExtractField> kFields[] = {
      {"YEAR", kYear},
      {"MONTH", kMonth},
      {"DAY", kDay},
      {"HOUR", kHour},
      {"MINUTE", kMinute},
      {"SECOND", kSecond},
      {"MICROSECOND", kMicrosecond},
  };
  for (const auto& [field_name, value] : kFields) {
    // The comparison ignores case, so `month` finds MONTH. For an unknown name `field` is left as
    // it was.
    if (!equal_ignoring_case(field_name, name)) continue;
    field = value;
    return sts::SUCCESS;
  }
  return ctx.Fail(sts::NO_SUCH_FUNCTION, name);
}

sts_status RvSQLMakeExtract(RvSQLCompCtx& ctx, ExtractField field) {
  if (!ctx.syntax_only()) pop_call(ctx, RvSQLBuiltin::kExtract, 1).field = field;
  return sts::SUCCESS;
}

sts_status RvSQLMakeListConstructor(RvSQLCompCtx& ctx, size_t element_count,
                                    const RvSQLTypeDesc& list_type, bool unsized_numeric) {
  // The type is checked as it was written, before an unsized one loses its precision below. In a
  // syntax-only pass a fault is found but not reported.
  if (std::string fault = RvSQLNumericTypeFault(list_type, kMaxNumericPrecision);
      !ctx.syntax_only() && !fault.empty()) {
    return ctx.Fail(sts::INVALID_EXPRESSION, fault);
  }
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLTypeDesc type = list_type;
  // Precision 0: each element keeps its own precision and scale until a target takes it.
  if (unsized_numeric) type.precision = type.scale = 0;
  set_result(pop_call(ctx, RvSQLBuiltin::kList, element_count), type);
  return sts::SUCCESS;
}

sts_status RvSQLResolveSubscript(RvSQLCompCtx& ctx) {
  // This comes before the syntax-only test, so a subscript outside procedural code is refused in
  // that pass too.
  if (!ctx.in_psm()) return ctx.Fail(sts::SYNTAX_ERROR);
  if (ctx.syntax_only()) return sts::SUCCESS;
  // The index has to be fetched first: resolving the path makes the list the current expression in
  // its place.
  RvSQLValueNode* const index = RvSQLCurrentExpression(ctx);
  RV_TRY(RvSQLResolvePathOperand(ctx));
  RvSQLValueNode* const list = ctx.expression.value;
  // A deferred path is let through, since its type is not known yet and it may still turn out to
  // be a list.
  if (!RvSQLNodeIsDeferred(*list) && !RvSQLNodeIsList(*list)) return ctx.Fail(sts::LIST_EXPECTED);

  RvSQLBuiltinCallNode& call = RvSQLNewBuiltinCall(ctx, RvSQLBuiltin::kSubscript, {list, index});
  call.result.type = RvSQLListElementType(RvSQLNodeType(*list));
  ctx.expression.value = &call;
  return sts::SUCCESS;
}

}  // namespace rv
