// The runnable blocks of a page of the documents, and how their shown output is compared.
//
// A block fenced as ```console is a session at a shell: a line that begins with "$ " is a command,
// continued on the next line after a trailing '\', and the lines up to the next command are what
// it prints, standard output and error together. A command shown without output has to succeed.
//
// A block fenced as ```sql is given to rv_sql. The blocks up to the next console block form one
// session, and each ```text block among them shows lines that the session prints, in order.
//
// In a shown line "..." stands for any text, and a line that is only "..." for any lines. Blocks
// fenced otherwise are not run.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv::test {

struct ShellCommand {
  std::string command;
  std::vector<std::string> shown;  // empty: not shown
};

struct SqlSession {
  std::string statements;
  std::vector<std::vector<std::string>> shown;
};

struct PageStep {
  std::optional<ShellCommand> command;
  std::optional<SqlSession> sql;
};

std::vector<PageStep> page_steps(std::string_view page);

// The lines of `text`, without trailing blanks and without empty lines at the end.
std::vector<std::string> output_lines(std::string_view text);

// Whether `printed` is `shown` line for line.
bool matches(const std::vector<std::string>& shown, const std::vector<std::string>& printed);

// rv_sql's output without its prompts.
std::vector<std::string> without_prompts(const std::vector<std::string>& printed);

// Whether each of `shown` is a run of lines of `printed`, one after the other; on failure `missing`
// is the first that is not.
bool shows_in_order(const std::vector<std::vector<std::string>>& shown,
                    const std::vector<std::string>& printed, size_t& missing);

}  // namespace rv::test
