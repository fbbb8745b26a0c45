// The parts of rv_sql.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ravonel/ravonel.h"
#include "tools/common/front_end.h"

namespace rv {

struct ShellSettings {
  static constexpr int kDefaultDisplaySize = 24;
  static constexpr int kMaxDisplaySize = 4096;
  static constexpr int kDefaultBufferKb = 64;

  tool_options login;
  const char* schema_namespace = nullptr;
  bool quiet = false;
  bool memory_transport = false;
  bool timing = false;
  bool no_result = false;
  bool parse_only = false;
  int display_size = kDefaultDisplaySize;
  int buffer_kb = kDefaultBufferKb;
};

// A connection and its one statement handle.
struct Shell {
  const ShellSettings& settings;
  RvContext context = nullptr;
  RvCtxHandle statement = 0;

  RvSQLStmtType statement_type() const;
  // Empty when the statement does not have it.
  std::string info(RvSQLStmtInfo field) const;
};

// A statement, and where it begins in what was typed: behind whole lines, and behind columns of
// the line on which it begins, which `leading` holds.
struct TypedStatement {
  std::string text;
  int lines_before = 0;
  int columns_before = 0;
  std::string leading;
};

struct ShellInput {
  std::vector<TypedStatement> statements;
  bool is_last = false;  // at the end of the input, or after "quit"
  // At the end of the input, what no ';' has ended, or what leaves a quote or a comment open.
  std::optional<TypedStatement> unfinished;
};

// What stands before a line that is typed: "sql> " before the first of a statement, its number
// before the others.
std::string prompt_text(int line_number);

// The statements that the next lines of standard input complete, after prompting for each line
// and answering "help". A line may hold several statements, or end one that began on an earlier
// line; a BEGIN ... END block is one statement.
ShellInput read_statements(bool prompt);

// What the statement has done, or that it has been parsed.
// Of a statement that succeeded, whose text this is.
void report_result(const Shell& shell, std::string_view text);
void report_parsed(const Shell& shell, std::string_view text);

// The failure of the statement, with its place in what was typed.
void report_error(const Shell& shell, const TypedStatement& statement, sts_status status);
// A failure in one line.
void report_status(const Shell& shell, sts_status status);
// That the input ended before the statement did, which is therefore not run.
void report_unfinished(const TypedStatement& statement);

// The header and the rows of a query. Their number; nothing after a failure, which it reports.
std::optional<uint64_t> print_rows(const Shell& shell);

// What a method call or a block has returned.
void print_returned_value(const Shell& shell);

}  // namespace rv
