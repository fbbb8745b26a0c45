// rv_portmon [-console | -install | -remove]

#include <cstdio>
#include <cstdlib>

#include "platform/service_shell.h"
#include "portmon/port_monitor.h"
#include "runtime/config.h"
#include "runtime/files.h"

namespace rv {
namespace {

// Reports failure by throwing, so it has to be called inside the try block of monitor_ports.
void open_log(msglog& log) {
  const std::string path = pm_file_path(cfg_log_directory(), kPortmonName, kPortmonLogExtension);
  rvs_create_directory(cfg_log_directory());
  if (const sts_status status = log.open(path); failed(status)) sts_raise(status, path);
}

int monitor_ports(std::stop_token stop) {
  if (!cfg_define_env_config()) return EXIT_FAILURE;
  // Has to come before open_log, which may create the log file.
  keep_new_files_private();
  msglog log(stderr);
  // While this is false, an error goes to stderr alone; once open_log has returned, the handler
  // also writes it to the log.
  bool has_log_file = false;
  try {
    open_log(log);
    has_log_file = true;
    const std::optional<uint16_t> port = pm_configured_port();
    if (!port) sts_raise(sts::portmon::NOPMADDR);
    rvs_create_directory(cfg_config_directory());
    PortMonitor monitor(cfg_config_directory(), log);
    monitor.open(*port);
    // Returning from here counts as success, so a failure has to arrive as an sts_error to yield
    // EXIT_FAILURE.
    monitor.run(stop);
    return EXIT_SUCCESS;
  } catch (const sts_error& error) {
    if (has_log_file) msglog_putmsg(&log, error.what());
    std::fprintf(stderr, "%s\n", error.what());
    return EXIT_FAILURE;
  }
}

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  // The worker receives only a stop token, so its port and directories come from the
  // configuration.
  return rv::service_shell_main(
      argc, argv,
      {.name = "rv_portmon",
       .display_name = "Ravonel Port Monitor",
       .description = "Tells clients on which ports the database servers of this host listen",
       .worker = rv::monitor_ports});
}
