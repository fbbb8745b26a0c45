/*
 * Reads standard input line by line until the scanner finds the typed statements complete, and
 * hands them back with the place where each stood. read_statements gives the same lines to its own
 * text and to the scanner, and statements_of then cuts the statements out of that text. Statements
 * of nothing but semicolons are dropped on the way out.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "runtime/text.h"
#include "sql/common/script_scanner.h"
#include "tools/rv_sql/shell.h"

namespace rv {
namespace {

// Of any length.
std::optional<std::string> read_line() {
  char piece[32768];
  // Stays empty only when the input ends before any character, which sets the end apart from a
  // blank line. A last line without a newline is still returned.
  std::optional<std::string> line;
  while (!(line && line->ends_with('\n')) && RvSQLReadQuery(piece, sizeof piece, stdin)) {
    (line ? *line : line.emplace()) += piece;
  }
  return line;
}

void print_prompt(int line_number) {
  tool_write(prompt_text(line_number));
  // The prompt has no newline, so it could otherwise stay in the buffer while the shell waits for
  // input.
  std::fflush(stdout);
}

bool is_command(std::string_view line, std::string_view command) {
  return aocncasecmp(aoctrimleft(line), command, command.size()) == 0;
}

void print_help(std::string_view line) {
  line = aoctrimleft(line);
  // `help select;` leaves `select` as the topic; a bare `help` leaves nothing and shows the
  // summary.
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

// A ';' after a statement that has run, as after the END line of a block, belongs to it and runs
// nothing.
bool is_only_semicolons(std::string_view statement) {
  bool only = true;
  QuoteScanner().Scan(statement, [&](size_t, char c) {
    only = only && (c == ';' || std::isspace(static_cast<unsigned char>(c)));
  });
  return only;
}

ShellInput without_lone_semicolons(ShellInput input) {
  std::erase_if(input.statements,
                [](const TypedStatement& statement) { return is_only_semicolons(statement.text); });
  return input;
}

std::vector<TypedStatement> statements_of(std::string_view text, const StatementScanner& scanner) {
  std::vector<TypedStatement> statements;
  for (std::string_view statement : scanner.Statements(text)) {
    statement = aoctrimleft(statement, " \t\r\n");
    // The scanner's statements must be views into `text`, as a difference of pointers gives their
    // offset. In "a;\n  b;" the statement "b;" gets one line before it, two columns before it and
    // two blanks as its leading text.
    const std::string_view before = text.substr(0, statement.data() - text.data());
    const size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    statements.push_back(
        {std::string(statement), static_cast<int>(std::ranges::count(before, '\n')),
         static_cast<int>(before.size() - line_start), std::string(before.substr(line_start))});
  }
  return statements;
}

}  // namespace

std::string prompt_text(int line_number) {
  return line_number == 1 ? "sql> " : sts_format("%3d> ", line_number);
}

ShellInput read_statements(bool prompt) {
  std::string text;
  StatementScanner scanner;
  for (int line_number = 1;;) {
    if (prompt) print_prompt(line_number);
    const std::optional<std::string> line = read_line();
    if (!line) {
      if (prompt) tool_write("\n");
      scanner.EndInput();
      ShellInput input = {statements_of(text, scanner), true};
      // A statement that the end of input broke off is kept out of the list to run.
      if (scanner.is_unfinished() && !input.statements.empty()) {
        input.unfinished = std::move(input.statements.back());
        input.statements.pop_back();
      }
      return without_lone_semicolons(std::move(input));
    }
    if (line_number == 1) {
      if (is_command(*line, "quit")) return {{}, true};
      if (is_command(*line, "help")) print_help(*line);
      // The line number stays 1 here, so commands are looked for until a statement begins; after
      // that, a line with `quit` is part of the statement.
      if (is_command(*line, "help") || *line == "\n") continue;
    }

    text += *line;
    ++line_number;
    scanner.Feed(*line);
    if (scanner.is_at_end()) return without_lone_semicolons({statements_of(text, scanner), false});
  }
}

}  // namespace rv
