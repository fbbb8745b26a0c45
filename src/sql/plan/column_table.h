// The columns of a select list.

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sql/common/type_desc.h"
#include "sql/plan/instruction_list.h"

namespace rv {

struct RvSQLColumn {
  RvSQLList instructions;
  RvSQLTypeDesc type;

  // When the server computes the rows, the variables that receive the column's values as a list and
  // a RowFlag for each row, and the one that holds the value of the current row. Otherwise 0.
  uint32_t values_variable = 0;
  uint32_t flags_variable = 0;
  uint32_t element_variable = 0;

  // For the compiler, while it moves filters into the columns.
  uint32_t path_depth = 0;
  uint32_t number = 0;  // from 1

  // For a column without instructions, such as one of the table that a method returns.
  std::string name;

  // A list gives a row for each of its elements, and its column then has the list type of the type
  // that it shows.
  bool is_list = false;

  // What applications are told: the alias and type of the projected instruction, or of the last.
  const std::string& shown_name() const;
  const RvSQLTypeDesc& shown_type() const;
  // The type code of the column: that of its values, or for a list the list type of its elements.
  TypeCode shown_column_type() const;
  // For a value that the client gives in another type of its family than it was computed in.
  void set_shown_type(TypeCode type);
};

using RvSQLColumnTable = std::vector<RvSQLColumn>;
// The compiler, a ROWS instruction and the result stream all refer to the one table.
using RvSQLColumnTablePtr = std::shared_ptr<RvSQLColumnTable>;

inline RvSQLColumnTablePtr RvSQLAllocColumnTable(size_t count) {
  return std::make_shared<RvSQLColumnTable>(count);
}

void RvSQLPrintColumnTable(const RvSQLColumnTable& columns, std::FILE* out);

}  // namespace rv
