/*
 * Plans and writes the comparison of two sets of objects, each side being either a variable's
 * value or the successors of an object through a relationship. The methods treat both sides alike
 * and let is_value() choose which of the two registers counts. A finite cost requires both
 * operands to be known, so the instruction filters what others have bound. In the plan the node is
 * followed by the class lists of the left and right sides.
 */
#include "sql/plan/filters/inclusion.h"

#include <fmt/core.h>

#include <array>

#include "sql/plan/exec_context.h"
#include "sql/plan/filters/scan.h"
#include "sql/plan/filters/schema_access.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using Side = RvSQL_IInclusion::Side;

constexpr int32_t kCostOfReadingSuccessors = 10;

const char* kind_name(InclusionKind kind) {
  // The position in the array is the value of the kind, so the names have to keep the order of the
  // enumeration. A value beyond them is traced as question marks.
  static constexpr std::array kNames = {"PARTIAL", "FULL", "NONEMPTY", "EMPTY"};
  const auto index = static_cast<size_t>(kind);
  return index < kNames.size() ? kNames[index] : "???";
}

// Takes in the subclasses and asks for the class itself in last place, where the scans ask for it
// in first place.
OidList classes_of(const Side& side, RvSQLExecContext& context) {
  OidList classes;
  context.Check(
      read_class_family(context.api(), side.class_id, /*only=*/false, ClassPlace::kLast, classes));
  return classes;
}

}  // namespace

void RvSQL_IInclusion::Serialize(RvSQLPlanWriter& writer) const {
  RvSQLExecContext& context = writer.context();
  const OidList left_classes = classes_of(left, context);
  const OidList right_classes = classes_of(right, context);

  InclusionNode node;
  node.kind = kind;
  node.left_object = left.object;
  node.left_value = left.value;
  node.left_class_count = static_cast<uint32_t>(left_classes.size());
  node.left_relationship = left.relationship;
  node.left_inverse = relationship_shape(context.api(), left.relationship).inverse;
  node.right_object = right.object;
  node.right_value = right.value;
  node.right_class_count = static_cast<uint32_t>(right_classes.size());
  node.right_relationship = right.relationship;
  node.right_inverse = relationship_shape(context.api(), right.relationship).inverse;

  const uint32_t at = writer.BeginNode(*this, node);
  // The two lists lie back to back and only the counts in the node separate them: with counts of 2
  // and 3, the first two entries belong to the left side. The order of these writes must match.
  writer.WriteArray(left_classes);
  writer.WriteArray(right_classes);
  writer.EndNode(at);
}

void RvSQL_IInclusion::Print(std::FILE* out, int indent) const {
  const auto describe = [](const Side& side, char separator) {
    return side.is_value() ? fmt::format("V{}", side.value)
                           : fmt::format("rshp{}0x{:x}", separator, side.relationship);
  };
  // The right side takes an equals sign after a value and a space after a relationship: "V3 IN
  // rshp=0x2a", but "rshp=0x2a IN rshp 0x2b".
  PrintLine(out, indent,
            fmt::format("RvSQL_IInclusion INCLUSION {} {} IN {}", kind_name(kind),
                        describe(left, '='), describe(right, left.is_value() ? '=' : ' ')));
}

int32_t RvSQL_IInclusion::ComputeCost(const RvSQLCostScope& scope) {
  if (!scope.knows(left.operand()) || !scope.knows(right.operand())) return cost = kCostInfinite;
  // Two values are already at hand and cost no more than a plain test; one relationship is enough
  // to need the successors read.
  return cost = left.is_value() && right.is_value() ? kCostOfTest : kCostOfReadingSuccessors;
}

int32_t RvSQL_IInclusion::ComputeComplexity(const RvSQLCostScope&) {
  return complexity = kComplexityInfinite;
}

void RvSQL_IInclusion::MarkDefinedVariables(RvSQLVarFlags& defined) const {
  for (const Side* side : {&left, &right}) {
    if (!side->is_value()) defined.Define(side->object);
  }
}

void RvSQL_IInclusion::RenameVariable(uint32_t from, uint32_t to) {
  // Only the register in use is renamed, as value variables and object registers are numbered
  // apart until they are shifted.
  for (Side* side : {&left, &right})
    Rename(side->is_value() ? side->value : side->object, from, to);
}

void RvSQL_IInclusion::ShiftVariables(uint32_t by) {
  // The unused object register of a value side moves too. That has no effect, because operand()
  // returns the value there, and UnshiftVariables takes the same amount off again.
  for (Side* side : {&left, &right}) side->object += by;
}

void RvSQL_IInclusion::UnshiftVariables(uint32_t by) {
  for (Side* side : {&left, &right}) Unshift(side->object, by);
}

void RvSQL_IInclusion::RegisterVariableUses(RvSQLVariableUses& uses) {
  for (const Side* side : {&left, &right}) uses.AddUser(side->operand(), *this);
}

}  // namespace rv
