#include "xml/tools/xml_tool.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/options.h"
#include "ravonel/xml_status.h"
#include "runtime/names.h"
#include "runtime/password.h"
#include "runtime/sysinfo.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"
#include "xml/tools/publish.h"
#include "xml/tools/usage_texts.h"
#include "xml/values/parsed_values.h"

namespace rv {
namespace {

using Arg = OptionSpec::Argument;

// The usage screens of rv_xml.
enum Screen { kGlobal = 1, kImport, kExport, kParse, kDtd };
// Those of rv_xsr, after the global one.
enum XsrScreen { kPublish = 2, kDescribe, kUnpublish };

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

using namespace xml_tool_texts;

void Err(std::string_view text) { fwrite(text.data(), 1, text.size(), stderr); }

struct Run {
  const Program* tool;
  std::string program;
  RvXmlManager* m;
  std::optional<std::string> password;
};

void XmlTool_Usage(const Run& run, int screen) {
  Err(rvs_get_banner_message(run.tool->title));
  Err("\n");
  const Page& page = run.tool->pages[static_cast<size_t>(screen) - 1];
  Err(screen == kGlobal ? "Usage: " : "Usage:");
  Err(sts_format("  %s %s\n", run.program, std::string(page.synopsis)));
  Err(page.help);
  Err("\n");
}

// Ends a command with its status; the usage has been printed where it belongs.
struct CommandEnd {
  int status;
};

[[noreturn]] void Usage(const Run& run, int screen) {
  XmlTool_Usage(run, screen);
  throw CommandEnd{kXmlToolUsageStatus};
}

// "<program>: Error: ..." and two newlines on standard error.
void ToolError(const Run& run, std::string_view text) {
  Err(sts_format("%s: Error: %s\n\n", std::string(run.tool->name), std::string(text)));
}

// A whole decimal number, or nothing.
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
  if (run.m->SetNumTasks(static_cast<uint32_t>(n)) == 0) {
    ToolError(run, sts_format("You need to specify a number of tasks less or equal to %u",
                              run.m->GetMaxNumTasks()));
    Usage(run, screen);
  }
  if (parallel_format) run.m->SetParallelMode();
}

void SetBuffer(const Run& run, int screen, const char* text) {
  const long long kb = RangedNumber(run, screen, text, 64, 1024);
  if (kb != 64 && kb != 128 && kb != 256 && kb != 512 && kb != 1024) Usage(run, screen);
  run.m->connectionBufferKB = static_cast<uint32_t>(kb);
}

bool Readable(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file) return false;
  fclose(file);
  return true;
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

// Reads a command's options; the words begin with the command's name.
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

// The user and password of the run.
void Authenticate(Run& run) {
  std::string user;
  run.m->AuthenticateUser(&user, &run.password);
  run.m->user = user;
}

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

void PrintRunFailure(std::string_view heading) {
  Err(sts_format("\n%s\n%s\n\n", std::string(heading), Xml_GetThreadErrorContext().message));
}

int ExportCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = 4;
  m.operationKind = 0;
  const int screen = kExport;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'o', "out"},
                                         {'s', "size", Arg::kRequired},
                                         {'n', "ns", Arg::kRequired},
                                         {'t', "task", Arg::kRequired},
                                         {'p', "parallel", Arg::kRequired},
                                         {'x', "prefetch", Arg::kRequired},
                                         {'l', "split", Arg::kRequired},
                                         {'d', "iobuffer"},
                                         {'m', "iostream"},
                                         {'a', "full"},
                                         {'q', "sql", Arg::kRequired},
                                         {'i', "oid", Arg::kRequired},
                                         {'e', "emedia", Arg::kOptional},
                                         {'k', "pkoid"},
                                         {'r', "xtr", Arg::kRequired},
                                         {'b', "buffer", Arg::kRequired},
                                         {'z', "force", Arg::kRequired}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'o':
        m.useStdout = 1;
        break;
      case 's':
        m.maxFileSizeMB = RvXmlManager::GetXMLFileSize(o.argument);
        if (m.maxFileSizeMB < 64) {
          ToolError(run, "You need to specify a file size greater or equal to 64 Mega bytes.");
          Usage(run, screen);
        }
        break;
      case 'n':
        m.namespace_ = o.argument;
        break;
      case 't':
        SetTasks(run, screen, o.argument, false);
        break;
      case 'p':
        SetTasks(run, screen, o.argument, true);
        break;
      case 'x': {
        const auto n = Number(o.argument);
        if (!n || *n < 1 || *n > 128) {
          ToolError(run, "You need to specify a valid option.");
          Usage(run, screen);
        }
        m.prefetchCount = static_cast<uint32_t>(*n);
        break;
      }
      case 'l': {
        const auto n = Number(o.argument);
        if (!n || *n < 100 || *n > UINT32_MAX) {
          ToolError(run, "You need to specify a valid option.");
          Usage(run, screen);
        }
        m.splitCount = static_cast<uint32_t>(*n);
        break;
      }
      case 'd':
        m.bufferedIO = 1;
        break;
      case 'm':
        m.bufferedIO = 0;
        break;
      case 'a':
        if (m.operationKind != 0) Usage(run, screen);
        m.operationKind = 1;
        m.oidMode = 2;
        break;
      case 'q':
        if (m.operationKind != 0) Usage(run, screen);
        m.operationKind = 2;
        m.sqlStatement = o.argument;
        break;
      case 'i': {
        if (m.operationKind != 0 && m.operationKind != 3) Usage(run, screen);
        m.operationKind = 3;
        uint32_t oid = 0;
        if (failed(Xml_TextToOid(&oid, o.argument))) {
          ToolError(run, sts_format("You need to specify a valid oid %s",
                                    Xml_GetThreadErrorContext().message));
          throw CommandEnd{kXmlToolUsageStatus};
        }
        if (oid != 0) m.oids.push_back(oid);
        break;
      }
      case 'e': {
        m.mediaInline = 1;
        const auto n = Number(o.argument);
        if (n && *n > 0) m.mediaThreshold = static_cast<uint32_t>(*n);
        break;
      }
      case 'k':
        m.oidMode = 2;
        break;
      case 'r':
        m.rulesFile = o.argument;
        break;
      case 'b':
        SetBuffer(run, screen, o.argument);
        break;
      case 'z': {
        const auto n = Number(o.argument);
        m.forceFlags = n && *n >= 1 ? static_cast<int32_t>(*n) : 0;
        break;
      }
      default:
        break;
    }
  }
  RequireDatabase(run, "Import XML data");
  if (m.operationKind == 0) {
    ToolError(
        run,
        "You need to use either a SQL statement or OID to specify objects to be exported, or use "
        "full export.");
    Usage(run, screen);
  }
  if (m.dataFile.empty() == !m.useStdout) {
    ToolError(run,
              "You need to specify either a file to write XML data or the standard output option.");
    Usage(run, screen);
  }
  if (!m.rulesFile.empty()) RequireReadable(m.rulesFile);
  if (!m.dataFile.empty()) m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
  Authenticate(run);
  const int status =
      Xml_RunExport(&m, OrNull(m.user), run.password ? run.password->c_str() : nullptr);
  if (status != 0) PrintRunFailure("Error in Exporting Objects: ");
  return status;
}

int ImportCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = 3;
  const int screen = kImport;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'i', "in"},
                                         {'n', "fn", Arg::kRequired},
                                         {'d', "dn", Arg::kRequired},
                                         {'p', "parallel", Arg::kRequired},
                                         {'x', "parse", Arg::kRequired},
                                         {'u', "update"},
                                         {'c', "commit", Arg::kRequired},
                                         {'o', "onecommit"},
                                         {'b', "buffer", Arg::kRequired},
                                         {'z', "force", Arg::kRequired}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'i':
        m.useStdin = 1;
        break;
      case 'n':
        m.originNamespace = o.argument;
        break;
      case 'd':
        m.namespace_ = o.argument;
        break;
      case 'p':
        SetTasks(run, screen, o.argument, true);
        break;
      case 'x':
        m.parseCount = static_cast<uint32_t>(RangedNumber(run, screen, o.argument, 1, 2048));
        break;
      case 'u':
        m.updateMode = 1;
        break;
      case 'c':
        m.commitMode = 1;
        m.objectsPerTransaction =
            static_cast<uint32_t>(RangedNumber(run, screen, o.argument, 1, UINT32_MAX));
        break;
      case 'o':
        m.commitMode = 0;
        m.objectsPerTransaction = 0;
        break;
      case 'b':
        SetBuffer(run, screen, o.argument);
        break;
      case 'z': {
        const auto n = Number(o.argument);
        if (n && *n > 0) {
          m.forceFlags = static_cast<int32_t>(*n);
          if (*n & 0x100) m.forceBulk = 1;
        }
        break;
      }
      default:
        break;
    }
  }
  RequireDatabase(run, "Import XML data");
  if (m.dataFile.empty() == !m.useStdin) {
    ToolError(
        run,
        "You need to specify either a file to read XML data from or the standard input option.");
    Usage(run, screen);
  }
  if (!m.dataFile.empty()) {
    RequireReadable(m.dataFile);
    m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
  }
  Authenticate(run);
  const int status =
      Xml_RunImport(&m, OrNull(m.user), run.password ? run.password->c_str() : nullptr);
  if (status != 0) {
    std::string where;
    if ((m.lineReached != 0 || m.errorLine != 0) && !m.currentFile.empty()) {
      where = "Processing error around line ";
      if (m.lineReached != 0) where += sts_format("(%u,%u) ", m.previousLine, m.lineReached);
      if (m.errorLine != 0) where += sts_format("%u ", m.errorLine);
      where += "in file " + m.currentFile + "\n";
    }
    Err(sts_format("\nError in Importing a XML Document: \n%s%s\n\n", where,
                   Xml_GetThreadErrorContext().message));
  }
  return status;
}

int ParseCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = 2;
  const int screen = kParse;
  bool progress = false;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'i', "in"},
                                         {'x', "parse", Arg::kRequired},
                                         {'t', "info"}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'i':
        m.useStdin = 1;
        break;
      case 'x':
        m.parseCount = static_cast<uint32_t>(RangedNumber(run, screen, o.argument, 1, 2048));
        break;
      case 't':
        progress = true;
        break;
      default:
        break;
    }
  }
  if (m.dataFile.empty() == !m.useStdin) {
    ToolError(
        run,
        "You need to specify either a file to read XML data from or the standard input option.");
    Usage(run, screen);
  }
  if (!m.dataFile.empty()) {
    RequireReadable(m.dataFile);
    m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
  }
  const int status = Xml_RunParseOnly(&m, progress);
  if (status != 0) PrintRunFailure("Error in Parsing a XML Document: ");
  return status;
}

// The DTD is checked within a transaction that stores nothing: the library keeps no declaration.
int Xml_RunDtdImport(RvXmlManager* m, const char* user, const char* password) {
  m->UpdatePortmonAddr();
  RvContext context = nullptr;
  const uint32_t verbosity = static_cast<uint32_t>(std::max(m->verbosity, 0));
  auto client_ok = [&](sts_status s) {
    return Xml_CheckStatus(s, context, __FILE__, __LINE__, verbosity) != 0;
  };
  if (!client_ok(RvCtxAllocateContext(&context))) return 2;
  int status = 2;
  if (client_ok(RvCtxSetConnectionOption(context, RV_TOOL_FLAG, 0)) &&
      client_ok(
          RvCtxConnectDatabase(context, OrNull(m->host), m->database.c_str(), user, password))) {
    if (client_ok(RvCtxStartTransaction(context, 9))) {
      m->currentFile = m->dataFile;
      FILE* file = fopen(m->dataFile.c_str(), "r");
      RvXMLSTS xml = file ? RvXMLImportDTDFile(file) : Xml_Signal(RVXML_XMLFILEERROR);
      if (file) fclose(file);
      status = succeeded(xml) ? 0 : xml == RVXML_RAVONEL_ERROR ? 2 : 3;
      RvConnectionState state = RV_STATE_INITED;
      RvCtxGetConnectionState(context, &state);
      if (status == 0 && state == RV_STATE_TRANSACTION) {
        if (!client_ok(RvCtxCommitTransaction(context, nullptr, nullptr))) status = 2;
      } else if (state == RV_STATE_TRANSACTION) {
        RvCtxAbortTransaction(context);
      }
    }
    RvCtxDisconnectDatabase(context);
  }
  RvCtxFreeContext(context);
  return status;
}

int DtdCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = 1;
  for (const Option& o : CommandOptions(run, kDtd, words, {{'f', "file", Arg::kRequired}})) {
    if (o.letter == 'f') m.dataFile = o.argument;
  }
  RequireDatabase(run, "Import DTD");
  if (m.dataFile.empty()) {
    ToolError(run, "You need to specify a DTD file to read data from.");
    Usage(run, kDtd);
  }
  RequireReadable(m.dataFile);
  Authenticate(run);
  const int status =
      Xml_RunDtdImport(&m, OrNull(m.user), run.password ? run.password->c_str() : nullptr);
  if (status != 0) {
    PrintRunFailure("Error in Generating the Ravonel Schema: ");
  } else {
    Err("The DTD was only checked: no schema was built from it.\n");
  }
  return status;
}

// Publishes a full snapshot (-a) or the increment since the last one (-i).
int PublishCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = 5;
  m.operationKind = 0;
  const int screen = kPublish;
  auto valid_option = [&] {
    ToolError(run, "You need to specify a valid option.");
    Usage(run, screen);
  };
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'s', "size", Arg::kRequired},
                                         {'p', "parallel", Arg::kRequired},
                                         {'x', "prefetch", Arg::kRequired},
                                         {'l', "split", Arg::kRequired},
                                         {'d', "iobuffer"},
                                         {'m', "iostream"},
                                         {'a', "full"},
                                         {'i', "increment"},
                                         {'n', "ns", Arg::kRequired}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 's':
        m.maxFileSizeMB = RvXmlManager::GetXMLFileSize(o.argument);
        if (m.maxFileSizeMB < 64) {
          ToolError(run, "You need to specify a file size greater or equal to 64 Mega bytes.");
          Usage(run, screen);
        }
        break;
      case 'p': {
        const auto n = Number(o.argument);
        if (!n || *n < 2) valid_option();
        SetTasks(run, screen, o.argument, true);
        break;
      }
      case 'x': {
        const auto n = Number(o.argument);
        if (!n || *n < 1 || *n > 128) valid_option();
        m.prefetchCount = static_cast<uint32_t>(*n);
        break;
      }
      case 'l': {
        const auto n = Number(o.argument);
        if (!n || *n < 100 || *n > UINT32_MAX) valid_option();
        m.splitCount = static_cast<uint32_t>(*n);
        break;
      }
      case 'd':
        m.bufferedIO = 1;
        break;
      case 'm':
        m.bufferedIO = 0;
        break;
      case 'a':
        m.operationKind = 6;
        m.oidMode = 3;
        break;
      case 'i':
        m.operationKind = 7;
        m.oidMode = 3;
        break;
      case 'n':
        m.namespace_ = o.argument;
        break;
      default:
        break;
    }
  }
  RequireDatabase(run, "Unpublish operation");
  if (m.operationKind == 0) valid_option();
  if (m.dataFile.empty()) {
    ToolError(run, "You need to specify a file to write XML data.");
    Usage(run, screen);
  }
  m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
  Authenticate(run);
  const int status =
      Xsr_RunPublish(&m, OrNull(m.user), run.password ? run.password->c_str() : nullptr);
  if (status != 0) PrintRunFailure("Error in Publishing a XML Snapshot Document: ");
  return status;
}

// Lists the snapshot versions of the publisher (-p).
int DescribeCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = 7;
  for (const Option& o : CommandOptions(run, kDescribe, words, {{'p', "publisher"}})) {
    if (o.letter == 'p') {
      if (m.operation != 7) Usage(run, kDescribe);
      m.operation = 9;
    }
  }
  if (m.operation != 9) {
    ToolError(run, "You need to specify a valid option.");
    Usage(run, kDescribe);
  }
  if (m.database.empty()) {
    ToolError(run, "You need to specify a database.");
    Usage(run, kDescribe);
  }
  Authenticate(run);
  m.operationKind = 12;
  const int status =
      Xsr_RunDescribePublishers(&m, OrNull(m.user), run.password ? run.password->c_str() : nullptr);
  if (status != 0) {
    PrintRunFailure("Error in Describing the settings: ");
  } else {
    m.Report();
  }
  return status;
}

// Removes the snapshot versions of every scope (-a) or of one namespace (-n).
int UnpublishCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = 11;
  m.operationKind = 0;
  for (const Option& o :
       CommandOptions(run, kUnpublish, words, {{'a', "all"}, {'n', "ns", Arg::kRequired}})) {
    if (m.operationKind != 0) Usage(run, kUnpublish);
    if (o.letter == 'a') m.operationKind = 8;
    if (o.letter == 'n') {
      m.operationKind = 9;
      m.namespace_ = o.argument;
    }
  }
  RequireDatabase(run, "Unpublish operation");
  if (m.operationKind == 0) {
    ToolError(run, "You need to specify a valid option.");
    Usage(run, kUnpublish);
  }
  Authenticate(run);
  const int status =
      Xsr_RunUnpublish(&m, OrNull(m.user), run.password ? run.password->c_str() : nullptr);
  if (status != 0) PrintRunFailure("Error in Removing the publisher settings: ");
  return status;
}

constexpr Page kXmlPages[] = {{"[OPTIONS] <command> [<command options>]", kGlobalHelp},
                              {kImportSynopsis, kImportHelp},
                              {kExportSynopsis, kExportHelp},
                              {kParseSynopsis, kParseHelp},
                              {kDtdSynopsis, kDtdHelp}};
constexpr Command kXmlCommands[] = {{"import", ImportCommand},
                                    {"export", ExportCommand},
                                    {"parse", ParseCommand},
                                    {"dtd", DtdCommand}};
constexpr Program kXmlProgram = {"rv_xml", "XML Manager", kXmlPages, kXmlCommands, false};

constexpr Page kXsrPages[] = {
    {"-d <dbname> [-pvh] <command> [-h] ...", kXsrGlobalHelp},
    {kPublishSynopsis, kPublishHelp},
    {"[OPTIONS] describe -p [-h]",
     "  -p, --publisher        list the snapshot versions of the database\n"
     "  -h, --help             this text\n"},
    {"[OPTIONS] unpublish -a | -n <nsname> [-h]",
     "  -a, --all              remove every snapshot version\n"
     "  -n, --ns <nsname>      remove the snapshot versions of a namespace\n"
     "  -h, --help             this text\n"}};
constexpr Command kXsrCommands[] = {
    {"publish", PublishCommand}, {"describe", DescribeCommand}, {"unpublish", UnpublishCommand}};
constexpr Program kXsrProgram = {"rv_xsr", "XML-based Snapshot Replication Manager", kXsrPages,
                                 kXsrCommands, true};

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
        if (!user.empty()) {
          m.user = user;
          m.askPassword = 1;
        }
        break;
      }
      case 'l':
        m.logFile = o->argument;
        std::filesystem::remove(m.logFile);
        break;
      default:
        Usage(run, kGlobal);
    }
  }
  Usage(run, kGlobal);
}

}  // namespace

std::string XmlTool_WorkingDirectory(const std::string& data_file) {
  const std::filesystem::path current = std::filesystem::current_path();
  const std::filesystem::path part = std::filesystem::path(data_file).parent_path();
  if (part.empty()) return current.string();
  std::string directory = part.is_absolute() ? part.string() : (current / part).string();
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

int Xml_RunParseOnly(RvXmlManager* m, bool progress) {
  m->InitStats();
  RvTimestampGetCurrent(&m->startTime);
  m->endTime = m->startTime;
  FILE* file = m->useStdin ? stdin : fopen(m->dataFile.c_str(), "r");
  if (!file) {
    Xml_Signal(RVXML_XMLFILEERROR);
    return 3;
  }
  m->currentFile = m->dataFile;
  XmlInputStream* stream = nullptr;
  RvXMLSTS status = RvXMLOpenInputFileStream(&stream, file);
  const uint32_t batch = m->GetNumParsedObjects();
  while (succeeded(status)) {
    status = RvXMLParseNObjects(stream, nullptr, batch, &m->lineReached, &m->errorLine);
    if (!succeeded(status)) break;
    uint32_t parsed = 0, created = 0, followed = 0, looked_up = 0, in_batch = 0;
    RvXMLGetParsedObjectsCount(stream, &parsed, &created, &followed, &looked_up, &in_batch);
    m->xmlObjectsParsed += in_batch;
    if (progress) {
      printf("Parsing Info: current line=%d, parsed object count=%d in the File '%s'\n",
             m->lineReached, m->xmlObjectsParsed, m->dataFile.c_str());
    }
    RvXMLFreeParsedNObjects(stream);
  }
  if (stream) RvXMLCloseInputStream(stream);
  if (!m->useStdin) fclose(file);
  if (status != RVXML_ENDOFSTREAM && failed(status)) {
    if (m->errorLine != 0) {
      printf("Parsing error at line %d in the file '%s'\n", m->errorLine, m->dataFile.c_str());
    }
    return status == RVXML_RAVONEL_ERROR ? 2 : 3;
  }
  if (m->errorLine != 0) {
    printf("Parsing error at line %d in the file '%s'\n", m->errorLine, m->dataFile.c_str());
    return 3;
  }
  RvTimestampGetCurrent(&m->endTime);
  return 0;
}

namespace {

int ToolMain(const Program& tool, int argc, char** argv) {
  RvXmlManager manager;
  manager.mediaInline = tool.media_inline ? 1 : 0;
  Run run{.tool = &tool, .program = argv[0], .m = &manager};
  int status = 0;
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

}  // namespace

int XmlTool_Main(int argc, char** argv) { return ToolMain(kXmlProgram, argc, argv); }
int Xsr_Main(int argc, char** argv) { return ToolMain(kXsrProgram, argc, argv); }

}  // namespace rv
