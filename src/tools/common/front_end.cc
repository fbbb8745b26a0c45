#include "tools/common/front_end.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/file.h"
#include "rpc/calls/base.h"
#include "rpc/calls/operator.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/msglog.h"
#include "runtime/password.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"
#include "tools/common/server_path.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

constexpr int kTellsConnections = 3;  // the verbosity from which they are told
constexpr uint32_t kToolConnectFlags = 0x400;
constexpr uint32_t kExtraConnectFlag = 0x8000;

void print_status_line(std::string_view message) {
  std::fflush(stdout);
  msglog(stderr).put(message);
}

bool takes_database(const ToolProgram& program) {
  return program.global_options == GlobalOptions::kDatabase ||
         program.global_options == GlobalOptions::kDatabaseAndWait;
}

void print_usage(const ToolProgram& program, const tool_options& options) {
  const bool waits = program.global_options == GlobalOptions::kDatabaseAndWait;
  tool_print_banner(program.title);
  if (!takes_database(program)) {
    tool_print("\nUsage:\n  %s %s <command> [-h] ...\n", options.program,
               program.global_options == GlobalOptions::kNone ? "[-vqVh]" : "[-v [<n>]] [-qVh]");
  } else {
    tool_print(
        "\nUsage:\n  %s -d <dbname> [-p <pswd>] [-v [<n>]] [-%sqVh] <command> [-h] ...\n"
        "    -d, --database=... Database %s\n"
        "                       alternative syntax for IPv6 %s or by\n"
        "                       enclosing the IP address in square brackets\n"
        "    -p, --passwd=...   Use password (not safe)\n",
        options.program, waits ? "sa" : "", kQualifiedNameSyntax, kAlternativeHostSyntax);
  }
  if (waits) {
    tool_print(
        "    -s, --wait         Synchronous mode, wait for action to be completed.\n"
        "    -a, --nowait       Asynchronous mode, %s\n",
        program.no_wait_help);
  }
  tool_print(
      "    -v, --verbose[=n]  Be verbose (multiple -v options will increase verbosity)\n"
      "    -q, --quiet        Decrease verbosity\n"
      "    -V, --version      Print version and exit\n"
      "    -h, --help         Display this help and exit\n"
      "\n  Possible commands: (use '%s <command> -h' for additional command\n"
      "                      specific help)%s",
      options.program, program.command_list);
}

std::vector<OptionSpec> global_options(const ToolProgram& program) {
  std::vector<OptionSpec> specs = {
      {'v', "verbose", kOptional}, {'q', "quiet"}, {'V', "version"}, {'h', "help"}};
  if (takes_database(program)) {
    specs.insert(specs.end(), {{'p', "passwd", kRequired}, {'d', "database", kRequired}});
  }
  if (program.global_options == GlobalOptions::kDatabaseAndWait) {
    specs.insert(specs.end(), {{'s', "wait"}, {'a', "nowait"}});
  }
  return specs;
}

// "-v", "-v3" or "-vvv"
int verbosity_step(const char* argument) {
  if (!argument) return 1;
  const std::string_view text = argument;
  if (text.find_first_not_of('v') == std::string_view::npos)
    return 1 + static_cast<int>(text.size());
  return tool_parse_number(argument);
}

int run_command(const ToolProgram& program, tool_options& options, std::span<char*> words) {
  const auto command = std::ranges::find(program.commands, words[0], &ToolCommand::name);
  if (command == program.commands.end()) tool_fail("Error: Invalid action '%s'\n", words[0]);
  command->run(CommandLine(options, words));
  return EXIT_SUCCESS;
}

int dispatch(std::span<char*> words, const ToolProgram& program) {
  tool_options options;
  options.program = words[0];
  const bool is_diagnostic = program.global_options == GlobalOptions::kDiagnostic;
  OptionReader reader(words, global_options(program));
  while (const auto option = reader.next()) {
    switch (option->letter) {
      case Option::kOperand:
        return run_command(program, options, reader.from_operand());
      case 's':
      case 'a':
        options.wait_mode = option->letter == 's' ? WaitMode::kWait : WaitMode::kNoWait;
        break;
      case 'v':
        options.verbosity += verbosity_step(option->argument);
        break;
      case 'q':
        --options.verbosity;
        break;
      case 'p':
        options.password_given = true;
        options.password = tool_cut_password(option->argument, options.verbosity);
        break;
      case 'd':
        tool_check_db_name(options, option->argument);
        break;
      case 'V':
        (is_diagnostic ? tool_print_banner : tool_print_version)(program.title);
        return EXIT_SUCCESS;
      default:
        print_usage(program, options);
        return option->letter == 'h' && !is_diagnostic ? EXIT_SUCCESS : EXIT_FAILURE;
    }
  }
  print_usage(program, options);
  return is_diagnostic ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace

void tool_write(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

void tool_write_error(std::string_view text) {
  std::fflush(stdout);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void tool_require(sts_status status) {
  if (failed(status)) sts_raise(status);
}

void tool_print_status(sts_status status) { print_status_line(sts_msg(status)); }
void tool_print_error(const sts_error& error) { print_status_line(error.what()); }

int tool_run(const std::function<int()>& body) {
  int exit_status = EXIT_FAILURE;
  try {
    exit_status = body();
  } catch (const ToolExit& exit) {
    exit_status = exit.status;
  } catch (const sts_error& error) {
    print_status_line(error.what());
  }
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_status;
  tool_write_error("Error: Cannot write to standard output\n");
  return exit_status == EXIT_SUCCESS ? EXIT_FAILURE : exit_status;
}

void tool_print_banner(std::string_view title) { tool_write(rvs_get_banner_message(title)); }

void tool_print_version(std::string_view title) {
  tool_print_banner(title);
  tool_print("%s\n", SysInfoAll());
}

void tool_print_elapsed(std::string_view label, rvs_timestamp start, rvs_timestamp end) {
  rvs_fprint_elapsed_time(stdout, label, rvs_time_split(start), rvs_time_split(end));
}

void tool_check_db_name(DatabaseAddress& address, const char* text) {
  if (!text) tool_fail("Error: Unspecified database\n");
  const sts_status scanned = scan_db_qualified_name(text, address);
  if (scanned == sts::ss::IVINTNUM) {
    tool_fail("Error: Invalid port number in database qualified name (%s)\n", text);
  }
  if (failed(scanned)) tool_fail("Error: Invalid database qualified name (%s)\n", text);
  if (address.user && address.user->size() > kMaxUserNameLength) {
    tool_fail("Error: Username too long, limited to %d characters (%s)\n", kMaxUserNameLength,
              *address.user);
  }
  const sts_status checked = check_database_name(address.database);
  if (checked == sts::cfg::DBNAMETOOLONG) {
    tool_fail("Error: Database name should not exceed %d characters\n", kMaxDatabaseNameLength);
  }
  if (failed(checked) || address.database.find_first_of("\"'") != std::string::npos ||
      address.database.find("..") != std::string::npos) {
    tool_fail("Error: Database name must be only letters and digits\n");
  }
}

bool tool_names_this_host(const tool_options& options) { return names_this_host(options.host); }

std::string tool_server_path(const tool_options& options, std::string_view text) {
  std::string path;
  if (failed(server_path(options.host, text, path))) {
    tool_fail("Error: %s\n", relative_path_refusal(options.host, text));
  }
  if (path.size() > PathField::kMaxLength) {
    tool_fail("Error: File location should not exceed %d characters\n", PathField::kMaxLength);
  }
  return path;
}

void tool_require_database(const tool_options& options) {
  if (options.database.empty()) tool_fail("Error: Missing database name\n");
}

std::string tool_cut_password(std::string_view text, int verbosity) {
  if (text.size() > kMaxPasswordLength && verbosity >= 0) {
    tool_write_error(
        sts_format("Warning: Password too long, truncated to %d characters\n", kMaxPasswordLength));
  }
  return std::string(text.substr(0, kMaxPasswordLength));
}

std::optional<NumberWithUnit> tool_parse_number_with_unit(std::string_view text) {
  NumberWithUnit parsed;
  if (aocstrtoint64(text, parsed.number, 0) == ParseResult::kOk) return parsed;
  if (text.empty()) return std::nullopt;
  parsed.unit = text.back();
  text.remove_suffix(1);
  if (aocstrtoint64(text, parsed.number, 0) != ParseResult::kOk) return std::nullopt;
  return parsed;
}

int32_t tool_parse_number(const char* text) {
  int64_t number;
  if (aocatoint64(text, number) != ParseResult::kOk || !std::in_range<int32_t>(number)) {
    tool_fail("Error: Invalid number '%s'\n", text);
  }
  return static_cast<int32_t>(number);
}

uint32_t tool_parse_id(const char* text) {
  uint64_t id;
  if (aocstrtouint64(text, id, 0) != ParseResult::kOk || !std::in_range<uint32_t>(id)) {
    tool_fail("Error: Invalid number '%s'\n", text);
  }
  return static_cast<uint32_t>(id);
}

uint32_t tool_parse_size(std::string_view text) {
  constexpr std::string_view kUnits = "KMG";
  const auto size = tool_parse_number_with_unit(text);
  if (!size || !std::in_range<uint32_t>(size->number)) return 0;
  const size_t power = size->unit ? kUnits.find(ascii_upper(size->unit)) : 0;
  if (power == std::string_view::npos) return 0;
  const int64_t kilobytes = size->number << (10 * power);
  return std::in_range<uint32_t>(kilobytes) ? static_cast<uint32_t>(kilobytes) : 0;
}

const char* tool_datafile_state_name(bool collecting, uint32_t state) {
  static constexpr const char* kNames[] = {
      "initializing", "loading", "online",    "backup",  "backup",
      "emptying",     "empty",   "extending", "stable",  "stable replication",
      "need restart", "backup",  "restore",   "restore", "changing"};
  return collecting ? "collecting" : kNames[std::min<size_t>(state, std::size(kNames) - 1)];
}

void tool_prepare_login(tool_options& options) {
  if (options.password_given && !options.user) options.user = process_username();
  if (options.user && !options.password) {
    options.password = rvs_getuserpwd(*options.user, PasswordPrompt::kOfUser);
  }
  if (options.port != 0) {
    const std::string variable = "RAVONEL_PORTMON_ADDR";
    const std::string address = sts_format("%s-%d", "tcp", options.port);
    if (options.verbosity > kTellsConnections) tool_print("Set %s to %s\n", variable, address);
    tool_require(rvs_setenv(variable, address));
  }
}

sts_status tool_try_connect(const tool_options& options, const ToolEndpoint& endpoint,
                            ConnectionPtr& connection,
                            std::function<void(rvs_connection*)> opening) {
  return rvs_connect({.host = options.host.value_or(""),
                      .database = options.database,
                      .user = options.user.value_or(""),
                      .password = options.password.value_or(""),
                      .surface = endpoint.surface,
                      .message_size = endpoint.message_size,
                      .mode = endpoint.mode,
                      .flags = kToolConnectFlags | (endpoint.extra_flag ? kExtraConnectFlag : 0),
                      .portmon_port = options.port,
                      .opening = std::move(opening)},
                     connection);
}

ToolConnection::ToolConnection(tool_options& options, const ToolEndpoint& endpoint)
    : verbose_(options.verbosity >= kTellsConnections) {
  tool_require_database(options);
  tool_prepare_login(options);
  if (verbose_) {
    tool_print("Connecting to database %s on host %s", options.database,
               options.host.value_or("localhost"));
    if (options.port != 0) tool_print(" through port %d", options.port);
    if (options.user) tool_print(" as %s", *options.user);
    tool_write(" ... ");
  }
  const sts_status status = tool_try_connect(options, endpoint, connection_);
  if (verbose_) tool_write(succeeded(status) ? "done\n" : "failed\n");
  if (failed(status) && options.verbosity < 0) throw ToolExit{EXIT_FAILURE};
  tool_require(status);
}

ToolConnection::~ToolConnection() {
  if (!connection_) return;
  if (verbose_) tool_write("Diconnecting ... ");
  connection_.reset();
  if (verbose_) tool_write("done\n");
}

void tool_print_list_title(const tool_options& options, rvs_connection* server,
                           std::string_view what) {
  if (options.verbosity < 0) return;
  ltime now = 0;
  if (const sts_status status = rvs_time_ctx(server, &now); failed(status))
    print_status_line(sts_msg(status));
  tool_print("List of %s for database %s at time %u\n", what, options.database, now);
}

bool GivenOptions::has(int letter) const {
  return std::ranges::count(all, letter, &Option::letter) > 0;
}

const char* GivenOptions::argument(int letter, const char* otherwise) const {
  for (const Option& option : all) {
    if (option.letter == letter) otherwise = option.argument;
  }
  return otherwise;
}

int GivenOptions::last_of(std::string_view letters) const {
  int chosen = letters[0];
  for (const Option& option : all) {
    if (std::ranges::count(letters, option.letter) > 0) chosen = option.letter;
  }
  return chosen;
}

GivenOptions CommandLine::parse(std::vector<OptionSpec> specs, std::string_view usage) const {
  specs.push_back({'h', "help"});
  GivenOptions given;
  OptionReader reader(words_, std::move(specs));
  while (const auto option = reader.next()) {
    if (option->letter == Option::kOperand) tool_write_error("Error: too many arguments\n");
    if (option->letter == Option::kOperand || option->letter == Option::kInvalid ||
        option->letter == 'h') {
      tool_print(usage, options.program, name());
      throw ToolExit{option->letter == 'h' ? EXIT_SUCCESS : EXIT_FAILURE};
    }
    given.all.push_back(*option);
  }
  return given;
}

int tool_main(int argc, char** argv, const ToolProgram& program) {
  return tool_run([&] { return dispatch({argv, static_cast<size_t>(argc)}, program); });
}

}  // namespace rv
