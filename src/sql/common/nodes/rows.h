// The node that turns a selection into the rows of a table.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "sql/common/nodes/operands.h"
#include "sql/common/plan_format.h"

namespace rv {

// A limit of 0 means none, so LIMIT 0 is written as a limit of 1 after this offset, which no
// result reaches: it has fewer rows than that.
inline constexpr uint32_t kSkipAllRows = std::numeric_limits<uint32_t>::max();

// kRows and kRowsAggr. Followed by
//   u8  x padded_column_count   the promoted TypeCode of each column
//   u16 x padded_column_count   the variable that collects each column's values
//   u16 x padded_column_count   the variable that collects each column's row flags
//   u32 x column_count          the offset of each column's list
// and then by those lists and the HAVING list.
struct RowsNode {
  static constexpr size_t kColumnPadding = 8;
  template <class T>
  using PerKey = std::array<T, kMaxGroupKeys>;

  NodeHead head;
  uint16_t column_count = 0;
  uint16_t group_count = 0;
  uint16_t group_selection = 0;
  uint16_t selection = 0;
  uint16_t row_variable = 0;
  uint16_t padded_column_count = 0;
  PerKey<uint16_t> default_variables{};  // kNoDefaultVariable for none
  uint32_t limit = 0;
  uint32_t offset = 0;
  PerKey<oid_t> group_attributes{};
  PerKey<oid_t> group_relationships{};  // through which the attribute is reached, or 0
  uint32_t having_list = 0;             // 0 for none
  uint16_t parallel = 0;
  uint8_t parallel_is_variable = 0;
  uint8_t limit_is_variable = 0;  // and the offset too
  uint8_t filter = 0;
  uint8_t having_late = 0;  // HAVING runs after the columns, not before them
  uint16_t unused = 0;

  // Where the arrays begin, counted from the start of the node.
  size_t types_at() const { return sizeof *this; }
  size_t value_variables_at() const { return types_at() + padded_column_count; }
  size_t null_variables_at() const {
    return value_variables_at() + padded_column_count * sizeof(uint16_t);
  }
  size_t lists_at() const { return null_variables_at() + padded_column_count * sizeof(uint16_t); }
};
static_assert(sizeof(RowsNode) == 208);

}  // namespace rv
