// rv_sql: runs the SQL statements of its standard input.

#include <algorithm>
#include <cstdlib>

#include "platform/interrupt.h"
#include "tools/rv_sql/shell.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

constexpr std::string_view kTitle = "Interactive Query Tool";

// exit_with_usage fills the three %s in this order: the program, the syntax of a database name,
// and the alternative syntax for a host.
constexpr std::string_view kUsage = R"(
Usage:
  %s -d <dbname> [-p <pswd>] [-s <n>] [-b <m>] [-tQmqVh]
    -d, --database=...  Database %s
                        alternative syntax for IPv6 %s or by
                        enclosing the IP address in square brackets
    -p, --passwd=...    Use password (not safe)
    -n, --namespace=... Restrict access to the schema in this namespace
    -s, --size=...      Display size for string types (default 24 characters)
    -t, --time          Measure query execution elasped time
    -P, --parse         Parse the statement, but does not execute it
    -Q, --noresult      Read the result, but does not print it out
    -m, --shmem         Connect via shared memory if available
    -b, --buffer=...    Increase buffer message size to 128 or 256 Kbytes
                        (default 64 Kbytes)
    -q, --quiet         No output is printed including 'sql>' prompt
    -V, --version       Print version and exit
    -h, --help          Display this help and exit
)";

// Leaves by throwing, so destructors run on the way out to tool_run in main.
[[noreturn]] void exit_with_usage(const char* program, int exit_status) {
  tool_print_banner(kTitle);
  tool_print(kUsage, program, kQualifiedNameSyntax, kAlternativeHostSyntax);
  throw ToolExit{exit_status};
}

// False for an option that the tool does not have.
bool apply(const Option& option, ShellSettings& settings) {
  // Options without a case end in the default branch. For 'h' that gives false, which makes the
  // caller print the usage; an operand gives true and is passed over without being stored.
  switch (option.letter) {
    case 'd':
      tool_check_db_name(settings.login, option.argument);
      return true;
    case 'p':
      settings.login.password = tool_cut_password(option.argument, -1);
      return true;
    case 'n':
      settings.schema_namespace = option.argument;
      return true;
    case 's': {
      // Text that is no number becomes 0 and so gets the default, as do 0 and negative sizes.
      // "abc" and "-5" give 24, "100" gives 100, and "9000" is cut to 4096.
      const int size = std::atoi(option.argument);
      settings.display_size = size < 1 ? ShellSettings::kDefaultDisplaySize
                                       : std::min(size, ShellSettings::kMaxDisplaySize);
      return true;
    }
    case 'b':
      settings.buffer_kb = std::atoi(option.argument);
      // atoi gives 0 for text that does not begin with a number, so this one test refuses both
      // "abc" and "0".
      if (settings.buffer_kb == 0) tool_fail("Error: Invalid buffer size:'%s'\n", option.argument);
      return true;
    case 't':
      // The assignment sets the flag and is itself the true that marks the option as known. The
      // flags below do the same.
      return settings.timing = true;
    case 'P':
      return settings.parse_only = true;
    case 'Q':
      return settings.no_result = true;
    case 'm':
      return settings.memory_transport = true;
    case 'q':
      return settings.quiet = true;
    case 'V':
      tool_print_version(kTitle);
      throw ToolExit{EXIT_SUCCESS};
    default:
      return option.letter == Option::kOperand;
  }
}

ShellSettings parse_command_line(std::span<char*> words) {
  ShellSettings settings;
  OptionReader reader(words, {{'d', "database", kRequired},
                              {'p', "passwd", kRequired},
                              {'n', "namespace", kRequired},
                              {'s', "size", kRequired},
                              {'b', "buffer", kRequired},
                              {'t', "time"},
                              {'P', "parse"},
                              {'Q', "noresult"},
                              {'m', "shmem"},
                              {'q', "quiet"},
                              {'V', "version"},
                              {'h', "help"}});
  // The usage is shown as soon as -h is reached, with a successful exit even if no database was
  // named, because that check waits until the loop is done.
  while (const auto option = reader.next()) {
    if (!apply(*option, settings)) {
      exit_with_usage(words[0], option->letter == 'h' ? EXIT_SUCCESS : EXIT_FAILURE);
    }
  }
  if (settings.login.database.empty()) exit_with_usage(words[0], EXIT_FAILURE);
  settings.login.password_given = settings.login.password.has_value();
  return settings;
}

// For calls whose failure ends the tool. The message comes from the context; sql_main passes null
// while allocating it, when there is none yet.
void require(RvContext context, sts_status status) {
  if (failed(status)) tool_fail("RAVONEL Error: %s\n", RvCtxError(context));
}

// Sets the connection options before the first attempt, since they decide how the connection is
// made.
void connect(Shell& shell) {
  const ShellSettings& settings = shell.settings;
  // `value` is generic because some options take a number and the schema namespace takes a string.
  const auto set_option = [&](RvConnectionOption option, auto value) {
    require(shell.context, RvCtxSetConnectionOption(shell.context, option, value));
  };
  set_option(RV_TOOL_FLAG, 0);
  if (settings.memory_transport) set_option(RV_MEMORY_TRANSPORT, 1);
  // The buffer size is sent only when it differs from the default, and then for both transports:
  // -b 128 sets the network and the shared memory buffer to 128.
  if (settings.buffer_kb != ShellSettings::kDefaultBufferKb) {
    set_option(RV_NETWORKTRANS_BUFSZ, settings.buffer_kb);
    set_option(RV_MEMORYTRANS_BUFSZ, settings.buffer_kb);
  }
  if (settings.schema_namespace) set_option(RV_SCHEMA_NAMESPACE, settings.schema_namespace);

  // A copy, because the settings are const and tool_prepare_login may change the login.
  tool_options login = settings.login;
  tool_prepare_login(login);
  const auto attempt = [&] {
    // A host, user or password that was not given is passed as null, which differs from an empty
    // string.
    const auto text = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
    return RvCtxConnectDatabase(shell.context, text(login.host), login.database.c_str(),
                                text(login.user), text(login.password));
  };
  sts_status status = attempt();
  // Only a denied operation is tried again, and only once. Any other failure, or a second denial,
  // goes to `require` and ends the tool.
  if (status == sts::OPDENIED) {
    // The user may be one who can only read.
    set_option(RV_DATA_ACCESS_MODE, int{DATA_READONLY});
    status = attempt();
  }
  require(shell.context, status);
}

// The order matters: the statement is freed first, then whatever transaction is still open is
// ended, and only then is the connection closed.
void disconnect(const Shell& shell) {
  require(shell.context, RvCtxSQLFreeStmt(shell.context, shell.statement));
  RvConnectionState state = RV_STATE_CONNECTED;
  RvCtxGetConnectionState(shell.context, &state);
  // A state other than connected means that something is still open. Aborting is tried first; if
  // that is refused, it is ended as a version access, which is what a read-only connection would
  // hold.
  if (state != RV_STATE_CONNECTED && failed(RvCtxAbortTransaction(shell.context))) {
    RvCtxEndVersionAccess(shell.context);
  }
  require(shell.context, RvCtxDisconnectDatabase(shell.context));
}

void run_statement(const Shell& shell, const TypedStatement& statement) {
  const ShellSettings& settings = shell.settings;
  const rvs_timestamp start = rvs_time_get();
  const sts_status status = (settings.parse_only ? RvCtxSQLParse : RvCtxSQLExecDirect)(
      shell.context, shell.statement, statement.text.c_str());
  // Taken before anything is reported, so "Execution done" leaves out the reporting, while
  // "Projection done" below includes it.
  const rvs_timestamp executed = rvs_time_get();
  if (failed(status)) return report_error(shell, statement, status);
  // Quiet mode stops here, so it shows neither results nor timings, even with -t. Failures have
  // already been reported above.
  if (settings.quiet) return;

  (settings.parse_only ? report_parsed : report_result)(shell, statement.text);
  if (settings.timing) {
    tool_print_elapsed("Start execution:", start, start);
    tool_print_elapsed("Execution done:", start, executed);
    tool_print_elapsed("Projection done:", start, rvs_time_get());
  }
}

int sql_main(std::span<char*> words) {
  const ShellSettings settings = parse_command_line(words);
  const rvs_timestamp start = rvs_time_get();
  // Shell keeps a reference to `settings`, which therefore has to outlive it.
  Shell shell = {settings};
  require(nullptr, RvCtxAllocateContext(&shell.context));
  // Frees the context on every way out, including an exception from connect or from a later
  // `require`.
  const std::unique_ptr<RvContextRecord, decltype(&RvCtxFreeContext)> owner(shell.context,
                                                                            RvCtxFreeContext);
  connect(shell);
  if (settings.timing) {
    tool_print_elapsed("Start connection:", start, start);
    tool_print_elapsed("Connection done:", start, rvs_time_get());
  }
  require(shell.context, RvCtxSQLAllocStmt(shell.context, &shell.statement));
  if (settings.parse_only) tool_write("Parsing only mode\n");

  catch_interrupts();
  // A statement that fails does not change the exit status; one that the input cuts off does.
  bool is_cut_off = false;
  // All the completed statements of a round run before an unfinished one is reported. `is_cut_off`
  // is overwritten each round, so the last round decides the exit status.
  for (bool is_last = false; !is_last;) {
    ShellInput input = read_statements(!settings.quiet);
    for (const TypedStatement& statement : input.statements) run_statement(shell, statement);
    if (input.unfinished) report_unfinished(*input.unfinished);
    is_cut_off = input.unfinished.has_value();
    is_last = input.is_last;
  }
  disconnect(shell);
  return is_cut_off ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  return rv::tool_run([&] { return rv::sql_main({argv, static_cast<size_t>(argc)}); });
}
