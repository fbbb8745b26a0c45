/*
 * Implements the schema tool's command line: it reads the general options, picks an action by
 * name, and lets the action read the words that follow it. An action records its choices in the
 * one SDLManager that sdl_main owns, checks them, and calls a runner. The runners set up a log
 * file, take the start and end times, do the work, and echo the log to standard error. Statuses
 * travel back as return values, while their text waits in the message buffer, which sdl_main
 * prints on failure. The flag that an action sets, such as importOdl, later selects the summary's
 * wording.
 */
#include "sdl/cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/file.h"
#include "platform/options.h"
#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/sysinfo.h"
#include "sdl/cli/drivers.h"
#include "sdl/generators/generator.h"
#include "sdl/odl/parse_context.h"
#include "sdl/odl/parse_file.h"
#include "sdl/session/session.h"
#include "sdl/session/statuses.h"

namespace rv {
namespace {

namespace odl = sts::rvodl;

using Argument = OptionSpec::Argument;

// 256 is above the value of a one-byte character, so no short option can match it.
constexpr int kErrfileOnly = 256;  // --errfile where the action has no short form

void print_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void print_error(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Opening is the test, so a file without read permission counts as unreadable too. unique_ptr
// closes the file, and skips that when the open failed.
bool readable(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  return file != nullptr;
}

// ---- Log files

void sdl_ensure_log_file(SDLManager& session) {
  // A file named with --errfile is used as it stands. Otherwise a temporary one is made and marked
  // as not kept, which is what lets sdl_flush_log_file delete it. When none can be made, logFile
  // stays empty and the run goes on without a log.
  if (session.log.logFile) return;
  if (const std::optional<std::string> path = sdl_make_temporary_file()) {
    session.log.logFile = *path;
    session.logFileKept = false;
  }
}

// Must run after the work, since it reads the log back, copies it to standard error and then
// removes a temporary file. A log that cannot be read is passed over in silence, and the result of
// the deletion is ignored.
void sdl_flush_log_file(SDLManager& session) {
  if (!session.log.logFile) return;
  if (const std::optional<std::string> text = sdl_read_log_text(*session.log.logFile)) {
    print_error(*text + "\n");
  }
  if (!session.logFileKept) (void)ft_deletefile(*session.log.logFile);
}

// ---- Runners

// Parses the schema file and, when it parsed cleanly, runs `then` on the model.
sts_status sdl_run_on_parsed_odl(SDLManager& session,
                                 const std::function<sts_status(OdlParseContext&)>& then) {
  // The context lives until this function returns, so `then` may use the model but must not keep
  // references to it.
  OdlParseContext context(session);
  sdl_ensure_log_file(session);
  RvTimestampGetCurrent(&session.startTime);
  sts_status status = odl::NORMAL;
  // The parser reports success as exactly 1; other values take the failure path, and `then` is not
  // called.
  if (odl_parse_file(context) != 1) {
    // The driver's reason, then the status line.
    const std::string reason = sdl_message_buffer();
    // The reason was copied beforehand, so that it can be put in front of the text that this
    // signal leaves in the buffer.
    sdl_signal(odl::ODLPARSEFAIL);
    sdl_set_messagel(reason + sdl_message_buffer());
    status = odl::ODLPARSEFAIL;
  } else {
    status = then(context);
  }
  // Both paths come here, so a failed parse also gets its end time and has its log shown.
  RvTimestampGetCurrent(&session.endTime);
  sdl_flush_log_file(session);
  return status;
}

sts_status sdl_run_parse_odl(SDLManager& session) {
  return sdl_run_on_parsed_odl(session, [](OdlParseContext&) { return odl::NORMAL; });
}

sts_status sdl_run_stubgen(SDLManager& session) {
  return sdl_run_on_parsed_odl(session, [&](OdlParseContext& context) {
    // The generator works on the parsed context, so it is made inside the callback. It can be null
    // even for a language that kLanguages knows, and that must be caught before the generator is
    // dereferenced below.
    const std::unique_ptr<OdlGenerator> generator = odl_make_generator(session.language, context);
    if (!generator) {
      sdl_signal(odl::CODEGENFAIL);
      sdl_set_messagel("rv_sdl: Error: No stub generator is built for this language.\n" +
                       sdl_message_buffer());
      return odl::CODEGENFAIL;
    }
    return odl_run_generator(*generator) == 1 ? odl::NORMAL : sdl_signal(odl::CODEGENFAIL);
  });
}

// Runs a driver between the log file's set-up and its echo.
sts_status sdl_run_operation(SDLManager& session, sts_status (*driver)(SDLManager&)) {
  // The log file is set up before the driver starts, and the end time is taken before the echo, so
  // that writing out the log does not count as work.
  sdl_ensure_log_file(session);
  RvTimestampGetCurrent(&session.startTime);
  const sts_status status = driver(session);
  RvTimestampGetCurrent(&session.endTime);
  sdl_flush_log_file(session);
  return status;
}

sts_status sdl_run_load_odl(SDLManager& session) {
  return sdl_run_operation(session, sdl_load_odl);
}
// Serves both import -d and parse -d; the two differ in importDdl and parseDdl, which the callers
// set first.
sts_status sdl_run_load_ddl(SDLManager& session) {
  return sdl_run_operation(session, sdl_load_ddl);
}
sts_status sdl_run_export_odl(SDLManager& session) {
  return sdl_run_operation(session, sdl_export_odl);
}
sts_status sdl_run_export_ddl(SDLManager& session) {
  return sdl_run_operation(session, sdl_export_ddl);
}

// ---- Actions

sts_status invalid_arguments(const char* program, int topic) {
  // Prints the help for the topic and returns the status, so callers can leave with a single
  // return.
  sdl_usage(program, topic);
  return sdl_signal(odl::INVALARGS);
}

// What an action's options said, beyond the fields of the session that they set.
struct ActionOptions {
  // Kept as two flags, not one choice, so that an action can refuse both together as well as
  // neither.
  bool odl = false;
  bool ddl = false;
  std::optional<sts_status> done;  // help, or a refusal
};

// Scans an action's options. The letters that `specs` names besides f, o, d, e (errfile) and h go
// to `other`.
ActionOptions scan_action(const char* program, SDLManager& session, std::span<char*> words,
                          int topic, std::initializer_list<OptionSpec> specs,
                          const std::function<void(const Option&)>& other = {}) {
  // The words begin with the action's own name, just as argv begins with the program's, so one
  // reader serves both levels.
  OptionReader reader(words, specs);
  ActionOptions seen;
  // Options take effect in the order given, and the scan stops at the first help request or error;
  // what was set before that stays in the session.
  while (const std::optional<Option> option = reader.next()) {
    switch (option->letter) {
      case Option::kOperand:
        print_out("Error: too many arguments\n");
        seen.done = invalid_arguments(program, topic);
        return seen;
      case 'h':
        sdl_usage(program, topic);
        seen.done = odl::NORMAL;
        return seen;
      case Option::kInvalid:
        seen.done = invalid_arguments(program, topic);
        return seen;
      case 'e':
      case kErrfileOnly:
        // The last --errfile wins. logFileKept stops sdl_flush_log_file from deleting the named
        // file after the echo.
        session.log.logFile = option->argument;
        session.logFileKept = true;
        break;
      case 'f':
        // Both names are set: schemaFile is what the actions check and the summary prints, while
        // the log carries its own inputFile.
        session.schemaFile = option->argument;
        session.log.inputFile = option->argument;
        break;
      case 'o':
        seen.odl = true;
        break;
      case 'd':
        seen.ddl = true;
        break;
      default:
        // Import and parse pass no handler, and calling an empty std::function would throw.
        if (other) other(*option);
        break;
    }
  }
  return seen;
}

// The checks of import and parse on the schema file; a refusal, or nothing.
std::optional<sts_status> check_input(const char* program, const SDLManager& session, int topic) {
  // A missing option brings the usage text, but an unreadable file does not: there the command
  // line itself is well formed.
  if (session.schemaFile.empty()) {
    print_error("rv_sdl: Error: You need to specify a schema definition file\n\n");
    return invalid_arguments(program, topic);
  }
  if (!readable(session.schemaFile)) {
    print_error("rv_sdl: Error: File " + session.schemaFile + " does not exist.\n\n");
    return sdl_signal(odl::INVALARGS);
  }
  return std::nullopt;
}

sts_status no_valid_option(const char* program, int topic) {
  print_error("rv_sdl: Error: You need to specify a valid option.\n\n");
  return invalid_arguments(program, topic);
}

sts_status sdl_cmd_import(const char* program, SDLManager& session, std::span<char*> words) {
  constexpr int kTopic = 2;
  const ActionOptions seen = scan_action(program, session, words, kTopic,
                                         {{'f', "file", Argument::kRequired},
                                          {'o', "odl"},
                                          {'d', "ddl"},
                                          {'e', "errfile", Argument::kRequired},
                                          {'h', "help"}});
  // Comes before the checks, so that import -h works without a database or a file.
  if (seen.done) return *seen.done;
  if (session.database.empty()) {
    print_error("rv_sdl: Error: You need to specify a database for import schema.\n\n");
    // Topic 1 is the general help, because the database is given before the action's name.
    return invalid_arguments(program, 1);
  }
  if (const auto refused = check_input(program, session, kTopic)) return *refused;
  // Equal flags mean that neither or both of -o and -d were given; exactly one is required.
  if (seen.odl == seen.ddl) return no_valid_option(program, kTopic);
  if (seen.odl) {
    session.importOdl = true;
    return sdl_run_load_odl(session);
  }
  session.importDdl = true;
  return sdl_run_load_ddl(session);
}

sts_status sdl_cmd_export(const char* program, SDLManager& session, std::span<char*> words) {
  constexpr int kTopic = 3;
  const ActionOptions seen = scan_action(program, session, words, kTopic,
                                         {{'f', "file", Argument::kRequired},
                                          {'n', "ns", Argument::kRequired},
                                          {'o', "odl"},
                                          {'d', "ddl"},
                                          {'e', "errfile", Argument::kRequired},
                                          {'m', "meta"},
                                          {'s', "split"},
                                          {'h', "help"}},
                                         [&](const Option& option) {
                                           // In export, -n is the schema namespace; stubgen uses
                                           // -s for that and -n for the language's namespace.
                                           if (option.letter == 'n') {
                                             session.schemaNamespace = option.argument;
                                           } else if (option.letter == 'm') {
                                             session.exportMeta = true;
                                           } else if (option.letter == 's') {
                                             session.splitDdl = true;
                                           }
                                         });
  if (seen.done) return *seen.done;
  if (session.database.empty()) {
    print_error("rv_sdl: Error: You need to specify a database for Export Schema.\n\n");
    return invalid_arguments(program, 1);
  }
  // The file is the output here, so it must be named but need not exist, and check_input is not
  // used.
  if (session.schemaFile.empty()) {
    print_error("rv_sdl: Error: You need to specify a Schema definition file\n\n");
    return invalid_arguments(program, kTopic);
  }
  if (seen.odl == seen.ddl) return no_valid_option(program, kTopic);
  if (seen.odl) {
    session.exportOdl = true;
    return sdl_run_export_odl(session);
  }
  session.exportDdl = true;
  return sdl_run_export_ddl(session);
}

sts_status sdl_cmd_parse(const char* program, SDLManager& session, std::span<char*> words) {
  constexpr int kTopic = 5;
  const ActionOptions seen = scan_action(program, session, words, kTopic,
                                         {{'f', "file", Argument::kRequired},
                                          {'o', "odl"},
                                          {'d', "ddl"},
                                          {kErrfileOnly, "errfile", Argument::kRequired},
                                          {'h', "help"}});
  if (seen.done) return *seen.done;
  // A database given with the general -d is refused here, not ignored. The -d after the action's
  // name is a separate option and selects DDL.
  if (!session.database.empty()) {
    print_error("rv_sdl: Error: You do not need to specify a database for parse schema.\n\n");
    return invalid_arguments(program, kTopic);
  }
  if (const auto refused = check_input(program, session, kTopic)) return *refused;
  if (seen.odl == seen.ddl) return no_valid_option(program, kTopic);
  if (seen.odl) {
    session.parseOdl = true;
    return sdl_run_parse_odl(session);
  }
  session.parseDdl = true;
  return sdl_run_load_ddl(session);
}

// The languages that -l names; a generator may not be built for each.
constexpr std::pair<std::string_view, SdlLanguage> kLanguages[] = {
    {"cxx", SdlLanguage::kCxx},         {"java", SdlLanguage::kJava},
    {"objC", SdlLanguage::kObjectiveC}, {"objc", SdlLanguage::kObjectiveC},
    {"php", SdlLanguage::kPhp},         {"python", SdlLanguage::kPython},
    {"eiffel", SdlLanguage::kEiffel},
};

void stubgen_option(const char* program, int topic, SDLManager& session, const Option& option) {
  switch (option.letter) {
    case 'l': {
      const std::string_view name = option.argument;
      // The comparison is exact and case-sensitive, which is why objC and objc are separate
      // entries.
      const auto* known =
          std::find_if(std::begin(kLanguages), std::end(kLanguages),
                       [&](const auto& language) { return language.first == name; });
      if (known == std::end(kLanguages)) {
        // A later -l may still name a language.
        print_error("rv_sdl: Error: Language " + std::string(name) + " is not yet supported.\n\n");
        // The usage is shown but the scan goes on, and the language stays as it was: with -l foo
        // -l java the run uses Java.
        sdl_usage(program, topic);
      } else {
        session.language = known->second;
      }
      break;
    }
    case 's':
      session.schemaNamespace = option.argument;
      break;
    case 'n':
      session.languageNamespace = option.argument;
      break;
    case 'm':
      session.sqlMethodStubs = true;
      break;
    // -x and -r write the same flag, so the later of the two wins.
    case 'x':
      session.eiffelProxyMode = true;
      break;
    case 'r':
      session.eiffelProxyMode = false;
      break;
    default:
      break;
  }
}

sts_status sdl_cmd_stubgen(const char* program, SDLManager& session, std::span<char*> words) {
  constexpr int kTopic = 4;
  session.stubGeneration = true;
  const ActionOptions seen =
      scan_action(program, session, words, kTopic,
                  {{'f', "file", Argument::kRequired},
                   {'l', "lang", Argument::kRequired},
                   {'s', "sn", Argument::kRequired},
                   {'n', "ln", Argument::kRequired},
                   {'m', "psm"},
                   {'x', "proxi"},
                   {'r', "storable"},
                   {'e', "errfile", Argument::kRequired},
                   {'h', "help"}},
                  [&](const Option& option) { stubgen_option(program, kTopic, session, option); });
  if (seen.done) return *seen.done;
  if (!session.database.empty()) {
    print_error("rv_sdl: Error: You do not need to specify a database for generate stub.\n\n");
    return invalid_arguments(program, kTopic);
  }
  if (const auto refused = check_input(program, session, kTopic)) return *refused;
  // Catches both a missing -l and one whose name was unknown, since neither sets the language.
  if (session.language == SdlLanguage::kNone) {
    print_error("rv_sdl: Error: You need to specify a programming language.\n\n");
    return invalid_arguments(program, kTopic);
  }
  return sdl_run_stubgen(session);
}

// The functions share one signature, so sdl_main can call whichever entry matches. A new action
// needs an entry in kActions and, for its help and its summary, a branch in sdl_usage and a row in
// summary_of.
struct Action {
  std::string_view name;
  sts_status (*run)(const char* program, SDLManager& session, std::span<char*> words);
};

constexpr Action kActions[] = {
    {"import", sdl_cmd_import},
    {"export", sdl_cmd_export},
    {"parse", sdl_cmd_parse},
    {"stubgen", sdl_cmd_stubgen},
};

std::string summary_of(const SDLManager& session) {
  struct Outcome {
    bool set;
    const char* header;
    const char* counted;
    const char* file;
  };
  // An action sets at most one of these flags, so the order of the rows does not matter. The
  // parses and the stub generation have an empty verb for the count lines.
  const Outcome outcomes[] = {
      {session.importOdl, "ODL class definition loading completed.\n", "imported", "loaded"},
      {session.exportOdl, "ODL class definition generation completed.\n", "exported", "created"},
      {session.parseOdl, "ODL class definition parsing completed.\n", "", "parsed"},
      {session.importDdl, "SQL DDL script loading completed.\n", "imported", "loaded"},
      {session.exportDdl, "SQL DDL script generation completed.\n", "exported", "created"},
      {session.parseDdl, "SQL DDL script parsing completed.\n", "", "parsed"},
      {session.stubGeneration, "Stub class files generation completed.\n", "", "processed"},
  };
  for (const Outcome& outcome : outcomes) {
    if (outcome.set) {
      return sdl_summary_text(session, session.schemaFile, std::nullopt, outcome.header,
                              outcome.counted, outcome.file);
    }
  }
  return sdl_summary_text(session, session.schemaFile, std::nullopt, "", "", "");
}

}  // namespace

// Builds the text from top to bottom: an optional log, the header, the counts, the file, and the
// times at higher verbosity. The strings are used as given, so the header has to bring its own
// line break.
std::string sdl_summary_text(const SDLManager& session, const std::string& file_name,
                             const std::optional<std::string>& log_text, const char* header,
                             const char* counted_verb, const char* file_verb) {
  std::string text = log_text ? *log_text + "\n" : "";
  text += header;
  const auto count_line = [&](uint32_t count, const char* plural, const char* singular) {
    // A kind with no objects gets no line; one class reads "1 class imported" and two read "2
    // classes imported".
    if (count > 0)
      text += sts_format("%d %s %s\n", count, count == 1 ? singular : plural, counted_verb);
  };
  count_line(session.classCount, "classes", "class");
  count_line(session.methodCount, "methods", "method");
  count_line(session.indexCount, "indexes", "index");
  count_line(session.dictionaryCount, "entry-point dictionaries", "entry-point dictionary");
  count_line(session.sharedPropertyCount, "shared properties", "shared property");
  text += sts_format("\"%s\" has been %s.\n", file_name, file_verb);
  if (session.verbosity > 1) {
    char line[256];
    // Start is passed as both ends, which makes its elapsed time zero; the End line then shows the
    // time of the whole run. A line that cannot be formatted is left out.
    if (RV_SUCCEEDED(RvSprintElapsedTime(line, sizeof line, "Start", &session.startTime,
                                         &session.startTime))) {
      text += line;
    }
    if (RV_SUCCEEDED(
            RvSprintElapsedTime(line, sizeof line, "End", &session.startTime, &session.endTime))) {
      text += line;
    }
  }
  return text;
}

// Topics 2 to 5 are import, export, stubgen and parse, as in the kTopic constants; other values
// give the general help. The text is collected first and goes to standard error in a single call.
void sdl_usage(const char* program, int topic) {
  std::string text = rvs_get_banner_message("Schema Definition Language") + "\n";
  text += topic == 2 ? "Usage:\n  " : "Usage: \n  ";
  text += program;
  if (topic == 2) {
    text +=
        " [OPTIONS] import -f <schema file> {-o | -d} [-h]\n"
        "    -f, --file=...  Specify the schema definitions script file to be loaded\n"
        "                    into the database.\n"
        "    -o, --odl       Load the ODL class definitions into the database.\n"
        "    -d, --ddl       Load the SQL DDL script into the database.\n"
        "    -h, --help      Display this help and exit.\n";
  } else if (topic == 3) {
    text +=
        " [OPTIONS] export -f <schema file> {-o | -d} [-n <namespace>] [-h]\n"
        "    -f, --file=...  Specify the schema definitions script file to be generated\n"
        "                    from the database.\n"
        "    -o, --odl       Generate the ODL class definitions from a database schema.\n"
        "    -d, --ddl       Generate the SQL DDL script from a database schema.\n"
        "    -n, --ns=...    Export only the schema objects under the provided namespace.\n"
        "    -s, --split     Split all SQL statements by type in the SQL DDL script.\n"
        "    -h, --help      Display this help and exit.\n";
  } else if (topic == 4) {
    text +=
        " stubgen { -l cxx [-s <namespace>] [-n <namespace>]\n"
        "                 | -l java [-s <namespace>] [-n <package>] [-m]\n"
        "                 | -l php [-s <namespace>] [-n <namespace>]\n"
        "                 | -l python [-s <namespace>]\n"
        "                 | -l eiffel [-s <namespace>] } -f <ODL file> [-h]\n"
        "    -f, --file=...    Specify the ODL class definitions file.\n"
        "    -l, --lang cxx    Create C++ files from the ODL class definitions.\n"
        "    -l, --lang java   Create Java files from the ODL class definitions.\n"
        "    -l, --lang php    Create PHP files from the ODL class definitions.\n"
        "    -l, --lang python Create Python files from the ODL class definitions.\n"
        "    -l, --lang eiffel Create Eiffel files from the ODL class definitions.\n"
        "    -s, --sn=...      Specify the schema class namespace that is mapped to a\n"
        "                      language class namespace if any and if language supports\n"
        "                      namespaces.\n"
        "    -n, --ln=...      Specify the language class namespace for the generated\n"
        "                      proxi classes. when the --sn and --ln options are omitted,\n"
        "                      each class is generated in a namespace matching the schema\n"
        "                      class namespace.\n"
        "    -m, --psm         Generate methods mapping SQL method calls.\n"
        "    -h, --help        Display this help and exit.\n";
  } else if (topic == 5) {
    text +=
        " parse -f <schema file> {-o | -d} [-h]\n"
        "    -f, --file=...  Specify the schema definitions script file to be parsed.\n"
        "    -o, --odl       Parse the ODL class definitions.\n"
        "    -d, --ddl       Parse the SQL DDL script.\n"
        "    -h, --help      Display this help and exit.\n";
  } else {
    text += " -d <dbname> [-pvh] <command> [-h] ...\n";
    text += kLoginOptionsHelp;
    text +=
        "    -v, --verbose[=n]  Report information about the processing.\n"
        "    -h, --help         Display this help and exit.\n"
        "\n"
        "  Possible commands: (use 'rv_sdl <command> -h' for additional command\n"
        "                      specific help)\n"
        "    import             Load the schema definitions script file into the database\n"
        "    export             Generate a schema definitions script file from the\n"
        "                       database\n"
        "    parse              Parse the schema definitions script file\n"
        "    stubgen            Create programming language stub files from the ODL\n"
        "                       schema definitions\n";
  }
  text += "\n";
  print_error(text);
}

int sdl_main(int argc, char** argv) {
  fail_writes_beyond_the_size_limit();
  const std::span<char*> words(argv, static_cast<size_t>(argc));
  // argc may be 0, and argv[0] is then a null pointer that the usage text could not append.
  const char* program = argc > 0 ? argv[0] : "rv_sdl";
  auto session = std::make_unique<SDLManager>();
  OptionReader reader(words, {{'p', "passwd"},
                              {'v', "verbose", Argument::kOptional},
                              {'h', "help"},
                              {'d', "database", Argument::kRequired}});
  std::optional<std::span<char*>> action_words;
  // Ends when an operand, the action's name, turns up; running out of words first means that no
  // action was given.
  while (!action_words) {
    const std::optional<Option> option = reader.next();
    if (!option) {
      sdl_usage(program, 1);
      return sdl_exit_code(sdl_signal(odl::INVALARGS));
    }
    switch (option->letter) {
      case 'h':
        sdl_usage(program, 1);
        return 0;
      case Option::kInvalid:
        sdl_usage(program, 1);
        return sdl_exit_code(sdl_signal(odl::INVALARGS));
      case 'v':
        // Levels add up: -v -v raises the level by 2, as does --verbose=2. Text that is not a
        // number adds 0, since atoi returns that.
        session->verbosity += option->argument ? std::atoi(option->argument) : 1;
        break;
      case 'p':
        session->promptPassword = true;
        break;
      case 'd': {
        std::string error;
        // One argument can fill four fields of the session: database, host, port and user.
        if (failed(SDLManager::SetDatabaseName(option->argument, session->database, session->host,
                                               session->port, session->user, error))) {
          if (!error.empty()) print_out(error + "\n");
          return sdl_exit_code(odl::INVALARGS);
        }
        // A user name in the -d argument asks for a password just as -p does.
        if (session->user) session->promptPassword = true;
        break;
      }
      case Option::kOperand:
        // Hands over the rest of the line, so the general options must stand before the action.
        // That is also how -d can mean the database first and DDL later, as in rv_sdl -d db import
        // -d -f schema.sql.
        action_words = reader.from_operand();
        break;
      default:
        break;
    }
  }
  const std::string_view action_name = (*action_words)[0];
  const Action* action = nullptr;
  for (const Action& candidate : kActions) {
    if (candidate.name == action_name) action = &candidate;
  }
  if (!action) {
    print_out(sts_format("Error: Invalid action '%s'\n", action_name));
    return sdl_exit_code(sdl_signal(odl::INVALARGS));
  }
  const sts_status status = action->run(program, *session, *action_words);
  // A failure shows the buffered message whatever the verbosity; a success prints its summary when
  // the verbosity is above 0.
  if (status != odl::NORMAL) {
    print_error(sdl_message_buffer() + "\n");
  } else if (session->verbosity > 0) {
    print_out(summary_of(*session) + "\n");
  }
  return sdl_exit_code(status);
}

}  // namespace rv
