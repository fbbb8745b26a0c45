#include "sql/plan/instructions/group.h"

#include <fmt/core.h>

#include "client/api/sql/type_names.h"
#include "sql/common/nodes/grouping.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

void print_nested(std::FILE* out, int indent, std::string_view heading, const RvSQLList& list) {
  if (list.empty()) return;
  RvSQLPrintIndented(out, indent, heading);
  RvSQLListPrint(list, out, indent);
}

}  // namespace

std::string RvSQLGroupKeysText(std::span<const RvSQLGroupKey> keys) {
  std::string text;
  for (size_t i = 0; i < keys.size(); ++i) {
    text += fmt::format(" att{}={:#x}", i + 1, keys[i].attribute);
    if (keys[i].relationship) text += fmt::format(" (rshp{}={:#x})", i + 1, keys[i].relationship);
  }
  return text;
}

RvSQL_IGroup::RvSQL_IGroup(RvSQLOpcode opcode, uint32_t variable, uint32_t selection,
                           uint32_t result, RvSQLList aggregate_list, RvSQLOpcode aggregate,
                           TypeCode aggregate_type)
    : RvSQLInstruction(opcode),
      variable(variable),
      selection(selection),
      result(result),
      aggregate_list(std::move(aggregate_list)),
      aggregate(aggregate),
      aggregate_type(aggregate_type) {}

RvSQL_IGroup::RvSQL_IGroup(uint32_t variable, bool need_collect, uint32_t selection,
                           uint32_t result, uint32_t first_object_variable,
                           uint32_t last_position_variable, std::vector<RvSQLGroupKey> keys)
    : RvSQLInstruction(RvSQLOpcode::kGroupCollect),
      variable(variable),
      selection(selection),
      result(result),
      need_collect(need_collect),
      first_object_variable(first_object_variable),
      last_position_variable(last_position_variable),
      keys(std::move(keys)) {}

void RvSQL_IGroup::Serialize(RvSQLPlanWriter& writer) const {
  if (keys.size() > kMaxGroupKeys) {
    return writer.FailTooComplex("exceed maximum grouping criteria allowed in one statement");
  }
  const bool collects = opcode == RvSQLOpcode::kGroupCollect;
  GroupNode fields = {
      .variable = static_cast<uint16_t>(variable),
      .selection = static_cast<uint16_t>(selection),
      .result = static_cast<uint16_t>(result),
      .aggregate_or_collect = collects ? uint16_t{need_collect} : static_cast<uint16_t>(aggregate),
      .result_type = static_cast<uint16_t>(aggregate_type),
      .key_count = static_cast<uint16_t>(keys.size()),
      .first_object_variable = static_cast<uint16_t>(first_object_variable),
      .last_position_variable = static_cast<uint16_t>(last_position_variable),
  };
  if (!keys.empty()) fields.default_variables.fill(kNoDefaultVariable);
  for (size_t i = 0; i < keys.size(); ++i) {
    fields.default_variables[i] = writer.DefaultVariable(keys[i].attribute);
  }

  const uint32_t node = writer.BeginNode(*this, fields);
  // The server runs what follows a kGroup node, so even an empty list is written there.
  if (opcode == RvSQLOpcode::kGroup || !aggregate_list.empty()) writer.WriteList(aggregate_list);
  for (const RvSQLGroupKey& key : keys) writer.Write(key.attribute);
  for (const RvSQLGroupKey& key : keys) writer.Write(key.relationship);
  writer.Align();
  if (!having_list.empty()) {
    writer.Patch(node + offsetof(GroupNode, having_list), writer.WriteList(having_list));
    writer.Align();
  }
  writer.EndNode(node);
}

void RvSQL_IGroup::Print(std::FILE* out, int indent) const {
  std::string text = fmt::format("RvSQL_IGroup {} var{} sel=V{} res=V{}", RvSQLOpcodeName(opcode),
                                 variable, selection, result);
  if (opcode == RvSQLOpcode::kGroupCollect) {
    text += fmt::format(" needCollect={} fGrpObj=V{} grpLastPos=V{} groupBy=[{} ]",
                        need_collect ? "True" : "False", first_object_variable,
                        last_position_variable, RvSQLGroupKeysText(keys));
  } else {
    text += fmt::format(" resType={} aggrOp={}", RvSQLTypeName(aggregate_type),
                        RvSQLOpcodeName(aggregate));
  }
  PrintLine(out, indent, text);
  print_nested(out, indent + 2, "Aggregate:", aggregate_list);
  print_nested(out, indent + 2, "Having:", having_list);
}

void RvSQL_IGroup::ResetRun(RvSQLExecContext& context) {
  RvSQLInstruction::ResetRun(context);
  RvSQLListResetRun(aggregate_list, context);
  context.variable(result).SetNull();
}

}  // namespace rv
