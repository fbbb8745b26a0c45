/*
 * Implements the method-call instruction of a plan: it is written for the server, traced, costed,
 * compared and renumbered here, and two built-in predicates can also be run on the client.
 * Operands defines what a call reads, and the cost, the read test, the registration of uses and
 * the elimination all go through it, so a change there reaches all four. The result is kept apart
 * from the operands, as the variable that the call defines.
 */
#include "sql/plan/psm/method.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>

#include "ravonel/schema.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

constexpr int32_t kCallCost = 2;
constexpr int kDependentsIndent = 2;

const char* ReceiverText(MethodNode::Receiver kind) {
  if (kind == MethodNode::Receiver::kSelf) return "SELF";
  if (kind == MethodNode::Receiver::kRegister) return "var";
  return kind == MethodNode::Receiver::kVariable ? "V" : "static";
}

}  // namespace

void RvSQLPsm_IMethod::Serialize(RvSQLPlanWriter& writer) const {
  // The result is written directly ahead of the arguments and counted with them, hence the 1 +. A
  // call with two arguments has a variable_count of 3: the result, then both arguments. The writes
  // below must keep this order, since the node holds only counts.
  const uint32_t node =
      writer.BeginNode(*this, MethodNode{
                                  .head = {},
                                  .receiver = receiver,
                                  .variable_count = static_cast<uint32_t>(1 + arguments.size()),
                                  .pair_count = static_cast<uint32_t>(pairs.size()),
                                  .dependent_count = writer.DependentCount(*this),
                                  .method = method,
                                  .receiver_kind = receiver_kind,
                                  .result_kind = result_kind,
                              });
  writer.ReserveDependents(*this);
  writer.Write(result);
  writer.WriteArray(arguments);
  writer.WriteArray(pairs);
  writer.EndNode(node);
}

void RvSQLPsm_IMethod::Print(std::FILE* out, int indent) const {
  std::string text = fmt::format(
      "RvSQLPsm_IMethod CALL_METHOD mth=0x{:x} rcvr={}{} return=V{} numParams={} paramVal=[",
      method, ReceiverText(receiver_kind), receiver, result, arguments.size());
  for (const uint32_t argument : arguments) text += fmt::format(" V{}", argument);
  PrintLine(out, indent, text + " ]");
  PrintDependents(out, indent + kDependentsIndent);
}

// A match on either half of a pair is enough.
bool RvSQLPsm_IMethod::ListsClass(oid_t object) const {
  return std::ranges::any_of(
      pairs, [&](const MethodPair& ids) { return ids.class_id == object || ids.method == object; });
}

void RvSQLPsm_IMethod::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  const BuiltinMethod builtin{method};
  if (builtin != BuiltinMethod::kIsMetaSchema && builtin != BuiltinMethod::kIsPredefinedObject) {
    return context.FailSQL();
  }

  // Stays 0 when the receiver is neither a register nor a variable, or when the variable holds
  // something other than an object id. All these cases end in SQLNULLOBJECT below, before the
  // result is touched.
  oid_t object = 0;
  if (receiver_kind == Receiver::kRegister) {
    object = context.object(receiver);
  } else if (receiver_kind == Receiver::kVariable) {
    const SqlValue& value = context.variable(receiver).value();
    if (value.is(TypeCode::kOid)) object = value.oid();
  }
  if (object == 0) {
    context.Evaluate([] { sts_raise(sts::rvs::SQLNULLOBJECT); });
    return;
  }

  RvBoolean is_predefined = 0;
  if (!context.Check(RvCtxIsPredefinedObject(context.api(), &is_predefined, object))) return;
  RvSQLVariable& answer = context.variable(result);
  answer.SetLong(is_predefined || ListsClass(object), TypeCode::kBoolean);
  context.SetCurrentValue(&answer);
  context.ContinueWithValue(result, rest);
}

std::vector<uint32_t> RvSQLPsm_IMethod::Operands() const {
  std::vector<uint32_t> operands = arguments;
  // For the other receiver kinds the number in receiver refers to no variable and must not count
  // as read.
  if (receiver_kind == Receiver::kRegister || receiver_kind == Receiver::kVariable) {
    operands.push_back(receiver);
  }
  return operands;
}

int32_t RvSQLPsm_IMethod::ComputeCost(const RvSQLCostScope& scope) {
  const auto is_known = [&](uint32_t variable) { return scope.knows(variable); };
  // The call can run once its operands are known, or if its result already is. With arguments 3
  // and 4 and register 1 as receiver, knowing 1 and 3 gives kCostInfinite, and knowing 4 as well
  // gives 2. A call without operands can run at once.
  const bool can_run = is_known(result) || std::ranges::all_of(Operands(), is_known);
  return cost = can_run ? kCallCost : kCostInfinite;
}

bool RvSQLPsm_IMethod::IsSame(const RvSQLInstruction& other) const {
  // Overridden methods all have the id 0, and only their pairs tell them apart.
  const auto* that = other.As<RvSQLPsm_IMethod>();
  // The result is not compared, so two calls that differ only in where they put their answer are
  // the same.
  return that && method == that->method && pairs == that->pairs &&
         receiver_kind == that->receiver_kind && receiver == that->receiver &&
         arguments == that->arguments;
}

bool RvSQLPsm_IMethod::ReadsVariable(uint32_t variable) const {
  return std::ranges::count(Operands(), variable) != 0;
}

void RvSQLPsm_IMethod::RenameVariable(uint32_t from, uint32_t to) {
  Rename(receiver, from, to);
  Rename(result, from, to);
  std::ranges::replace(arguments, from, to);
}

void RvSQLPsm_IMethod::ShiftVariables(uint32_t by) {
  // Only register numbers move. A receiver that is a variable keeps its number, as do the
  // arguments and the result.
  if (receiver_kind == Receiver::kRegister) receiver += by;
}

void RvSQLPsm_IMethod::UnshiftVariables(uint32_t by) {
  if (receiver_kind == Receiver::kRegister) Unshift(receiver, by);
}

void RvSQLPsm_IMethod::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(result, *this);
  // An operand that occurs twice, say as receiver and as argument, is added twice.
  for (const uint32_t operand : Operands()) uses.AddUser(operand, *this);
}

void RvSQLPsm_IMethod::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  EliminateUnlessRead(list, uses, Operands(), false);
}

}  // namespace rv
