#include "sql/plan/column_table.h"

#include <fmt/core.h>

#include <algorithm>

#include "sql/plan/instruction.h"

namespace rv {
namespace {

const RvSQLInstruction& describer(const RvSQLList& instructions) {
  const auto projected = std::ranges::find(instructions, true, &RvSQLInstruction::is_projection);
  return projected == instructions.end() ? *instructions.back() : **projected;
}

}  // namespace

const std::string& RvSQLColumn::shown_name() const {
  return instructions.empty() ? name : describer(instructions).alias;
}

const RvSQLTypeDesc& RvSQLColumn::shown_type() const {
  return instructions.empty() ? type : describer(instructions).result_type;
}

TypeCode RvSQLColumn::shown_column_type() const {
  const TypeCode shown = shown_type().type;
  return is_list ? RvSQLListOf(shown) : shown;
}

void RvSQLColumn::set_shown_type(TypeCode shown) {
  const_cast<RvSQLTypeDesc&>(shown_type()).type = shown;
}

void RvSQLPrintColumnTable(const RvSQLColumnTable& columns, std::FILE* out) {
  RvSQLPrintIndented(out, 0, "Projection:");
  for (size_t i = 0; i < columns.size(); ++i) {
    RvSQLPrintIndented(out, 0, fmt::format("Column #{}:", i + 1));
    RvSQLPrintInstructionList(columns[i].instructions, out);
  }
}

}  // namespace rv
