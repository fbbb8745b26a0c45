// The row loop, which turns objects into the rows of a table.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "server/sqlplan/frame.h"
#include "server/sqlplan/query/keys.h"
#include "sql/common/nodes/rows.h"

namespace rv {

// Copies of the columns as they stand, with the row count of the frame's last loop.
ResultTable sqlp_table_of(SQLP_FRAME& frame, std::span<const ColumnVariables> columns);

// kRows and kRowsAggr. Neither passes a row on.
class SqlpRows : public SqlpNode {
 public:
  struct Column {
    ColumnVariables variables;
    TypeCode list_type;
    const SqlpNode* list;
    bool carries_entries = false;  // of a type that no list holds (sql/common/plan_format.h)
  };

  SqlpRows(const RowsNode& node, NodeDecoder& in);

  void run(SQLP_FRAME& frame, const Continuation* then) const override;

  // The steps of a run, apart, for those who share the source out among several frames.

  // A selection: the node's variable or the frame's result.
  SqlValue source(SQLP_FRAME& frame) const;
  Window window(SQLP_FRAME& frame) const;
  // Empties the columns and the frame's row count.
  void clear_columns(SQLP_FRAME& frame) const;
  // Fills the columns, and sets the frame's row count.
  void sqlp_rows(SQLP_FRAME& frame, const SqlValue& source, Window window) const;

  std::span<const Column> columns() const { return columns_; }
  bool is_grouped() const { return group_.has_value(); }
  // Whether the source is the frame's result.
  bool reads_result() const { return !selection_; }
  std::span<const SqlpKey> group_keys() const { return keys_; }
  // Whether a source object or group may give no row.
  bool can_reject_rows() const { return filter_ || having_ != nullptr; }
  // The number of threads that the plan asks for.
  int32_t parallel_degree(SQLP_FRAME& frame) const;

 private:
  class Loop;

  // A constant, or the variable that holds the number.
  struct Number {
    uint32_t constant = 0;
    std::optional<Var> variable;

    uint32_t get(SQLP_FRAME& frame) const;
    // A variable that holds 0, as opposed to none.
    bool is_zero(SQLP_FRAME& frame) const;
  };
  static Number decode_number(NodeDecoder& in, int32_t operand, bool is_variable);

  void sqlp_rows_aggr(SQLP_FRAME& frame) const;

  const Reg register_;
  const std::optional<Var> selection_;
  const std::optional<Var> group_;
  const Number limit_;
  const Number offset_;
  const Number parallel_;
  const bool filter_;
  const bool having_late_;
  const SqlpNode* const having_;
  std::vector<SqlpKey> keys_;
  std::vector<Column> columns_;
};

// Appends to a column. A CHAR and an OID go into a list of LONGs, as numbers.
void sqlp_column_append(SQLP_FRAME& frame, const SqlpRows::Column& column, const SqlValue& value);

// Whether a row or a group meets a HAVING list.
bool sqlp_having_accepts(SQLP_FRAME& frame, const SqlpNode& having);

}  // namespace rv
