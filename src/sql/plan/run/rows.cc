#include "sql/plan/run/rows.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "client/api/sql/statement.h"
#include "client/objects/session/user_appli.h"
#include "sql/common/convert.h"
#include "sql/common/plan_format.h"
#include "sql/plan/run/stream.h"

namespace rv {
namespace {

constexpr int32_t kFetchClassesOnly = -1;

class TableRows final : public RvSQLRows {
 public:
  explicit TableRows(RvSQLResult& result)
      : RvSQLRows(result), cells_(result.columns ? result.columns->size() : 0) {}

  sts_status Seek(uint32_t row) override {
    next_row_ = prefetched_rows_ = row;
    return sts::SUCCESS;
  }

  sts_status Next() override {
    if (next_row_ >= *result_.outcome.row_count) return sts::ENDOFSTREAM;
    for (size_t i = 0; i < cells_.size(); ++i) Read((*result_.columns)[i], next_row_, cells_[i]);
    if (next_row_ >= prefetched_rows_) RV_TRY(PrefetchRows());
    ++next_row_;
    return sts::SUCCESS;
  }

  RvSQLField field(size_t column) override {
    Cell& cell = cells_[column];
    return {&cell.value, &cell.value, cell.flag == RowFlag::kTypeOnly};
  }

 private:
  struct Cell {
    RvSQLVariable value;
    RowFlag flag = RowFlag::kNull;
  };

  // The list that carries a column has no elements of these types, only numbers for them.
  static void SetElement(RvSQLVariable& value, SqlValue element, const RvSQLTypeDesc& type) {
    const bool is_number = element.is(TypeCode::kLong);
    if (is_number && type.is_object()) return value.SetOid(static_cast<oid_t>(element.integer()));
    if (is_number && (type.type == TypeCode::kChar || type.type == TypeCode::kBoolean)) {
      return value.Set(std::move(element), type.type);
    }
    if (element.is_time() && type.type == TypeCode::kDate) {
      element.set_time(TypeCode::kDate, sql_date_of(element.time()));
    }
    value.SetComputed(std::move(element), type.type);
  }

  // A column of type ANY shows each value as the type that it was stored as.
  static void SetEntry(RvSQLVariable& value, const SqlValue& entry, const RvSQLTypeDesc& type) {
    SqlValue element;
    sql_read_row_entry(entry.bytes(), element);
    TypeCode shown = type.type;
    if (shown == TypeCode::kAny) {
      const SqlValue::Marks marks = element.marks();
      shown = marks.stored_type != 0 ? TypeCode{marks.stored_type}
              : marks.from_char      ? TypeCode::kChar
                                     : element.unmarked_type();
    }
    value.SetComputed(std::move(element), shown);
  }

  void Read(const RvSQLColumn& column, uint32_t row, Cell& cell) const {
    cell.flag = RowFlag{result_.values[column.flags_variable].value().bytes()[row]};
    if (cell.flag == RowFlag::kValue) {
      SqlValue element;
      const SqlValue& values = result_.values[column.values_variable].value();
      values.element(row, element);
      bool carries_entries = false;
      sql_column_list_type(column.type.type, carries_entries);
      if (carries_entries && values.is(TypeCode::kStringList)) {
        SetEntry(cell.value, element, column.type);
      } else {
        SetElement(cell.value, std::move(element), column.type);
      }
      // Only strings have a character set; a CHAR is one byte, whichever it was declared with. An
      // entry brings its own.
      const bool takes_encoding = cell.value.value().is_string() && !carries_entries;
      if (column.type.encoding != SqlEncoding::kNone && takes_encoding) {
        cell.value.set_encoding(column.type.encoding);
      }
    } else if (cell.flag == RowFlag::kTypeOnly && column.is_list) {
      // A list's row that has the type and no element is the empty list: a whole value, as the
      // client's own rows give it.
      cell.value = RvSQLVariable::OfType(column.shown_column_type(), column.type.encoding);
      cell.flag = RowFlag::kValue;
    } else if (cell.flag == RowFlag::kStoredNull || cell.flag == RowFlag::kTypeOnly) {
      cell.value = RvSQLVariable::OfType(column.type.type, column.type.encoding);
      cell.value.mutable_value().marks().null = cell.flag == RowFlag::kStoredNull;
    } else {
      cell.value.SetNull();
    }
  }

  // Loads the objects that the next rows refer to.
  sts_status PrefetchRows() {
    std::vector<const RvSQLColumn*> columns;
    for (size_t i = 0; i < cells_.size(); ++i) {
      const RvSQLColumn& column = (*result_.columns)[i];
      if (column.type.type == TypeCode::kOid) columns.push_back(&column);
    }
    const uint32_t left = *result_.outcome.row_count - next_row_;
    const uint32_t rows = columns.empty() ? left : fetch_batch_ / columns.size();
    prefetched_rows_ = next_row_ + std::clamp(rows, 1u, left);

    RvOidArray objects;
    Cell cell;
    for (const RvSQLColumn* column : columns) {
      for (uint32_t row = next_row_; row < prefetched_rows_; ++row) {
        Read(*column, row, cell);
        if (cell.value.type() == TypeCode::kOid) objects.Append(cell.value.value().oid());
      }
    }
    objects.SortUnique();
    return RvSQLPrefetch(result_.context, objects, fetch_);
  }

  std::vector<Cell> cells_;
  uint32_t next_row_ = 0;
  uint32_t prefetched_rows_ = 0;
};

// A procedure's value is a parameter, and makes no row.
class SingleRow final : public RvSQLRows {
 public:
  explicit SingleRow(RvSQLResult& result) : RvSQLRows(result) {}

  sts_status Seek(uint32_t row) override {
    produced_ = false;
    return SeekByStepping(row);
  }

  sts_status Next() override {
    return !result_.columns || result_.cuts_single_row || std::exchange(produced_, true)
               ? sts::ENDOFSTREAM
               : sts::SUCCESS;
  }

  RvSQLField field(size_t column) override {
    if (column != 0 || !produced_) return {};
    RvSQLVariable* const value = &result_.values[result_.context.result_variable];
    return {value, value};
  }

 private:
  bool produced_ = false;
};

// An object gives rows for as long as a list or a path step in some column has more to give.
class ComputedRows final : public RvSQLRows {
 public:
  explicit ComputedRows(RvSQLResult& result)
      : RvSQLRows(result),
        context_(result.context),
        cells_(result.columns ? result.columns->size() : 0) {}

  sts_status Seek(uint32_t row) override {
    next_object_ = prefetched_objects_ = 0;
    produced_ = 0;
    first_window_object_.reset();
    context_.dependents_run = false;
    return SeekByStepping(row);
  }

  sts_status Next() override {
    const sts_status status = NextInWindow();
    if (status == sts::ENDOFSTREAM) PublishWindowObjects();
    return status;
  }

  RvSQLField field(size_t column) override {
    RvSQLExecContext::Cell& cell = cells_[column];
    if (!cell.complete || !cell.value) return {};
    const bool by_element = cell.list_maker && cell.value->value().is_list();
    return {cell.value, by_element ? &cell.element : cell.value};
  }

 private:
  // The rows that OFFSET skips are made and dropped, as an object's rows are known only by making
  // them.
  sts_status NextInWindow() {
    while (produced_ < result_.row_offset) RV_TRY(CountedRow());
    const uint64_t end = uint64_t{result_.row_offset} + result_.row_limit;
    if (result_.row_limit != 0 && produced_ >= end) return sts::ENDOFSTREAM;
    const sts_status status = CountedRow();
    if (status != sts::ENDOFSTREAM) {
      // An object's rows follow one another, so those of the window come from a run of objects.
      const size_t object = next_object_ - 1;
      if (!first_window_object_) first_window_object_ = object;
      last_window_object_ = object;
    }
    return status;
  }

  // Where OFFSET or LIMIT cut the rows, the objects selected and qualified are those that gave a
  // row that was kept, as where the server cuts the objects; this is known once the rows are made.
  void PublishWindowObjects() const {
    if (result_.row_offset == 0 && result_.row_limit == 0) return;
    const size_t objects =
        first_window_object_ ? last_window_object_ - *first_window_object_ + 1 : 0;
    RvStatement& statement = context_.statement();
    statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, static_cast<int64_t>(objects));
    statement.SetInfo(RVSQL_INFO_NUM_QUALIFIED, static_cast<int64_t>(objects));
  }

  // A row that fails is a row too: the next is that of the next object.
  sts_status CountedRow() {
    const sts_status status = NextRow();
    if (status != sts::ENDOFSTREAM) ++produced_;
    return status;
  }

  sts_status NextRow() {
    if (cells_.empty()) return sts::ENDOFSTREAM;
    context_.ClearStatus();
    if (!std::exchange(context_.dependents_run, false)) RV_TRY(NextObject());

    ForEachColumn([&](const RvSQLList& list) { RvSQLListExecuteOnClient(list, context_); });
    for (const RvSQLColumn& column : *result_.columns) {
      for (const auto& instruction : column.instructions) instruction->EndRow();
    }
    // After a failure the next row is that of the next object.
    if (context_.stopped()) context_.dependents_run = false;
    return context_.status();
  }

  template <class Action>
  void ForEachColumn(Action action) {
    for (size_t i = 0; i < cells_.size(); ++i) {
      const RvSQLList& list = (*result_.columns)[i].instructions;
      context_.BeginColumn(cells_[i], list);
      context_.mark_bound(0, true);
      action(list);
    }
    context_.EndColumn();
  }

  sts_status NextObject() {
    const Ids objects = context_.statement().objects();
    if (next_object_ >= objects.size()) return sts::ENDOFSTREAM;
    if (next_object_ >= prefetched_objects_) {
      const size_t count = std::min<size_t>(fetch_batch_, objects.size() - next_object_);
      RV_TRY(RvSQLPrefetch(context_, objects.subspan(next_object_, count), fetch_));
      prefetched_objects_ = next_object_ + count;
    }
    context_.object(0) = objects[next_object_++];
    ForEachColumn([&](const RvSQLList& list) { RvSQLListResetRun(list, context_); });
    for (RvSQLExecContext::Cell& cell : cells_) cell.list_maker = nullptr;
    return context_.status();
  }

  RvSQLExecContext& context_;
  std::vector<RvSQLExecContext::Cell> cells_;
  size_t next_object_ = 0;
  size_t prefetched_objects_ = 0;
  uint64_t produced_ = 0;  // rows made since the first, those that the offset skips included
  std::optional<size_t> first_window_object_;  // the first and last that gave a row kept
  size_t last_window_object_ = 0;
};

}  // namespace

std::unique_ptr<RvSQLRows> RvSQLRows::Of(RvSQLResult& result) {
  if (result.outcome.row_count) return std::make_unique<TableRows>(result);
  if (result.context.result_variable != 0) return std::make_unique<SingleRow>(result);
  return std::make_unique<ComputedRows>(result);
}

RvSQLRows::RvSQLRows(RvSQLResult& result)
    : result_(result), fetch_batch_(result.context.app().max_ids_per_request()) {}

void RvSQLRows::SetFetchObjectSize(int32_t objects) {
  if (objects < kFetchClassesOnly) return;
  fetch_ = objects == kFetchClassesOnly ? RvSQLFetch::kClasses : RvSQLFetch::kObjects;
  const uint32_t capacity = result_.context.app().max_ids_per_request();
  if (objects == 0) fetch_batch_ = capacity;
  if (objects > 0) fetch_batch_ = std::min<uint32_t>(objects, capacity);
}

sts_status RvSQLRows::SeekByStepping(uint32_t row) {
  for (uint32_t passed = 0; passed < row; ++passed) RV_TRY(Next());
  return sts::SUCCESS;
}

}  // namespace rv
