// rvs <database> [<action>] [-sa <user>]: the server of one database.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "platform/daemon.h"
#include "platform/file.h"
#include "runtime/config.h"
#include "runtime/names.h"
#include "runtime/sysinfo.h"
#include "server/services/environment/lifecycle.h"
#include "server/services/environment/server.h"

namespace rv {
namespace {

// Returns nullopt so that parse_arguments can report and give up in one statement.
std::nullopt_t refuse(const std::string& reason) {
  std::fprintf(stderr, "%s\nUsage: rvs <database> [<action>] [-sa <user>]\nActions: %s\n",
               reason.c_str(), rvs_action_words().c_str());
  return std::nullopt;
}

std::optional<ServerArguments> parse_arguments(std::span<char*> words) {
  if (words.empty()) return refuse("No database given");
  // The defaults stand unless later words replace them: `rvs sales -sa kim` keeps the action start
  // and changes the administrator alone.
  ServerArguments arguments{words[0], rvs_find_action("start"), process_username()};
  if (const sts_status status = check_database_name(arguments.database); failed(status)) {
    return refuse(sts_msg(status, arguments.database));
  }
  words = words.subspan(1);
  if (!words.empty() && words[0][0] != '-') {
    arguments.action = rvs_find_action(words[0]);
    if (!arguments.action) return refuse(sts_format("Unknown action %s", words[0]));
    words = words.subspan(1);
  }
  // The option needs exactly two remaining words. With `-sa` alone, or with a word after the name,
  // the message names `-sa` as unexpected.
  if (words.size() == 2 && std::string_view(words[0]) == "-sa") {
    arguments.administrator = words[1];
  } else if (!words.empty()) {
    return refuse(sts_format("Unexpected argument %s", words[0]));
  }
  // Checked last so that the default, the name of the process's user, has to meet the same limits.
  if (arguments.administrator.empty() || arguments.administrator.size() > kMaxUserNameLength) {
    return refuse(sts_msg(sts::rvs::INVUSERNAMELEN));
  }
  return arguments;
}

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  std::optional<ServerArguments> arguments = parse_arguments({argv + 1, argv + argc});
  if (!arguments || !cfg_define_env_config()) return EXIT_FAILURE;
  // Its log, datafiles and registration go by that name, whatever the case that it was asked in.
  arguments->database = cfg_stored_database_name(arguments->database);

  raise_process_limits();
  keep_new_files_private();
  rvx_main_thread_init();
  // Declared before the signal thread, whose callback refers to it, and so destroyed after it.
  ShutdownRequest shutdown;
  const StopSignalThread signals([&](StopSignal signal) {
    // An interrupt ends the process here without a shutdown; another stop signal makes a forced
    // shutdown request, which rvs_run is given to act on.
    if (signal == StopSignal::kInterrupt) exit_at_once(EXIT_FAILURE);
    shutdown.make(ShutdownMode::kForce, false);
  });
  return rvs_run(*arguments, shutdown);
}
