// What the administration tools share: their global options, the dispatch of a command word, and
// connecting to a server.
//
// A command that cannot go on raises a status or a ToolExit; tool_run turns either into the exit
// status, so nothing here ends the process.

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/options.h"
#include "rpc/connection.h"
#include "runtime/names.h"
#include "runtime/status.h"
#include "runtime/time.h"

namespace rv {

enum class WaitMode { kNoWait = -1, kUnspecified = 0, kWait = 1 };

struct tool_options : DatabaseAddress {
  std::string program;
  bool password_given = false;
  std::optional<std::string> password;
  int verbosity = 0;
  WaitMode wait_mode = WaitMode::kUnspecified;

  bool waits() const { return wait_mode == WaitMode::kWait; }
};

// Ends a command that has said all there is to say.
struct ToolExit {
  int status;
};

// Prints on standard output, or on standard error.
void tool_write(std::string_view text);
void tool_write_error(std::string_view text);

template <class... Args>
void tool_print(std::string_view format, const Args&... args) {
  tool_write(sts_format(format, args...));
}

// Prints on standard error and ends the command with status 1.
template <class... Args>
[[noreturn]] void tool_fail(std::string_view format, const Args&... args) {
  tool_write_error(sts_format(format, args...));
  throw ToolExit{1};
}

// Raises a failure.
void tool_require(sts_status status);

// Prints the status's line on standard error, as a raised one is printed.
void tool_print_status(sts_status status);
void tool_print_error(const sts_error& error);

// Runs `body` and gives its exit status. A raised status is printed on standard error and gives 1,
// as does standard output that could not be written.
int tool_run(const std::function<int()>& body);

void tool_print_banner(std::string_view title);
void tool_print_version(std::string_view title);

// The "[TIME]" line for a step that began at `start` and ended at `end`.
void tool_print_elapsed(std::string_view label, rvs_timestamp start, rvs_timestamp end);

// Takes a qualified database name; says what is wrong with a bad one and fails.
void tool_check_db_name(DatabaseAddress& address, const char* text);
// Fails unless the options name a database.
void tool_require_database(const tool_options& options);

// Whether the options name no host, or one whose addresses are all this machine's.
bool tool_names_this_host(const tool_options& options);

// A file path for the server to open. A relative path is made whole for a server on this host,
// whose working directory is not the caller's, and refused for one on another host. Raw
// partitions and paths that begin with an environment variable are the server's to read.
std::string tool_server_path(const tool_options& options, std::string_view text);

// At most 31 characters; warns of a longer one unless the tool is to be quiet.
std::string tool_cut_password(std::string_view text, int verbosity);

// The number that a text begins with, in any base by its prefix, and the character behind it.
struct NumberWithUnit {
  int64_t number = 0;
  char unit = 0;  // 0 when the text ends with the number
};
// Nothing when the text is anything more or less than that.
std::optional<NumberWithUnit> tool_parse_number_with_unit(std::string_view text);

// A decimal option value; fails on anything else.
int32_t tool_parse_number(const char* text);

// An unsigned 32-bit option value in any base, by its prefix; fails on anything else.
uint32_t tool_parse_id(const char* text);

// "<n>[K|M|G]" in KB; 0 for anything else, and for a size that does not fit.
uint32_t tool_parse_size(std::string_view text);

const char* tool_datafile_state_name(bool collecting, uint32_t state);

inline constexpr uint32_t kMonitorMessageSize = 0x20000;

struct ToolEndpoint {
  const char* surface = kOperatorSurface;
  uint32_t message_size = kRpcDefaultMessageSize;
  uint32_t mode = kMaxConnectPriority;
  bool extra_flag = false;
};

inline constexpr ToolEndpoint kMonitorEndpoint = {kMonitorSurface, kMonitorMessageSize};

// Completes the login of the options: with a password but no user, the user is the process's; with
// a user but no password, that is asked for. A port becomes the process's port monitor address.
void tool_prepare_login(tool_options& options);

// Connects without a word, with the login as it stands.
// `opening` as in ConnectRequest.
sts_status tool_try_connect(const tool_options& options, const ToolEndpoint& endpoint,
                            ConnectionPtr& connection,
                            std::function<void(rvs_connection*)> opening = {});

// A connection that tells of its making and its end when the tool is verbose enough.
class ToolConnection {
 public:
  // Fails when it cannot connect.
  explicit ToolConnection(tool_options& options, const ToolEndpoint& endpoint = {});
  ~ToolConnection();

  operator rvs_connection*() const { return connection_.get(); }

  // For a connection that the server has closed.
  void abandon() { connection_.reset(); }

 private:
  ConnectionPtr connection_;
  bool verbose_;
};

// "List of <what> for database ... at time ...", unless the tool is to be quiet.
void tool_print_list_title(const tool_options& options, rvs_connection* server,
                           std::string_view what);

// The options that a command was given, in their order.
struct GivenOptions {
  std::vector<Option> all;

  bool has(int letter) const;
  // Of the option's last occurrence.
  const char* argument(int letter, const char* otherwise = nullptr) const;
  // The last of `letters` that was given, else the first of them.
  int last_of(std::string_view letters) const;
};

// A command's words, the first being its name.
class CommandLine {
 public:
  CommandLine(tool_options& options, std::span<char*> words) : options(options), words_(words) {}

  std::string_view name() const { return words_[0]; }

  // Reads the command's options; -h is added. `usage` takes the program's name and the command's.
  // It is printed, and the command ended, for -h, an unknown option and a word that is no option.
  GivenOptions parse(std::vector<OptionSpec> specs, std::string_view usage) const;

  // Tells what was done, when the tool is verbose. `format` first takes the database's name.
  template <class... Args>
  void confirm(std::string_view format, const Args&... args) const {
    if (options.verbosity > 0) tool_print(format, options.database, args...);
  }

  tool_options& options;

 private:
  std::span<char*> words_;
};

struct ToolCommand {
  std::string_view name;
  void (*run)(const CommandLine& command);
};

// The global options that a tool has besides -v, -q, -V and -h.
enum class GlobalOptions {
  kNone,
  kDatabase,
  kDatabaseAndWait,
  kDiagnostic,  // none; -V is only the banner, and the usage always comes with status 1
};

struct ToolProgram {
  std::string_view title;
  GlobalOptions global_options;
  std::span<const ToolCommand> commands;
  std::string_view command_list;  // the end of the usage
  std::string_view no_wait_help = "don't wait.";
};

// The main function of a tool that takes global options and a command.
int tool_main(int argc, char** argv, const ToolProgram& program);

inline constexpr std::string_view kQualifiedNameSyntax = "[<user>:]<dbname>[@<host>[:<port>]]";
inline constexpr std::string_view kAlternativeHostSyntax = "<host>[/<port>]";

}  // namespace rv
