#include <algorithm>
#include <cstdio>

#include "runtime/text.h"
#include "tools/rv_sql/shell.h"

namespace rv {
namespace {

// Of any length.
std::optional<std::string> read_line() {
  char piece[32768];
  std::optional<std::string> line;
  while (!(line && line->ends_with('\n')) && RvSQLReadQuery(piece, sizeof piece, stdin)) {
    (line ? *line : line.emplace()) += piece;
  }
  return line;
}

void print_prompt(int line_number) {
  tool_print(line_number == 1 ? "sql> " : "%3d> ", line_number);
  std::fflush(stdout);
}

bool is_command(std::string_view line, std::string_view command) {
  return aocncasecmp(aoctrimleft(line), command, command.size()) == 0;
}

void print_help(std::string_view line) {
  line = aoctrimleft(line);
  line.remove_prefix(std::min(line.size(), line.find_first_of(" \t\n;")));
  std::string topic(aoctrim(line, " \t\n;"));
  if (topic.empty()) topic = "summary";

  char text[4096];
  const sts_status status = RvSQLGetSQLHelp(topic.c_str(), text, sizeof text);
  if (succeeded(status)) return tool_write(text);
  if (status == sts::NOTIMPLEMENTED) return tool_print("No help found for '%s'\n", topic);
  if (status == sts::OPDENIED) return tool_write("help file not found\n");
  std::perror("Error in opening the help file");
}

bool holds_a_statement(const std::string& text) {
  char** statements = nullptr;
  uint32_t count = 0;
  const sts_status status = RvSQLMSplitCommand(text.c_str(), &statements, &count);
  if (statements) RvMFree(statements);
  return failed(status) || count > 0;
}

}  // namespace

std::optional<std::string> read_statement(bool prompt) {
  std::string text;
  int depth = 0;  // of BEGIN ... END
  for (int line_number = 1;;) {
    if (prompt) print_prompt(line_number);
    const std::optional<std::string> line = read_line();
    if (!line) {
      if (prompt) tool_write("\n");
      return holds_a_statement(text) ? std::optional(text) : std::nullopt;
    }
    if (line_number == 1) {
      if (is_command(*line, "quit")) return std::nullopt;
      if (is_command(*line, "help")) print_help(*line);
      if (is_command(*line, "help") || *line == "\n") continue;
    }

    text += *line;
    ++line_number;
    if (RvSQLIsCompoundBEGIN(line->c_str())) {
      ++depth;
    } else if (depth > 0 && RvSQLIsCompoundEND(line->c_str())) {
      --depth;
    }
    if (depth == 0 && RvSQLEndOfSQLStmt(line->c_str())) return text;
  }
}

}  // namespace rv
