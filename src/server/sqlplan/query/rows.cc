/*
 * Turns a selection of objects into result rows, kept as one list of values and one string of row
 * flags per column. SqlpRows::run picks the way: a parallel entry, a single aggregate row, or
 * sqlp_rows, which clears the columns and lets a Loop walk objects, groups or one total. For each
 * row the loop runs every column's node list; the nodes report through the RowState that frame.row
 * points to and leave their value in frame.remembered. Values, flags and row_count must grow
 * together, as ReturnTable later hands them out side by side.
 */
#include "server/sqlplan/query/rows.h"

#include <algorithm>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/parallel/workers.h"
#include "server/sqlplan/query/row_state.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/support.h"
#include "sql/common/collections.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

// Adds a zero element for a row without a value, so that the list stays in step with the flags.
// Outside the numeric branch, an element may not be larger than the eight bytes of kZero.
void append_zero(SqlValue& list) {
  if (list.is(TypeCode::kNumericList)) return list.append(bytes_of(rvs_numeric{}));
  static constexpr uint64_t kZero = 0;
  const bool is_string = list.is(TypeCode::kStringList);
  list.append(bytes_of(kZero).first(is_string ? sizeof(uint32_t) : sql_element_size(list.type())));
}

RowFlag append_value(SqlValue& list, const SqlValue& value, bool as_entry) {
  if (value.is_null() || value.is(TypeCode::kIsUnknown)) {
    if (list.is_list()) append_zero(list);
    return value.marks().null ? RowFlag::kStoredNull : RowFlag::kNull;
  }
  if (!list.is_list()) return RowFlag::kTypeOnly;
  // The empty list gives the row its type and no element; a zero keeps the rows in step.
  if (!as_entry && value.is_list() && value.count() == 0) {
    append_zero(list);
    return RowFlag::kTypeOnly;
  }
  if (as_entry) {
    sql_append_row_entry(list, value);
  } else if (list.is(TypeCode::kLongList) && value.is(TypeCode::kOid)) {
    list.append(bytes_of(int64_t{value.oid()}));
  } else if (list.is(TypeCode::kLongList) && value.is_string()) {
    // A string going into a list of longs is reduced to its first byte, taken as signed: 0x41
    // gives 65 and 0xFF gives -1.
    list.append(bytes_of(int64_t{value.bytes().empty() ? 0 : load<int8_t>(value.bytes())}));
  } else {
    sql_list_append(list, value);
  }
  return RowFlag::kValue;
}

// Runs a column's list, and gives what it left as its value.
const SqlValue& compute_column(SQLP_FRAME& frame, const SqlpNode& list, const SqlValue& null) {
  // Cleared first, so that a column whose nodes stop early gives null and not the value of the
  // column before. The result may lie in the frame, so the caller must copy it before running the
  // next column.
  frame.remembered = nullptr;
  frame.execute_list(list);
  return frame.remembered ? *frame.remembered : null;
}

// Into the target's own buffer. Sharing that of the source would make it allocate for every row.
void copy_contents(const SqlValue& source, SqlValue& target) {
  target.set_bytes(source.unmarked_type(), source.bytes());
  target.marks() = source.marks();
  target.set_encoding(source.encoding());
}

class ReturnTable final : public SqlpNode {
 public:
  ReturnTable(const SharedNode& node, NodeDecoder& in) : SqlpNode(in) {
    const std::vector<uint32_t> values = in.read_array(node.c);
    const std::vector<uint32_t> flags = in.read_array(node.c);
    in.require(values.size() <= kMaxPlanValues);
    for (size_t i = 0; i < values.size(); ++i) {
      columns_.push_back({in.variable(values[i]), in.variable(flags[i])});
    }
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    frame.table = sqlp_table_of(frame, columns_);
    pass_on(frame, then);
  }

 private:
  std::vector<ColumnVariables> columns_;
};

}  // namespace

void sqlp_column_append(SQLP_FRAME& frame, const SqlpRows::Column& column, const SqlValue& value) {
  SqlValue& values = frame[column.variables.values];
  const RowFlag flag = append_value(values, value, column.carries_entries);
  SqlValue& flags = frame[column.variables.row_flags];
  // clear_columns gives the flags this type, so it has to run before the first append.
  if (!flags.is(TypeCode::kBytes)) sts_raise(sts::rvs::SQLRUNTIMEERR);
  flags.append(bytes_of(flag));
}

ResultTable sqlp_table_of(SQLP_FRAME& frame, std::span<const ColumnVariables> columns) {
  ResultTable table{.row_count = frame.row_count};
  for (const ColumnVariables& column : columns) {
    table.values.push_back(frame[column.values]);
    table.row_flags.push_back(frame[column.row_flags]);
  }
  return table;
}

bool sqlp_having_accepts(SQLP_FRAME& frame, const SqlpNode& having) {
  // The having list belongs to no column, so its nodes must not find or change the row state of
  // one.
  const ScopedValue<RowState*> outside_columns(frame.row, nullptr);
  sqlp_reset(frame, &having);
  return frame.execute_list(having);
}

// One run of the loop.
class SqlpRows::Loop {
 public:
  // published_ refers to values_, so values_ must be declared before it and keep its size for the
  // whole loop.
  Loop(const SqlpRows& node, SQLP_FRAME& frame, Window window)
      : node_(node),
        frame_(frame),
        window_(window),
        values_(node.columns_.size()),
        published_(frame.row_values, values_),
        binding_(frame, node.register_) {}

  void over_objects(Ids objects) {
    for (auto object = objects.begin(); object != objects.end() && wants_rows(); ++object) {
      rows_of(*object);
    }
  }

  void over_groups(const SqlValue& source, Var group_variable) {
    GroupWalk walk(node_.keys_, source);
    // wants_rows comes first, so no further group is gathered once the window is full. The first
    // id stands for the group in the register, while the variable holds them all.
    for (Ids group; wants_rows() && !(group = walk.sqlp_group_next(frame_)).empty();) {
      frame_[group_variable].set_ids(group);
      rows_of(group.front());
    }
  }

  // All the objects are one group, even when there are none.
  void over_total(const SqlValue& source, Var group_variable) {
    frame_[group_variable].set_ids(sqlp_ids_of(source));
    rows_of(0);
  }

 private:
  bool wants_rows() const {
    frame_.run.check_cancelled();
    return produced_ < window_.end();
  }

  // Asked with false before the columns run and with true after them; the call that does not match
  // having_late_ accepts at once. A late having finds the row's values in frame.row_values.
  bool meets_having(bool late) {
    return !node_.having_ || node_.having_late_ != late ||
           sqlp_having_accepts(frame_, *node_.having_);
  }

  void rows_of(oid_t object) {
    binding_.bind(object);
    if (!meets_having(false)) return;
    // The columns are reset once for an object and not for each of its rows, so that lists and
    // steps can go on from where they stopped.
    for (const Column& column : node_.columns_) sqlp_reset(frame_, column.list);
    RowState row;
    do {
      // The old repeat is read before the row is replaced. A first row has is_repeat false; if it
      // sets repeat, the next starts with is_repeat true and all else fresh.
      row = {.is_repeat = row.repeat};
      const bool accepted = compute_row(row);
      // Steps that hold each other would give the same row for ever.
      if (row.is_repeat && !row.advanced) return;
      if (accepted && meets_having(true)) append_row();
    } while (row.repeat && wants_rows());
  }

  // Says whether the row passes the filter: each column must have got through, unless it has only
  // run out of successors before another that goes a different way.
  bool compute_row(RowState& row) {
    ++frame_.row_serial;
    const ScopedValue<RowState*> in_row(frame_.row, &row);
    bool all_projected = true;
    bool none_failed = true;
    for (size_t i = 0; i < values_.size(); ++i) {
      // The reference is to row.column itself, not to a copy, so the tests below see what the
      // column's nodes have set.
      const RowState::Column& column = row.column = {};
      copy_contents(compute_column(frame_, *node_.columns_[i].list, null_), values_[i]);
      all_projected &= column.projected;
      const bool ran_out = !column.optional_step && (!column.step_pending || row.more_elements);
      none_failed &= column.step_kept && (column.projected || ran_out);
    }
    // Say one column projects and another runs out, with no list involved. If their first steps
    // follow relationships 300 and 301, that slot becomes kMixed, paths_diverge is true and the
    // row stays. If both follow just 300, it is dropped.
    return !node_.filter_ || all_projected ||
           (none_failed && (row.more_elements || row.paths_diverge()));
  }

  void append_row() {
    // With an offset of 20 and a window end of 30, the first 20 rows are counted but skipped, the
    // next 10 are appended, and wants_rows then stops the loop.
    if (produced_++ < window_.offset) return;
    for (size_t i = 0; i < values_.size(); ++i) {
      sqlp_column_append(frame_, node_.columns_[i], values_[i]);
    }
    ++frame_.row_count;
  }

  const SqlpRows& node_;
  SQLP_FRAME& frame_;
  const Window window_;
  const SqlValue null_;
  std::vector<SqlValue> values_;
  const ScopedValue<std::span<const SqlValue>> published_;
  Binding binding_;
  uint64_t produced_ = 0;  // those that the offset skips included
};

SqlpRows::Number SqlpRows::decode_number(NodeDecoder& in, int32_t operand, bool is_variable) {
  if (!is_variable) return {.constant = static_cast<uint32_t>(operand)};
  return {.variable = operand > 0 ? std::optional(in.variable(operand)) : std::nullopt};
}

uint32_t SqlpRows::Number::get(SQLP_FRAME& frame) const {
  if (!variable) return constant;
  return sqlp_window_count(frame, frame[*variable], RvSQLOpcode::kSelectLimit);
}

SqlpRows::SqlpRows(const RowsNode& node, NodeDecoder& in)
    : SqlpNode(in),
      register_(in.reg(node.row_variable)),
      selection_(in.nonzero_variable(node.selection)),
      group_(in.nonzero_variable(node.group_selection)),
      limit_(decode_number(in, static_cast<int32_t>(node.limit), node.limit_is_variable)),
      offset_(decode_number(in, static_cast<int32_t>(node.offset), node.limit_is_variable)),
      parallel_(decode_number(in, static_cast<int16_t>(node.parallel), node.parallel_is_variable)),
      filter_(node.filter != 0),
      having_late_(node.having_late != 0),
      having_(in.optional_list(node.having_list)) {
  // Checked before the arrays are used: too large a group count would take first past the end of
  // group_attributes, and the loop below indexes the padded arrays up to column_count.
  in.require(node.group_count <= kMaxGroupKeys && node.column_count <= node.padded_column_count &&
             node.column_count <= kMaxPlanValues);
  keys_ = sqlp_group_keys(in, Ids(node.group_attributes).first(node.group_count),
                          node.group_relationships, node.default_variables);
  // These three arrays are stored padded and the lists are not. With 3 columns padded to 4, the
  // reads take 4, 4, 4 and 3 entries; reading fewer would leave the decoder in the wrong place.
  const auto types = in.read_array<uint8_t>(node.padded_column_count);
  const auto values = in.read_array<uint16_t>(node.padded_column_count);
  const auto flags = in.read_array<uint16_t>(node.padded_column_count);
  const auto lists = in.read_array(node.column_count);
  for (size_t i = 0; i < lists.size(); ++i) {
    const ColumnVariables variables{in.variable(values[i]), in.variable(flags[i])};
    const SqlValue& list = in.initial_value(variables.values);
    Column& column = columns_.emplace_back(Column{variables, TypeCode::kNull, &in.list(lists[i])});
    column.list_type = sql_column_list_type(list.is_list() ? list.type() : TypeCode{types[i]},
                                            column.carries_entries);
  }
}

void SqlpRows::run(SQLP_FRAME& frame, const Continuation*) const {
  if (opcode == RvSQLOpcode::kRows) {
    return sqlp_rows_parallel(*this, frame, source(frame), window(frame));
  }
  if (!group_) {
    // The one row of the whole.
    if (window(frame).end() == 0) return clear_columns(frame);
    return sqlp_rows_aggr(frame);
  }
  sqlp_rows(frame, source(frame), window(frame));
}

SqlValue SqlpRows::source(SQLP_FRAME& frame) const {
  if (!selection_) return sqlp_result_normalise(frame), frame.result;
  sql_selection_normalise(frame[*selection_]);
  return frame[*selection_];
}

bool SqlpRows::Number::is_zero(SQLP_FRAME& frame) const {
  return variable && Window::is_zero_limit(frame[*variable]);
}

Window SqlpRows::window(SQLP_FRAME& frame) const {
  if (limit_.is_zero(frame)) return Window::None();
  return {offset_.get(frame), limit_.get(frame)};
}

int32_t SqlpRows::parallel_degree(SQLP_FRAME& frame) const {
  // The cast undoes the one in decode_number: a constant of -1 is kept as 4294967295 and comes out
  // as -1.
  return static_cast<int32_t>(parallel_.get(frame));
}

void SqlpRows::clear_columns(SQLP_FRAME& frame) const {
  frame.row_count = 0;
  for (const Column& column : columns_) {
    frame[column.variables.values].reset(column.list_type);
    frame[column.variables.row_flags].reset(TypeCode::kBytes);
  }
}

void SqlpRows::sqlp_rows(SQLP_FRAME& frame, const SqlValue& source, Window window) const {
  clear_columns(frame);
  if (columns_.empty()) return;
  Loop loop(*this, frame, window);
  // Tested before group_, because this opcode has a group variable too when run sends it here.
  // Without one it goes to sqlp_rows_aggr, which is what makes the dereference valid.
  if (opcode == RvSQLOpcode::kRowsAggr) return loop.over_total(source, *group_);
  if (group_) return loop.over_groups(source, *group_);
  loop.over_objects(sqlp_ids_of(source));
}

// Computes one row with object 0 bound and applies neither filter nor having. run deals with an
// empty window beforehand.
void SqlpRows::sqlp_rows_aggr(SQLP_FRAME& frame) const {
  if (selection_) sql_selection_normalise(frame[*selection_]);
  clear_columns(frame);
  RowState row;
  ++frame.row_serial;
  const ScopedValue<RowState*> in_row(frame.row, &row);
  const Binding binding(frame, register_, 0);
  const SqlValue null;
  for (const Column& column : columns_) {
    sqlp_reset(frame, column.list);
    const SqlValue value = compute_column(frame, *column.list, null);
    sqlp_column_append(frame, column, value);
  }
  frame.row_count = 1;
}

void sqlp_add_row_handlers(SqlpHandlerTable& table) {
  table.add<SqlpRows, RowsNode>({RvSQLOpcode::kRows, RvSQLOpcode::kRowsAggr});
  table.add<ReturnTable, SharedNode>({RvSQLOpcode::kReturnTable});
}

}  // namespace rv
