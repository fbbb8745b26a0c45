/*
 * Prints a query's rows as aligned text columns, and the single value that a call or block
 * returned. print_rows opens a stream on the shell's statement, fixes the column widths from the
 * statement's metadata, and then fetches and prints row after row until the stream ends, a call
 * fails or an interrupt arrives. Because the widths are chosen before the first row, the header
 * and the cells share them and no row has to be held back.
 */
#include <algorithm>
#include <vector>

#include "platform/interrupt.h"
#include "tools/rv_sql/cells.h"

namespace rv {
namespace {

constexpr size_t kReturnedValueWidth = 256;

struct Column {
  std::string name;
  size_t width;
};

size_t minimum_width(RvTypeCode type, size_t display_size) {
  static constexpr std::pair<RvTypeCode, size_t> kWidths[] = {
      {RV_CHAR, 2},  {RV_BOOLEAN, 5},    {RV_DOUBLE, 14},   {RV_FLOAT, 14},
      {RV_DATE, 10}, {RV_TIMESTAMP, 26}, {RV_INTERVAL, 24}, {RV_BYTE, 4},
      {RV_SHORT, 6}, {RV_INTEGER, 11},   {RV_NUMERIC, 22}};
  // A type that is not in the table gets the display size, so with the default setting such a
  // column is at least 24 wide, while an RV_DATE column is at least 10.
  const auto* found = std::ranges::find(kWidths, type, &std::pair<RvTypeCode, size_t>::first);
  return found == std::end(kWidths) ? display_size : found->second;
}

std::vector<Column> describe_columns(const Shell& shell) {
  const uint32_t display_size = shell.settings.display_size;
  uint32_t count = 0;
  RvCtxSQLNumResultCols(shell.context, shell.statement, &count);
  std::vector<Column> columns;
  for (uint32_t number = 1; number <= count; ++number) {
    RvTypeCode type = RV_ANY;
    std::string name(display_size, '\0');
    uint32_t size = display_size;
    // `size` goes in as the room in `name`, so it is set anew for each column.
    RvCtxSQLGetColumnInfo(shell.context, shell.statement, number, &type, name.data(), &size);
    // Drops the zero padding behind the name. Otherwise name.size() would be the whole display
    // size and every column would be at least that wide.
    name = name.c_str();
    // Wide enough for a null, which any column may show, so that none is cut.
    columns.push_back(
        {name, std::max({name.size(), minimum_width(type, display_size), kNullCell.size()})});
  }
  return columns;
}

void print_header(const std::vector<Column>& columns) {
  for (const Column& column : columns) {
    tool_print("%s%s ", column.name, std::string(column.width - column.name.size(), ' '));
  }
  tool_write("\n");
  for (const Column& column : columns) tool_print("%s ", std::string(column.width, '-'));
  tool_write("\n");
}

sts_status fetch(const Shell& shell, RvCtxHandle stream, uint32_t column, FetchedValue& value) {
  const sts_status status =
      RvCtxSQLMGetRowTypeValue(shell.context, stream, column, &value.column_type, &value.type,
                               &value.encoding, &value.data, &value.size, &value.is_loaded);
  // Only the call that does not allocate has the null indicator.
  if (succeeded(status) && !value.data) {
    RvCtxSQLGetRowTypeValue(shell.context, stream, column, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, &value.is_null);
  }
  return status;
}

sts_status print_row(const Shell& shell, RvCtxHandle stream, const std::vector<Column>& columns) {
  sts_status status = sts::SUCCESS;
  for (uint32_t i = 0; i < columns.size() && succeeded(status); ++i) {
    FetchedValue value;
    status = fetch(shell, stream, i + 1, value);
    if (succeeded(status) && !shell.settings.no_result) {
      print_cell(shell.context, value, columns[i].width, false);
    }
  }
  if (!shell.settings.no_result) tool_write("\n");
  return status;
}

}  // namespace

std::optional<uint64_t> print_rows(const Shell& shell) {
  RvCtxHandle stream = 0;
  sts_status status = RvCtxSQLOpenStream(shell.context, &stream, shell.statement);
  if (failed(status)) {
    report_status(shell, status);
    return std::nullopt;
  }

  // Discards an interrupt that came before this query, which would otherwise end the loop below
  // before its first row.
  take_interrupt();
  const std::vector<Column> columns = describe_columns(shell);
  if (!shell.settings.no_result) print_header(columns);
  uint64_t rows = 0;
  // An interrupt is tested first and leaves `status` a success, so the rows printed so far are
  // returned as a normal count. A row counts only once all its cells have been fetched.
  while (!take_interrupt() && succeeded(status = RvCtxSQLNext(shell.context, stream)) &&
         succeeded(status = print_row(shell, stream, columns))) {
    ++rows;
  }

  const bool is_complete = succeeded(status) || status == sts::ENDOFSTREAM;
  if (!is_complete) report_status(shell, status);
  RvCtxCloseStream(shell.context, stream);
  return is_complete ? std::optional(rows) : std::nullopt;
}

void print_returned_value(const Shell& shell) {
  FetchedValue value;
  const sts_status status =
      RvCtxSQLMGetParamTypeValue(shell.context, shell.statement, RVSQL_RESULT, &value.type,
                                 &value.encoding, &value.data, &value.size);
  if (failed(status)) return report_status(shell, status);
  print_cell(shell.context, value, kReturnedValueWidth, true);
  tool_write("\n");
}

}  // namespace rv
