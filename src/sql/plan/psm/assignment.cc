/*
 * Writes, prints and, for plain assignments, optimises the instructions that store into a
 * variable. RvSQLPsm_IAssign takes part in planning: it reports its cost, enters its target and
 * source in the table of uses, and has register numbers shifted and shifted back around that work.
 * The list instructions override just serialising and printing. Their operands go into the nodes
 * by position and share one integer type, so a swapped pair would still compile.
 */
#include "sql/plan/psm/assignment.h"

#include <fmt/core.h>

#include <string>

#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

const char* ProcedureName(RvSQLOpcode opcode) {
  if (opcode == RvSQLOpcode::kListAdd) return "ADD";
  if (opcode == RvSQLOpcode::kListAddAll) return "ADD_ALL";
  return opcode == RvSQLOpcode::kListInsert ? "INSERT" : "REMOVE";
}

}  // namespace

// -- RvSQLPsm_IAssign

void RvSQLPsm_IAssign::Serialize(RvSQLPlanWriter& writer) const {
  writer.WriteNode(*this, AssignNode{{}, target, source});
}

void RvSQLPsm_IAssign::Print(std::FILE* out, int indent) const {
  const bool from_object = opcode == RvSQLOpcode::kVarAssign;
  PrintLineWithoutAlias(
      out, indent,
      fmt::format("RvSQLPsm_IAssign {} V{} <= {}{}", from_object ? "VAR_ASSIGN" : "ASSIGN", target,
                  from_object ? "var" : "V", Shown(source)));
}

// Accepts a register source alone; a variable source or SELF fails the statement. The value has to
// be stored in the target and made current before the rest of the list runs on it.
void RvSQLPsm_IAssign::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (!reads_register()) return context.FailSQL();
  RvSQLVariable& value = context.variable(target);
  value.SetOid(context.object(source));
  context.SetCurrentValue(&value);
  context.ContinueWithValue(target, rest);
}

// Either side having a value is enough for cost 1. The result is also kept in `cost`.
int32_t RvSQLPsm_IAssign::ComputeCost(const RvSQLCostScope& scope) {
  return cost = scope.knows(source) || scope.knows(target) ? 1 : kCostInfinite;
}

// The opcode counts too, since before shifting source 3 may be variable 3 or object register 3.
bool RvSQLPsm_IAssign::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQLPsm_IAssign>();
  return that && opcode == that->opcode && target == that->target && source == that->source;
}

// Moves a register source above the values, so register 4 becomes 515 when shifted by 511. A
// variable source and the target are value numbers and stay, and kNoVariable has to stay
// recognisable as SELF.
void RvSQLPsm_IAssign::ShiftVariables(uint32_t by) {
  if (reads_register()) source += by;
}

void RvSQLPsm_IAssign::UnshiftVariables(uint32_t by) {
  if (reads_register()) Unshift(source, by);
}

// The table is keyed by number alone, so unshifted registers would share records with the values
// of the same number.
void RvSQLPsm_IAssign::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(target, *this);
  uses.AddUser(source, *this);
}

void RvSQLPsm_IAssign::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  const uint32_t operands[] = {source};
  EliminateUnlessRead(list, uses, operands, false);
}

// -- RvSQLPsm_IListElemAssign

void RvSQLPsm_IListElemAssign::Serialize(RvSQLPlanWriter& writer) const {
  writer.WriteNode(*this, ListAssignNode{{}, list_, value_, index_});
}

void RvSQLPsm_IListElemAssign::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(out, indent,
                        fmt::format("RvSQLPsm_IListElemAssign LIST ELEMENT ASSIGN V{}[{}] <= V{}",
                                    list_, index_, value_));
}

// -- RvSQLPsm_IProcd

void RvSQLPsm_IProcd::Serialize(RvSQLPlanWriter& writer) const {
  // `third_` is written even when it is kNoVariable, so the node has one shape for all four
  // procedures.
  writer.WriteNode(*this, ListProcedureNode{{}, list_, second_, third_});
}

void RvSQLPsm_IProcd::Print(std::FILE* out, int indent) const {
  const std::string third = third_ == kNoVariable ? "" : fmt::format(", V{}", third_);
  PrintLineWithoutAlias(
      out, indent,
      fmt::format("RvSQLPsm_IProcd {}(V{}, V{}{})", ProcedureName(opcode), list_, second_, third));
}

}  // namespace rv
