/*
 * Writes the description of a table's rows into the server's plan and prints it for traces.
 * Serialize fills a fixed node from the instruction's fields, reserves the column arrays behind
 * it, and then appends the instruction list of each column while patching that column's array
 * entries. The HAVING list comes last. The order matters, since the arrays must have their place
 * before the first list is appended.
 */
#include "sql/plan/filters/rows.h"

#include <fmt/core.h>

#include "sql/common/nodes/rows.h"
#include "sql/common/nodes/sort.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

RowsNode make_node(const RvSQL_IRows& rows, RvSQLPlanWriter& writer) {
  RowsNode node;
  node.column_count = static_cast<uint16_t>(rows.columns->size());
  // Rounded up to a multiple of the padding: if that were 4, then 5 columns would count as 8.
  node.padded_column_count = align_up(node.column_count, RowsNode::kColumnPadding);
  node.group_selection = static_cast<uint16_t>(rows.group_selection);
  node.selection = static_cast<uint16_t>(rows.selection);
  node.row_variable = static_cast<uint16_t>(rows.row_variable);
  node.limit = rows.limit;
  node.offset = rows.offset;
  node.limit_is_variable = rows.limit_is_variable;
  node.parallel = static_cast<uint16_t>(rows.parallel);
  node.parallel_is_variable = rows.parallel_is_variable;
  node.filter = rows.filter;
  node.having_late = rows.having_late;

  // Filled before the loop so that unused places, and those of pseudo keys, read as having no
  // default variable.
  node.default_variables.fill(kNoDefaultVariable);
  for (const RvSQL_IRows::GroupKey& key : rows.group_keys) {
    // The count doubles as the index of the next free place. at() checks that index before the
    // plain subscripts below use it.
    const size_t i = node.group_count++;
    node.group_attributes.at(i) = key.attribute;
    node.group_relationships[i] = key.relationship;
    if (!is_pseudo_key(key.attribute)) {
      node.default_variables[i] = writer.DefaultVariable(key.attribute);
    }
  }
  return node;
}

std::string number_or_variable(uint32_t operand, bool is_variable) {
  // The cast shows an operand with its top bit set as a negative number: 4294967295 prints as -1,
  // and 5 as 5, or as V5 when it is a variable.
  return fmt::format("{}{}", is_variable ? "V" : "", static_cast<int32_t>(operand));
}

std::string list_variables(const RvSQLColumnTable& columns, uint32_t RvSQLColumn::*variable) {
  std::string text;
  for (const RvSQLColumn& column : columns) text += fmt::format(" V{}", column.*variable);
  return text;
}

}  // namespace

// A null table is replaced by an empty one, so that the other methods can dereference `columns`
// without a test. Code that assigns `columns` later has to keep it non-null.
RvSQL_IRows::RvSQL_IRows(RvSQLOpcode opcode, uint32_t row_variable, RvSQLColumnTablePtr table,
                         std::vector<GroupKey> group_keys)
    : RvSQLInstruction(opcode),
      row_variable(row_variable),
      columns(table ? std::move(table) : RvSQLAllocColumnTable(0)),
      group_keys(std::move(group_keys)) {}

void RvSQL_IRows::Serialize(RvSQLPlanWriter& writer) const {
  const RowsNode node = make_node(*this, writer);
  const uint32_t at = writer.BeginNode(*this, node);
  // BeginNode has already accounted for the node itself, hence the subtraction. What remains is
  // the arrays up to the list positions, plus 4 bytes of position for each column, rounded up: 3
  // columns need 12 bytes, or 16 with an alignment of 8.
  writer.Reserve(node.lists_at() - sizeof node +
                 align_up(columns->size() * sizeof(uint32_t), kPlanAlignment));

  for (size_t i = 0; i < columns->size(); ++i) {
    const RvSQLColumn& column = (*columns)[i];
    // The type of `element` sets both the width and the stride, so the casts below are part of the
    // plan's layout. The column at index 2 has its type 2 bytes into its array, but its variables
    // 4 bytes into theirs.
    const auto patch = [&](size_t array, auto element) {
      writer.Patch(at + array + i * sizeof element, element);
    };
    patch(node.types_at(), static_cast<uint8_t>(RvSQLPromotedType(column.type.type)));
    patch(node.value_variables_at(), static_cast<uint16_t>(column.values_variable));
    patch(node.null_variables_at(), static_cast<uint16_t>(column.flags_variable));
    // WriteList appends the list before patch stores the position it returned.
    patch(node.lists_at(), writer.WriteList(column.instructions));
    writer.Align();
  }
  if (!having.empty()) {
    // Without HAVING the field keeps the value that the node was created with.
    writer.Patch(at + offsetof(RowsNode, having_list), writer.WriteList(having));
    writer.Align();
  }
  writer.EndNode(at);
}

void RvSQL_IRows::Print(std::FILE* out, int indent) const {
  std::string text =
      fmt::format("RvSQL_IRows {} var{} selection=V{} groupSel=V{} filter={} numCols={} groupBy=[",
                  RvSQLOpcodeName(opcode), row_variable, selection, group_selection,
                  filter ? "Yes" : "No", columns->size());
  text += RvSQLGroupKeysText(group_keys);
  // Limit and offset share one flag, so they are either both numbers or both variables.
  text += fmt::format(" ] limit={} offset={} parallel={} colVal=[{} ] colNull=[{} ]",
                      number_or_variable(limit, limit_is_variable),
                      number_or_variable(offset, limit_is_variable),
                      number_or_variable(parallel, parallel_is_variable),
                      list_variables(*columns, &RvSQLColumn::values_variable),
                      list_variables(*columns, &RvSQLColumn::flags_variable));
  PrintLineWithoutAlias(out, indent, text);

  for (size_t i = 0; i < columns->size(); ++i) {
    RvSQLPrintIndented(out, indent + 2, fmt::format("Column #{}:", i + 1));
    RvSQLPrintInstructionList((*columns)[i].instructions, out, indent + 2);
  }
  if (having.empty()) return;
  RvSQLPrintIndented(
      out, indent,
      fmt::format("Having Instructions ({} execution):", having_late ? "Late" : "Pre"));
  RvSQLPrintInstructionList(having, out, indent);
}

}  // namespace rv
