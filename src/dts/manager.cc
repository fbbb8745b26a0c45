/*
 * Runs one database import, export or link from the command line: parses the arguments, checks the
 * files, loads the options, then hands the work to the driver of the chosen operation. The manager
 * keeps the request in run and options, which parsing has to fill before the later phases read
 * them. Each phase first records itself in phase_, so that a failure message can tell which file
 * to name. A driver opens its own connection, and closes it itself only after success; after a
 * failure Cleanup has to end the open transaction and release the context. What was already
 * committed is copied out of the loader or linker for the failure message.
 */
#include "dts/manager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/printf.h>

#include "dts/linker.h"
#include "dts/loader.h"
#include "dts/messages.h"
#include "dts/writer.h"
#include "platform/options.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/password.h"
#include "runtime/retry.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"

namespace rv::dts {
namespace {

// Set as RV_CONNECT_MODE when Connect is asked for read-only access, which only the export does.
constexpr int32_t kExportConnectMode = 3;

// Indexed by usage level: 0 is a placeholder that Usage refuses, 1 is the general text, and 2, 3
// and 4 belong to import, export and link. ParseCommand computes the level as the operation's
// value plus one, so the order here must follow the order of Operation; a new command needs its
// text at the matching place and a higher limit in Usage. Each text starts with a space because it
// is appended directly to the program name.
const std::string kUsage[] = {
    "",
    " -d <dbname> [-pvh] [-o <options file>] <command> [-h] ...\n" +
        std::string(kLoginOptionsHelp) +
        "    -o, --option=...   Specify the file containing the operation options in XML\n"
        "                       format.\n"
        "    -v, --verbose[=n]  Report information about the processing.\n"
        "    -h, --help         Display this help and exit.\n"
        "\n"
        "  Possible commands: (use 'rv_dts <command> -h' for additional command\n"
        "                      specific help)\n"
        "    import             Load the CSV file into the database\n"
        "    export             Generate a CSV file from the database\n"
        "    link               Establish relationships between entities from the XML\n"
        "                       Relationship Descriptors file\n",
    " [OPTIONS] import -f <CSV file> [-c <class name>] [-u] [-n] [-m File|Column]\n"
    "    -f, --file=...  Specify the CSV file to be loaded.\n"
    "    -c, --class=... Specify the class name where the data will be loaded if\n"
    "                    different from the CSV filename.\n"
    "    -u, --update    When specified with the first columns of the CVS file\n"
    "                    composing the primary key, values of existing objects are\n"
    "                    updated.\n"
    "    -n, --noname    When specified there is no field name on the first row in\n"
    "                    the CVS file.\n"
    "    -m, --media=... When specified with 'File', the media data is in an external\n"
    "                    file. With 'Column' the media data is in the CVS file.\n",
    " [OPTIONS] export -f <CSV file> [-q \"<SQL select>\" | -c <class name>] [-n] [-m "
    "File|Column]\n"
    "    -f, --file=...  Specify the CSV file to be generated.\n"
    "    -q, --sql=...   Specify the SQL select statement which filters data to be\n"
    "                    exported.\n"
    "    -c, --class=... Specify the class containing the data to be exported.\n"
    "    -n, --noname    When specified there is no field name on the first row in\n"
    "                    the CVS file.\n"
    "    -m, --media=... When specified with 'File', the media data is exported into\n"
    "                    an external file. With 'Column' the media data is exported\n"
    "                    into the CVS file.\n",
    " [OPTIONS] link -f <XRD file>\n"
    "    -f, --file=... Specify the XML Relationship Descriptors file describing how\n"
    "                   to establish relationship between entities.\n",
};

// The case of "Column" does not matter; every other word gives kFile.
MediaData media_mode(const char* word) {
  return equal_ignoring_case(word, "Column") ? MediaData::kColumn : MediaData::kFile;
}

}  // namespace

// ---- Drivers

DTSdriver::~DTSdriver() { Disconnect(); }

// Allocates the context, sets its options and only then connects, because the options describe the
// connection to be opened. A failure at a later step leaves the allocated context in context_,
// where Disconnect finds it. The allocation overwrites context_, so no live context may be held on
// entry.
int DTSdriver::Connect(const DTSparameters& run, bool memory_transport, int buffer_size,
                       bool read_only, bool access_for_update) {
  // Port 0 means that none was given and leaves the environment variable as it is.
  if (run.port != 0) rvs_setenv("RAVONEL_PORTMON_ADDR", "tcp-" + std::to_string(run.port));
  // The error is reported with a null context, since a failed allocation leaves none to ask for a
  // message.
  if (const int status = dts_api_error(RvCtxAllocateContext(&context_), nullptr)) return status;
  const auto option = [this](RvConnectionOption name, int32_t value) {
    return dts_api_error(RvCtxSetConnectionOption(context_, name, value), context_);
  };
  if (const int status = option(RV_TOOL_FLAG, 0)) return status;
  // The buffer size goes to the option of the transport in use, never to both.
  if (memory_transport) {
    if (const int status = option(RV_MEMORY_TRANSPORT, 1)) return status;
    if (const int status = option(RV_MEMORYTRANS_BUFSZ, buffer_size)) return status;
  } else if (const int status = option(RV_NETWORKTRANS_BUFSZ, buffer_size)) {
    return status;
  }
  // Read-only access takes precedence: access_for_update has no effect when both are set.
  if (read_only) {
    if (const int status = option(RV_CONNECT_MODE, kExportConnectMode)) return status;
    if (const int status = option(RV_DATA_ACCESS_MODE, DATA_READONLY)) return status;
  } else if (access_for_update) {
    if (const int status = option(RV_LOCK_WAIT_TIME, -1)) return status;
    if (const int status = option(RV_LOCKING_POLICY, ACCESS_FOR_UPDATE)) return status;
  }
  // A missing value is passed as null rather than as an empty string. The parameter must stay a
  // reference: with a copy, c_str() would point into a string destroyed when the lambda returns.
  const auto text = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
  return dts_api_error(RvCtxConnectDatabase(context_, text(run.host), text(run.database),
                                            text(run.user), text(run.password)),
                       context_);
}

// The pointer is cleared only after the context was freed, which makes a further call, from
// Cleanup or the destructor, do nothing. After a failure it is kept, so that a further call tries
// again.
int DTSdriver::Disconnect() {
  const int status = dts_cleanup_context(context_);
  if (status == kSuccess) context_ = nullptr;
  return status;
}

// Takes the context down from whatever state it is in: ends the version access or transaction,
// disconnects, frees. A null context counts as success, so callers need not know whether Connect
// got as far as allocating one.
int dts_cleanup_context(RvContext context) {
  if (context == nullptr) return kSuccess;
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context, &state);
  sts_status status = RAVONEL_SUCCESS;
  // Version access is ended, while any other state beyond connected is treated as an open
  // transaction and aborted, never committed. Rows stored since the last commit are therefore lost
  // here, and only those counted in DtsCommitted stay.
  if (state == RV_STATE_VERSIONMODE || state == RV_STATE_STREAMREAD ||
      state == RV_STATE_STREAMVERSIONMODE) {
    status = RvCtxEndVersionAccess(context);
  } else if (state != RV_STATE_CONNECTED && state != RV_STATE_INITED) {
    status = RvCtxAbortTransaction(context);
  }
  // A failed abort or end is only printed and does not stop the teardown; the status returned
  // comes from the disconnect or the free alone.
  if (!RV_SUCCEEDED(status)) {
    const char* message = RvCtxError(context);
    std::fputs(sts_cleanup_line("DTS", status, message ? message : "").c_str(), stderr);
  }
  // A context that never connected, for example after an option was refused, skips the disconnect
  // and is just freed. If the disconnect fails, the context is not freed and the caller's pointer
  // stays valid.
  if (state != RV_STATE_INITED) {
    if (const int failed = dts_api_error(RvCtxDisconnectDatabase(context), context)) return failed;
  }
  return dts_api_error(RvCtxFreeContext(context), nullptr);
}

// Needs run.csv_path, which ParseCommand insists on for an export. On success Disconnect runs
// before the local dumper is destroyed, so the dumper's destructor must not use the context. On an
// error the connection is left open for Cleanup.
int DTSexport::Run(const DTSparameters& run, ExportParameters& group) {
  DTSdumper dumper(group, run.report);
  if (const int status =
          Connect(run, group.memoryTransport, group.transportBufferSize, true, false)) {
    return status;
  }
  if (const int status = dumper.Run(context_, run.csv_path->c_str())) return status;
  return Disconnect();
}

int DTSimport::Run(const DTSparameters& run, ImportParameters& group) {
  DTSloader loader(group, run.report);
  if (const int status = Connect(run, group.memoryTransport, group.transportBufferSize, false,
                                 group.accessForUpdate)) {
    return status;
  }
  const char* class_name = group.className ? group.className->c_str() : nullptr;
  const int status = loader.Run(context_, run.csv_path->c_str(), class_name, false);
  // Copied before the status is tested: the loader dies with this function, and it is after a
  // failure that FailureOutcome needs to know which rows stayed.
  committed_ = loader.committed();
  if (status != kSuccess) return status;
  return Disconnect();
}

// Follows the same course as the import, but what the linker kept can include whole relationships
// besides rows. If Connect fails, committed_ is not touched.
int DTSlink::Run(const DTSparameters& run, LinkParameters& group) {
  DTSlinker linker(run.xrd_path->c_str(), group, run.report);
  if (const int status = Connect(run, group.memoryTransport, group.transportBufferSize, false,
                                 group.accessForUpdate)) {
    return status;
  }
  const int status = linker.Run(context_, run.xrd_path->c_str());
  committed_ = linker.committed();
  if (status != kSuccess) return status;
  return Disconnect();
}

// ---- The command line

void DTSmanager::Usage(const char* program, int level) {
  // Levels outside 1 to 4 print nothing, which also keeps the index within kUsage.
  if (level < 1 || level > 4) return;
  std::string text = rvs_get_banner_message(kName);
  text += "\nUsage: \n  ";
  text += program;
  text += kUsage[level];
  text += "\n";
  std::fputs(text.c_str(), stderr);
}

// Splits the argument of -d into its parts and checks them. The parts are stored in run only after
// every check has passed, so a refused name leaves run unchanged.
int DTSmanager::CheckDatabaseName(const char* text) {
  DatabaseAddress address;
  const sts_status status = scan_db_qualified_name(text, address);
  if (!RV_SUCCEEDED(status)) {
    const bool bad_port = status == sts::ss::IVINTNUM;
    std::printf(bad_port ? "Error: Invalid port number in database qualified name (%s)\n"
                         : "Error: Invalid database qualified name (%s)\n",
                text);
    return kUsageError;
  }
  if (address.user && address.user->size() > kMaxUserNameLength) {
    std::printf("Error: Username too long, limited to %d characters (%s)\n",
                static_cast<int>(kMaxUserNameLength), address.user->c_str());
    return kUsageError;
  }
  if (address.database.size() > kMaxDatabaseNameLength) {
    std::printf("Error: Database name should not exceed %d characters\n",
                static_cast<int>(kMaxDatabaseNameLength));
    return kUsageError;
  }
  // The empty name is refused before its first character is read. That character must be a letter,
  // so "7db" fails. The cast matters because isalpha is undefined for a negative char value.
  if (address.database.empty() || !std::isalpha(static_cast<unsigned char>(address.database[0]))) {
    std::printf("Error: Database name must be only letters and digits\n");
    return kUsageError;
  }
  run.database = address.database;
  run.host = address.host;
  run.port = address.port;
  // Naming a user switches password mode on, as -p does, so ParseCommand will ask for that user's
  // password.
  if (address.user) {
    run.user = address.user;
    run.password_mode = true;
  }
  return kSuccess;
}

// Reads the general options up to the first operand, which must be a command word. The rest of the
// line then goes to ParseCommand, whose result ends the parse. General options have to come before
// the command, since ParseCommand works with option specs of its own.
int DTSmanager::ParseArguments(int argc, char** argv) {
  using Arg = OptionSpec::Argument;
  OptionReader reader(std::span<char*>(argv, argc), {{'p', "passwd"},
                                                     {'v', "verbose", Arg::kOptional},
                                                     {'h', "help"},
                                                     {'d', "database", Arg::kRequired},
                                                     {'o', "option", Arg::kRequired}});
  while (const std::optional<Option> option = reader.next()) {
    switch (option->letter) {
      case 'p':
        run.password_mode = true;
        break;
      case 'v':
        run.report = true;
        break;
      case 'd':
        if (const int status = CheckDatabaseName(option->argument)) return status;
        break;
      case 'o':
        run.options_path = option->argument;
        break;
      case Option::kOperand: {
        const std::string_view word = option->argument;
        const std::span<char*> rest = reader.from_operand();
        const int count = static_cast<int>(rest.size());
        if (word == "import") return ParseCommand(Operation::kImport, count, rest.data());
        if (word == "export") return ParseCommand(Operation::kExport, count, rest.data());
        if (word == "link") return ParseCommand(Operation::kLink, count, rest.data());
        std::printf("Error: Invalid action '%s'\n", option->argument);
        return kUsageError;
      }
      // Asking for help with -h also ends here, so it returns kUsageError just like an option that
      // is not accepted.
      default:
        Usage(argv[0], 1);
        return kUsageError;
    }
  }
  // Reached when the line ends without a command word, even if all its options were good.
  Usage(argv[0], 1);
  return kUsageError;
}

int DTSmanager::ParseCommand(Operation operation, int argc, char** argv) {
  using Arg = OptionSpec::Argument;
  const int level = static_cast<int>(operation) + 1;  // the command's usage text
  const char* program = "rv_dts";
  std::vector<OptionSpec> specs = {{'f', "file", Arg::kRequired}, {'h', "help"}};
  // These specs let the switch below go without checks: -u can only come from an import and -q
  // only from an export, so each writes straight to its group. For -c, -n and -m an operation that
  // is not import must be export, because a link does not accept them.
  if (operation != Operation::kLink) {
    specs.push_back({'c', "class", Arg::kRequired});
    specs.push_back({'n', "noname"});
    specs.push_back({'m', "media", Arg::kRequired});
  }
  if (operation == Operation::kImport) specs.push_back({'u', "update"});
  if (operation == Operation::kExport) specs.push_back({'q', "sql", Arg::kRequired});
  run.operation = operation;
  // The command's values are written directly into the option groups, before LoadOptions works on
  // those same groups.
  ImportParameters& in = options.import;
  ExportParameters& out = options.export_;
  OptionReader reader(std::span<char*>(argv, argc), specs);
  while (const std::optional<Option> option = reader.next()) {
    switch (option->letter) {
      case 'f':
        (operation == Operation::kLink ? run.xrd_path : run.csv_path) = option->argument;
        break;
      case 'c':
        (operation == Operation::kImport ? in.className : out.className) = option->argument;
        break;
      case 'q':
        out.selectStatement = option->argument;
        break;
      case 'n':
        (operation == Operation::kImport ? in.fieldName : out.fieldName) = false;
        break;
      case 'u':
        in.allowUpdates = true;
        break;
      case 'm':
        (operation == Operation::kImport ? in.mediaData : out.mediaData) =
            media_mode(option->argument);
        break;
      case Option::kOperand:
        std::printf("Error: too many arguments\n");
        Usage(program, level);
        return kUsageError;
      default:
        Usage(program, level);
        return kUsageError;
    }
  }
  // The database comes from -d, which stands before the command; hence the general usage text here
  // and not the command's own.
  if (!run.database) {
    Usage(program, 1);
    return kUsageError;
  }
  const bool has_file =
      operation == Operation::kLink ? run.xrd_path.has_value() : run.csv_path.has_value();
  if (!has_file) {
    std::fprintf(stderr, "rv_dts: Error: You need to specify a %s file\n\n",
                 operation == Operation::kLink ? "XRD" : "CSV");
    Usage(program, level);
    return kUsageError;
  }
  // An export needs a source for its data. With an options file the test is skipped, since that
  // file may supply the statement or the class.
  if (operation == Operation::kExport && !out.selectStatement && !out.className &&
      !run.options_path) {
    Usage(program, level);
    return kUsageError;
  }
  // Comes after all the checks, so that nobody is asked for a password for a command line that is
  // then refused.
  if (run.password_mode) {
    std::optional<std::string> password;
    if (run.user) {
      password = rvs_getuserpwd(*run.user, PasswordPrompt::kOfUser);
    } else {
      // Without a user in the database name, the one running the process is used. This happens in
      // password mode only; otherwise run.user stays unset and Connect passes null.
      run.user = process_username();
      password = rvs_getuserpwd(*run.user, PasswordPrompt::kOwn);
    }
    // An empty or missing answer leaves run.password as it was, so an empty string is never stored
    // as the password.
    if (password && !password->empty()) run.password = password;
  }
  return kSuccess;
}

// ---- Phases

int DTSmanager::CheckFiles() {
  // A path that was not given passes the check. The CSV file must exist for an import only, since
  // an export creates it. The message for a missing file already holds its path, which is why
  // FailureMessage adds no file name in this phase.
  phase_ = Phase::kCheckingFiles;
  const auto check = [](const std::optional<std::string>& path) {
    if (!path || ft_filexists(*path)) return static_cast<int>(kSuccess);
    return dts_set_message(kFileError, "%s: %s\n", path->c_str(), std::strerror(ENOENT));
  };
  if (run.operation == Operation::kImport) {
    if (const int status = check(run.csv_path)) return status;
  }
  if (const int status = check(run.options_path)) return status;
  return check(run.xrd_path);
}

int DTSmanager::LoadOptions() {
  // Without an options file the loaders get a null path. The import is also given the CSV path, as
  // its options are loaded with the data file known.
  phase_ = Phase::kLoadingOptions;
  const char* options_path = run.options_path ? run.options_path->c_str() : nullptr;
  switch (run.operation) {
    case Operation::kImport:
      return options.LoadImportOptions(options_path,
                                       run.csv_path ? run.csv_path->c_str() : nullptr);
    case Operation::kExport:
      return options.LoadExportOptions(options_path);
    case Operation::kLink:
      return options.LoadLinkOptions(options_path);
    case Operation::kNone:
      return kSuccess;
  }
  return kSuccess;
}

int DTSmanager::ProcessData() {
  // From here on a failure can leave committed rows behind, and FailureOutcome consults the
  // drivers' records in this phase only. The driver that ran is a member, so its connection
  // outlives a failed run until Cleanup.
  phase_ = Phase::kProcessingData;
  switch (run.operation) {
    case Operation::kImport:
      return import_.Run(run, options.import);
    case Operation::kExport:
      return export_.Run(run, options.export_);
    case Operation::kLink:
      return link_.Run(run, options.link);
    case Operation::kNone:
      return kSuccess;
  }
  return kSuccess;
}

// Must choose the same member that ParseCommand fills for -f: the XRD path for a link, the CSV
// path otherwise. The result may be unset.
const std::optional<std::string>& DTSmanager::operation_file() const {
  return run.operation == Operation::kLink ? run.xrd_path : run.csv_path;
}

namespace {

// What the messages that end a run call it, and what they say was done to its file.
struct RunWords {
  const char* name;
  const char* verb;
};

// kNone gets the words of the import. The verb has to read well after both "has been" and "has not
// been".
RunWords words_of(Operation operation) {
  if (operation == Operation::kExport) return {"Data Export", "created"};
  if (operation == Operation::kLink) return {"Establishing Relationship", "loaded"};
  return {"Data Import", "loaded"};
}

}  // namespace

// Puts the title first, then the message buffer, then the line about the file. No line break is
// added after the buffer's text, so that text has to end its own last line.
std::string DTSmanager::CompletionMessage() const {
  const RunWords words = words_of(run.operation);
  const std::string title = std::string(words.name) + " completed.\n";
  const char* verb = words.verb;
  // The conditional yields a temporary string, a copy or an empty one, and binding it to a const
  // reference keeps it alive to the end of the function.
  const std::string& file = operation_file() ? *operation_file() : std::string();
  char text[kMessageBufferSize];
  // A text longer than the buffer is cut at its end but still terminated, so the line about the
  // file is what gets lost first.
  std::snprintf(text, sizeof text, "%s%s\"%s\" has been %s.\n", title.c_str(), dts_message_text(),
                file.c_str(), verb);
  return text;
}

// Puts the message first, then the title and the outcome. An import of a.csv that fails while
// processing, with nothing committed, gives "a.csv" : and the message, then Data Import failed., a
// blank line (the title brings its own line break and the format adds one), and last that "a.csv"
// has not been loaded.
std::string DTSmanager::FailureMessage() const {
  const RunWords words = words_of(run.operation);
  const std::string title = std::string(words.name) + " failed.\n";
  const char* verb = words.verb;
  const std::string file = operation_file() ? *operation_file() : std::string();
  std::optional<std::string> prefix_file;
  // The file named in front is the one being read or written when the failure came: the data file
  // while processing, the options file while loading options. Without such a file the message
  // stands alone.
  if (phase_ == Phase::kProcessingData) prefix_file = operation_file();
  if (phase_ == Phase::kLoadingOptions) prefix_file = run.options_path;
  const std::string outcome = FailureOutcome(file, verb);
  char text[kMessageBufferSize];
  if (prefix_file) {
    const std::string prefix(dts_file_part(*prefix_file));
    std::snprintf(text, sizeof text, "\"%s\" : %s\n%s\n%s", prefix.c_str(), dts_message_text(),
                  title.c_str(), outcome.c_str());
  } else {
    std::snprintf(text, sizeof text, "%s\n%s\n%s", dts_message_text(), title.c_str(),
                  outcome.c_str());
  }
  return text;
}

namespace {

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'".
std::string quoted_list(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "'" + names[i] + "'";
  }
  return text;
}

}  // namespace

// The rows that an import or a link committed before it failed stay: the message says which, and
// of a commit that the lost connection left unanswered, that nothing tells whether it held.
std::string DTSmanager::FailureOutcome(const std::string& file, const char* verb) const {
  // An export also picks the import's record here, but the test that follows returns before the
  // record matters.
  const DtsCommitted& committed =
      run.operation == Operation::kLink ? link_.committed() : import_.committed();
  if ((run.operation != Operation::kImport && run.operation != Operation::kLink) ||
      phase_ != Phase::kProcessingData || !committed.any()) {
    return "\"" + file + "\" has not been " + verb + ".";
  }
  // The lines of a link's intermediate file name that file.
  const std::string of_file =
      committed.lines_file.empty() ? "" : " of \"" + committed.lines_file + "\"";
  // Worded to fit inside two sentences below, "unless the commit of the ..." and "Whether the
  // ...", and used only where an unanswered commit exists.
  const std::string unanswered = fmt::sprintf("the %u rows of %s%s", committed.unanswered_rows,
                                              dts_lines_text(committed.unanswered), of_file);
  // Empty when no relationship was established; each sentence that uses it is reached only with at
  // least one name.
  const std::string established = quoted_list(committed.established);
  const char* relationships = committed.established.size() == 1 ? "relationship" : "relationships";
  const char* were = committed.established.size() == 1 ? "was" : "were";
  // Tested before the counts, because with a build left halfway the client cannot tell how much
  // was kept, so the text can only say "may have been".
  if (!committed.built_in_part.empty()) {
    std::string text = fmt::sprintf(
        "\"%s\" may have been loaded in part: the server commits the links of the relationship "
        "'%s' in batches as it builds them, and those it committed before the failure stay.",
        file, committed.built_in_part);
    if (!committed.established.empty()) {
      text +=
          fmt::sprintf(" The %s %s %s established before it.", relationships, established, were);
    }
    return text;
  }
  // any() held and no build was cut short, so with no rows and no relationships an unanswered
  // commit is all that remains. Nothing is known to have stayed, hence "has not been loaded,
  // unless".
  if (committed.rows == 0 && committed.established.empty()) {
    return fmt::sprintf(
        "\"%s\" has not been loaded, unless the commit of %s took effect: the "
        "connection was lost before it answered.",
        file, unanswered);
  }
  std::string text;
  if (committed.rows != 0) {
    text = fmt::sprintf(
        "\"%s\" has been loaded in part: %u rows, up to line %d%s, were committed before the "
        "failure.",
        file, committed.rows, committed.last_line, of_file);
    if (!committed.established.empty()) {
      text +=
          fmt::sprintf(" The %s %s %s established before it.", relationships, established, were);
    }
  } else {
    // No rows here means that at least one relationship was established, since the case with
    // neither has already returned.
    text = fmt::sprintf(
        "\"%s\" has been loaded in part: the %s %s %s established before the "
        "failure.",
        file, relationships, established, were);
  }
  // A first line of 0 marks that no commit was left unanswered. These rows are not part of
  // committed.rows, so they get a sentence of their own.
  if (committed.unanswered.first != 0) {
    text += fmt::sprintf(
        " Whether %s were committed too is not known: the connection was lost "
        "before their commit answered.",
        unanswered);
  }
  return text;
}

void DTSmanager::Cleanup() {
  // Needed after a failed run, where the scan may have stopped midway and the transaction may
  // still be open. After a successful run the driver has already cleared its context, and
  // Disconnect does nothing. Its status is dropped here; if the context could not be released, the
  // driver's destructor tries once more.
  dts_close_scanner_files();
  switch (run.operation) {
    case Operation::kImport:
      import_.Disconnect();
      break;
    case Operation::kExport:
      export_.Disconnect();
      break;
    case Operation::kLink:
      link_.Disconnect();
      break;
    case Operation::kNone:
      break;
  }
}

}  // namespace rv::dts
