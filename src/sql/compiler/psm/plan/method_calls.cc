/*
 * Turns a chain of method calls into plan instructions. The receiver of the first call is compiled
 * once; each call then gets a variable for its result, has its arguments evaluated, and appends
 * either a read of a successor or a method instruction, and its result becomes the receiver of the
 * next call. Outside a method body or block, the statement first claims the right to change
 * objects in the state of the session, and RvSQLReleaseServerChanges gives that back after a
 * failure. The last functions define what results and variables hold before they are assigned.
 */
#include "sql/compiler/psm/method_calls.h"

#include <utility>

#include "client/objects/session/user_appli.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/sources.h"
#include "sql/compiler/psm/plan/generators.h"
#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/psm/method.h"

namespace rv {
namespace {

using Receiver = MethodNode::Receiver;

// A call with 127 arguments compiles, and one with 128 is refused.
constexpr size_t kMaxArguments = 127;

// What `variable` refers to depends on `kind`: a register for kRegister and a value for kVariable.
// For kNone and kSelf it keeps its 0.
struct CompiledReceiver {
  Receiver kind = Receiver::kNone;
  uint32_t variable = 0;
};

sts_status RvSQLCompileMethodReceiver(RvSQLCompCtx& ctx, const RvSQLMethodCall& call,
                                      RvSQLList& list, CompiledReceiver& receiver) {
  if (call.receiver_kind == RvSQLReceiverKind::kSelf) {
    receiver.kind = Receiver::kSelf;
  } else if (call.receiver_kind == RvSQLReceiverKind::kSource) {
    // The step of the path comes first in the list, as it has to run before the call reads the
    // object's register.
    if (call.receiver_path) RV_TRY(RvSQLCompilePathStep(ctx, *call.receiver_path, list));
    receiver = {Receiver::kRegister, RvSQLObjectVariable(ctx, *call.receiver_source)};
  } else if (call.receiver) {
    RvSQLOperand object;
    RV_TRY(RvSQLCompileValue(ctx, *call.receiver, list, object));
    receiver = {Receiver::kVariable, object.value};
  }
  return sts::SUCCESS;
}

// A method changes the very list or selection that it is given, and only a variable may be changed.
sts_status compile_argument(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                            uint32_t& value) {
  RvSQLOperand argument;
  RV_TRY(RvSQLCompileValue(ctx, node, list, argument));
  value = argument.value;
  const TypeCode type = RvSQLNodeType(node);
  const bool is_collection = RvSQLNodeIsList(node) || RvSQLIsBinaryType(type) ||
                             type == TypeCode::kSelection || type == TypeCode::kSuccessors;
  // A variable is passed as it is, so that the caller sees the changes made to it. Any other
  // collection is copied into a new value, and the method changes that copy.
  if (is_collection && !node.is<RvSQLVariableNode>()) {
    value = ctx.values().Append();
    RvSQLAppendAssign(list, value, argument.value);
  }
  return sts::SUCCESS;
}

// These are the same three cases as in RvSQLInitMethodResult, and the two should be changed
// together.
MethodNode::Result result_kind_of(TypeCode type) {
  if (type == TypeCode::kNumeric) return MethodNode::Result::kNumericZero;
  return RvSQLIsNumericType(type) ? MethodNode::Result::kZero : MethodNode::Result::kNull;
}

sts_status RvSQLCompileSuccessorAt(RvSQLCompCtx& ctx, const RvSQLMethodCall& call,
                                   CompiledReceiver receiver, uint32_t position, uint32_t result,
                                   RvSQLList& list) {
  if (receiver.kind == Receiver::kNone) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "a successor is read from an object");
  }
  // The receiver of a method is in its first register.
  const ObjectSource source =
      receiver.kind == Receiver::kVariable ? ObjectSource::kValue : ObjectSource::kRegister;
  // For kSelf `receiver.variable` is still 0, which is that first register.
  RvSQLListEmplace<RvSQL_IAttribute>(list, RvSQLOpcode::kSuccessor, receiver.variable, source,
                                     result, call.method)
      .SetTypeInfo(0, 0, position);
  return sts::SUCCESS;
}

sts_status RvSQLCompileMethodInvocation(RvSQLCompCtx& ctx, const RvSQLMethodCall& call,
                                        CompiledReceiver receiver, RvSQLList& list,
                                        RvSQLOperand& result) {
  // Checked before anything is appended for this call.
  if (call.arguments.size() > kMaxArguments) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX, "too many method parameters");
  }
  // The result has its variable before the arguments are compiled, and it starts as zero or NULL
  // according to its type.
  result = {ctx.values().Append(RvSQLInitMethodResult(call.result)), call.result};
  if (result.type.is_object()) result.type.type = TypeCode::kOid;

  std::vector<uint32_t> arguments;
  for (const RvSQLValueNode* node : call.arguments) {
    // compile_argument writes through a reference into `arguments`, which holds because nothing
    // grows the vector during that call.
    RV_TRY(compile_argument(ctx, *node, list, arguments.emplace_back()));
  }

  if (call.is_relationship) {
    // The first argument is the position of the successor, so a relationship must always be called
    // with one.
    RV_TRY(RvSQLCompileSuccessorAt(ctx, call, receiver, arguments.front(), result.value, list));
  } else {
    auto& method = RvSQLListEmplace<RvSQLPsm_IMethod>(list);
    method.receiver_kind = receiver.kind;
    method.receiver = receiver.variable;
    method.method = call.method;
    method.pairs = call.dispatch;
    method.result = result.value;
    method.result_kind = result_kind_of(call.result.type);
    method.arguments = std::move(arguments);
  }
  // This describes the instruction appended by whichever branch ran, so nothing may be appended in
  // between. For a list, the type of its elements is noted.
  list.back()->result_type = result.type;
  list.back()->result_type.type = RvSQLListElementType(result.type.type);
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLCompileMethodCall(RvSQLCompCtx& ctx, const RvSQLMethodCallNode& node,
                                  RvSQLList& list, RvSQLOperand& result) {
  // A method that a query calls runs on the server, as a block does. The body of a method, or a
  // block, is checked as a whole.
  if (!ctx.in_psm()) {
    ctx.shared().calls_methods = true;
    RV_TRY(RvSQLClaimServerChanges(ctx));
  }
  CompiledReceiver receiver;
  // The chain must hold at least one call; only the first has a receiver of its own to compile.
  RV_TRY(RvSQLCompileMethodReceiver(ctx, node.calls.front(), list, receiver));
  for (const RvSQLMethodCall& call : node.calls) {
    RV_TRY(RvSQLCompileMethodInvocation(ctx, call, receiver, list, result));
    // In a.b().c(), the variable with the result of b() is the receiver of c().
    receiver = {Receiver::kVariable, result.value};
  }
  // The label goes to the last instruction, which gives the value of the whole chain.
  list.back()->alias = node.label;
  return sts::SUCCESS;
}

sts_status RvSQLClaimServerChanges(RvSQLCompCtx& ctx) {
  RvUserAppli& app = ctx.app();
  if (app.modification_kind() == ModificationKind::kSchema) return ctx.Fail(sts::INVALID_PSM);
  if (app.in_definition_mode() && app.modification_kind() == ModificationKind::kNone) {
    app.set_modification_kind(ModificationKind::kInstances);
    // Set only if this statement made the claim, so that a release never takes back one that an
    // earlier statement made.
    ctx.shared().claimed_server_changes = true;
  }
  return sts::SUCCESS;
}

void RvSQLReleaseServerChanges(RvSQLCompCtx& ctx) {
  RvUserAppli& app = ctx.app();
  // The flag is cleared in either case, so a second release does nothing. Inside a transaction the
  // kind stays, since earlier statements may have relied on it.
  if (!std::exchange(ctx.shared().claimed_server_changes, false) || app.IsInTransaction()) return;
  app.set_modification_kind(ModificationKind::kNone);
}

RvSQLVariable RvSQLUnsetVariable(const RvSQLTypeDesc& type) {
  RvSQLVariable null;
  if (type.encoding != SqlEncoding::kNone) null.set_encoding(type.encoding);
  return null;
}

bool RvSQLIsDeclaredOnly(const RvSQLPsmVariable& variable) {
  // The variables ruled out here get their value in another way: from the caller, from the loop,
  // from their default, or as the object that the method runs on.
  return !variable.is_parameter && !variable.loop && !variable.default_value &&
         variable.name != kSelfName;
}

RvSQLVariable RvSQLInitMethodResult(const RvSQLTypeDesc& type) {
  if (type.type == TypeCode::kNumeric) {
    rvs_numeric zero;
    // A plain zero would not carry the scale that a NUMERIC has by default, so it is set here.
    zero.scale = kDefaultNumericScale;
    return RvSQLVariable::Numeric(zero);
  }
  if (RvSQLIsNumericType(type.type)) return RvSQLVariable::OfType(type.type);
  return RvSQLUnsetVariable(type);
}

}  // namespace rv
