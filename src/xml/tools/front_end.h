// The front end that rv_xml and rv_xsr share: the global options, the dispatch of the command
// word, each command's option reading, the usage screens and the exit statuses.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/options.h"
#include "xml/runs/manager.h"
#include "xml/runs/runs.h"

namespace rv::xml_tool {

using Arg = OptionSpec::Argument;

// The usage screen of the global options; the commands' screens follow it.
inline constexpr int kGlobal = 1;

// The bounds of the options' numbers.
inline constexpr uint32_t kMinFileSizeMB = 64;       // -s
inline constexpr long long kMaxPrefetchCount = 128;  // -x of export and publish
inline constexpr long long kMinSplitCount = 100;     // -l
inline constexpr long long kMaxParseCount = 2048;    // -x of import, parse and subscribe

struct Page {
  std::string_view synopsis, help;
};

struct Run;

struct Command {
  std::string_view name;
  int (*run)(Run& run, std::span<char*> words);
};

// What makes rv_xml and rv_xsr different programs.
struct Program {
  std::string_view name;   // in messages
  std::string_view title;  // of the banner
  std::span<const Page> pages;
  std::span<const Command> commands;
  bool media_inline;
};

// One run of a program: its manager, and the password once asked.
struct Run {
  const Program* tool;
  std::string program;
  RvXmlManager* m;
  std::optional<std::string> password;
};

// Ends a command with its status; the usage has been printed where it belongs.
struct CommandEnd {
  int status;
};

// The program's whole run: 0, 2, 3 or 4.
int ToolMain(const Program& tool, int argc, char** argv);

void Err(std::string_view text);
void XmlTool_Usage(const Run& run, int screen);
// Prints the screen and ends the command with the usage status.
[[noreturn]] void Usage(const Run& run, int screen);
// "<program>: Error: ..." and two newlines on standard error.
void ToolError(const Run& run, std::string_view text);
// "You need to specify a valid option." and the usage.
[[noreturn]] void InvalidOption(const Run& run, int screen);
// A whole decimal number, or nothing.
std::optional<long long> Number(const char* text);
// A number in [low, high], else the usage.
long long RangedNumber(const Run& run, int screen, const char* text, long long low, long long high);
// -p and -t: the task count, and with `parallel_format` the parallel format.
void SetTasks(const Run& run, int screen, const char* text, bool parallel_format);
// -p of the commands that take only the parallel format: at least two tasks, else an invalid
// option.
void SetParallelTasks(const Run& run, int screen, const char* text);
void SetBuffer(const Run& run, int screen, const char* text);
// The options that export and publish share in how they extract objects: -s, -x, -l, -d and -m.
// False for any other option.
bool SetExtractOption(const Run& run, int screen, const Option& option);
// A file that cannot be read ends the command with the usage status, without the usage.
void RequireReadable(const std::string& path);
void RequireDatabase(const Run& run, std::string_view what);
// Exactly one of a data file and standard input (the -i option); a data file must be readable and
// gives the working directory.
void RequireDocumentInput(const Run& run, int screen);
// Reads a command's options; the words begin with the command's name. -h prints the screen and
// ends the command with 0.
std::vector<Option> CommandOptions(const Run& run, int screen, std::span<char*> words,
                                   std::vector<OptionSpec> specs);
// The user and password of the run: with -p and no user, the process's user; a user without a
// password is asked for one.
void Authenticate(Run& run);
const char* Password(const Run& run);
// The heading of a failed run and the message of the thread's error context.
void PrintRunFailure(std::string_view heading);
// Authenticates, then runs `run_on_database` with the user and password; a failure prints
// `failure` as the heading of the run's message. The run's status.
int RunOnDatabase(Run& run, int (*run_on_database)(RvXmlManager*, const char*, const char*),
                  std::string_view failure);

}  // namespace rv::xml_tool
