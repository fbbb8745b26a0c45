/*
 * Takes a tool from its argument words to its exit status. ToolMain builds the manager and the
 * Run, Main reads the global options up to the command word, and the command found in the tool's
 * table reads its own words with the helpers here. The helpers check values and store them in the
 * shared manager. Input they refuse is reported and ends the command by a thrown CommandEnd, which
 * ToolMain turns into the status.
 */
#include "xml/tools/front_end.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/file.h"
#include "runtime/status.h"
#include "runtime/sysinfo.h"
#include "xml/status/status.h"
#include "xml/tools/xml_tool.h"

namespace rv::xml_tool {
namespace {

bool Readable(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file) return false;
  fclose(file);
  return true;
}

// The first operand ends the loop and is taken as the command word, so global options have to
// stand before it. The command gets the words from its own name onward.
int Main(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  OptionReader reader(words, {{'p', "passwd"},
                              {'v', "verbose", Arg::kOptional},
                              {'h', "help"},
                              {'d', "database", Arg::kRequired},
                              {'l', "log", Arg::kRequired}});
  while (const std::optional<Option> o = reader.next()) {
    switch (o->letter) {
      case Option::kOperand: {
        std::span<char*> command = reader.from_operand();
        for (const Command& c : run.tool->commands) {
          if (c.name == command[0]) return c.run(run, command);
        }
        printf("Error: Invalid action '%s'\n", command[0]);
        return kXmlToolUsageStatus;
      }
      case 'h':
        XmlTool_Usage(run, kGlobal);
        return 0;
      case 'v':
        // Verbosity adds up over repeated options: a bare one counts 1, so one bare and one with
        // the argument 3 give 4.
        m.verbosity += o->argument ? atoi(o->argument) : 1;
        break;
      case 'p':
        m.askPassword = 1;
        break;
      case 'd': {
        std::string user, message;
        int port = 0;
        if (failed(RvXmlManager::ParseDbQualifiedName(o->argument, &m.database, &m.host, &port,
                                                      &user, &message))) {
          fputs(message.c_str(), stdout);
          return kXmlToolUsageStatus;
        }
        m.port = static_cast<uint32_t>(port);
        // A user named within the database name implies that a password is wanted, as if -p had
        // been given.
        if (!user.empty()) {
          m.user = user;
          m.askPassword = 1;
        }
        break;
      }
      case 'l':
        m.logFile = o->argument;
        // An earlier log is removed while options are still being read, so it is gone even if a
        // later word ends the run with the usage.
        std::filesystem::remove(m.logFile);
        break;
      default:
        Usage(run, kGlobal);
    }
  }
  Usage(run, kGlobal);
}

}  // namespace

void Err(std::string_view text) { fwrite(text.data(), 1, text.size(), stderr); }

void XmlTool_Usage(const Run& run, int screen) {
  Err(rvs_get_banner_message(run.tool->title));
  Err("\n");
  // Screens count from 1 and the array from 0, so the global screen 1 is pages[0].
  const Page& page = run.tool->pages[static_cast<size_t>(screen) - 1];
  Err(screen == kGlobal ? "Usage: " : "Usage:");
  Err(sts_format("  %s %s\n", run.program, std::string(page.synopsis)));
  Err(page.help);
  Err("\n");
}

// Throws instead of exiting, so local objects are destroyed and the closing steps of ToolMain
// still run.
[[noreturn]] void Usage(const Run& run, int screen) {
  XmlTool_Usage(run, screen);
  throw CommandEnd{kXmlToolUsageStatus};
}

void ToolError(const Run& run, std::string_view text) {
  Err(sts_format("%s: Error: %s\n\n", std::string(run.tool->name), std::string(text)));
}

[[noreturn]] void InvalidOption(const Run& run, int screen) {
  ToolError(run, "You need to specify a valid option.");
  Usage(run, screen);
}

// Empty text is refused first, because strtoll would read it as 0 with nothing left over. errno is
// cleared since strtoll sets it on overflow but does not reset it. "12" gives 12, while "12x"
// stops at the x and gives nothing.
std::optional<long long> Number(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = strtoll(text, &end, 10);
  if (*end || errno) return std::nullopt;
  return value;
}

long long RangedNumber(const Run& run, int screen, const char* text, long long low,
                       long long high) {
  const auto value = Number(text);
  if (!value || *value < low || *value > high) Usage(run, screen);
  return *value;
}

void SetTasks(const Run& run, int screen, const char* text, bool parallel_format) {
  const long long n = RangedNumber(run, screen, text, 2, INT32_MAX);
  // Parallel mode first: it starts with one task, which the count then replaces.
  if (parallel_format) run.m->SetParallelMode();
  // A result of 0 means the manager refused the count; the message then names its limit.
  if (run.m->SetNumTasks(static_cast<uint32_t>(n)) == 0) {
    ToolError(run, sts_format("You need to specify a number of tasks less or equal to %u",
                              run.m->GetMaxNumTasks()));
    Usage(run, screen);
  }
}

// Checks the lower bound itself, so that "1" gets the invalid option line, which SetTasks would
// leave out before the usage.
void SetParallelTasks(const Run& run, int screen, const char* text) {
  const auto n = Number(text);
  if (!n || *n < 2) InvalidOption(run, screen);
  SetTasks(run, screen, text, true);
}

bool SetExtractOption(const Run& run, int screen, const Option& option) {
  RvXmlManager& m = *run.m;
  switch (option.letter) {
    case 's':
      m.maxFileSizeMB = RvXmlManager::GetXMLFileSize(option.argument);
      if (m.maxFileSizeMB < kMinFileSizeMB) {
        ToolError(run, "You need to specify a file size greater or equal to 64 Mega bytes.");
        Usage(run, screen);
      }
      return true;
    case 'x': {
      const auto n = Number(option.argument);
      if (!n || *n < 1 || *n > kMaxPrefetchCount) InvalidOption(run, screen);
      m.prefetchCount = static_cast<uint32_t>(*n);
      return true;
    }
    case 'l': {
      const auto n = Number(option.argument);
      // The upper bound keeps the cast from wrapping: 4294967296 would otherwise become 0.
      if (!n || *n < kMinSplitCount || *n > UINT32_MAX) InvalidOption(run, screen);
      m.splitCount = static_cast<uint32_t>(*n);
      return true;
    }
    // This case and the next set the same flag, so the later of the two options on the command
    // line wins.
    case 'd':
      m.bufferedIO = 1;
      return true;
    case 'm':
      m.bufferedIO = 0;
      return true;
    default:
      return false;
  }
}

void SetBuffer(const Run& run, int screen, const char* text) {
  const long long kb = RangedNumber(run, screen, text, 64, 1024);
  // The range alone is not enough: 300 lies between 64 and 1024 but is not one of the five sizes
  // taken.
  if (kb != 64 && kb != 128 && kb != 256 && kb != 512 && kb != 1024) Usage(run, screen);
  run.m->connectionBufferKB = static_cast<uint32_t>(kb);
}

void RequireReadable(const std::string& path) {
  if (Readable(path)) return;
  Err(sts_format("\nError: File %s does not exist.\n\n", path));
  throw CommandEnd{kXmlToolUsageStatus};
}

void RequireDatabase(const Run& run, std::string_view what) {
  if (!run.m->database.empty()) return;
  ToolError(run, sts_format("You need to specify a database for %s.", std::string(what)));
  Usage(run, kGlobal);
}

void RequireDocumentInput(const Run& run, int screen) {
  RvXmlManager& m = *run.m;
  // True when neither or both inputs are given. With neither, both sides are true; with both, both
  // sides are false.
  if (m.dataFile.empty() == !m.useStdin) {
    ToolError(
        run,
        "You need to specify either a file to read XML data from or the standard input option.");
    Usage(run, screen);
  }
  if (m.dataFile.empty()) return;
  RequireReadable(m.dataFile);
  m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
}

// Adds -h to the caller's options and deals with it here, along with operands and invalid letters,
// so the returned list holds just the caller's own options in the order given.
std::vector<Option> CommandOptions(const Run& run, int screen, std::span<char*> words,
                                   std::vector<OptionSpec> specs) {
  specs.push_back({'h', "help"});
  OptionReader reader(words, std::move(specs));
  std::vector<Option> options;
  while (const std::optional<Option> option = reader.next()) {
    if (option->letter == Option::kOperand) {
      printf("Error: too many arguments\n");
      Usage(run, screen);
    }
    if (option->letter == Option::kInvalid) Usage(run, screen);
    if (option->letter == 'h') {
      XmlTool_Usage(run, screen);
      throw CommandEnd{0};
    }
    options.push_back(*option);
  }
  return options;
}

void Authenticate(Run& run) {
  std::string user;
  run.m->AuthenticateUser(&user, &run.password);
  run.m->user = user;
}

void PrintRunFailure(std::string_view heading) {
  Err(sts_format("\n%s\n%s\n\n", std::string(heading), Xml_GetThreadErrorContext().message));
}

// The pointer leads into the Run's own string and lasts as long as that is unchanged. Null means
// that there is no password, which differs from an empty one.
const char* Password(const Run& run) { return run.password ? run.password->c_str() : nullptr; }

int RunOnDatabase(Run& run, int (*run_on_database)(RvXmlManager*, const char*, const char*),
                  std::string_view failure) {
  Authenticate(run);
  const int status = run_on_database(run.m, OrNull(run.m->user), Password(run));
  if (status != 0) PrintRunFailure(failure);
  return status;
}

int ToolMain(const Program& tool, int argc, char** argv) {
  fail_writes_beyond_the_size_limit();
  RvXmlManager manager;
  manager.mediaInline = tool.media_inline ? 1 : 0;
  Run run{.tool = &tool, .program = argv[0], .m = &manager};
  int status = 0;
  // The manager and the Run live outside the try block, so they survive a thrown CommandEnd and
  // the report below can still use them.
  try {
    status = Main(run, std::span<char*>(argv, static_cast<size_t>(argc)));
  } catch (const CommandEnd& end) {
    status = end.status;
  }
  if (status == 0 && manager.verbosity > 0) manager.VerboseReport();
  fflush(stdout);
  Xml_FreeThreadErrorContext();
  return status;
}

}  // namespace rv::xml_tool
