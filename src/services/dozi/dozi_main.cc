// rv_dozi [-console | -install | -remove]: starts database servers on request.

#include <algorithm>
#include <cstdlib>
#include <stop_token>
#include <thread>

#include "platform/child_process.h"
#include "platform/daemon.h"
#include "platform/service_shell.h"
#include "platform/system.h"
#include "rpc/server_state.h"
#include "rpc/transport/dozi_protocol.h"
#include "runtime/bytes.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/msglog.h"
#include "runtime/names.h"
#include "runtime/sysinfo.h"

namespace rv {
namespace {

constexpr int kOlderLogs = 5;

std::string server_program() {
  return rvs_getenv_registry("RVS_EXEC_NAME").value_or(program_directory() + "/rvs");
}

struct StartedProcess {
  uint32_t pid = 0;
  // What the caller is told when there is no process.
  sts_status reply = sts::dozi::FORKFAILED;
};

// Whoever starts a server can wipe its database, and becomes its administrator.
StartedProcess dozi_start_process(const dozi_request& request, std::optional<uint32_t> user_id,
                                  msglog& log) {
  const auto refuse = [&](const std::string& reason) {
    msglog_putstss(&log, {sts_msg(sts::dozi::FORKFAILED), reason});
    return StartedProcess();
  };
  if (!user_id || !is_own_user_or_root(*user_id)) {
    StartedProcess refused =
        refuse("User " + (user_id ? user_name_of(*user_id) : "?") + " may not start servers");
    refused.reply = sts::dozi::NOTALLOWED;
    return refused;
  }
  const std::string database(request.database.view());
  const std::string action(request.action.view());
  if (const sts_status status = check_database_name(database); failed(status)) {
    return refuse(sts_msg(status));
  }
  if (std::ranges::count(kServerActionWords, action) == 0) return refuse("Unknown action");
  if (request.user.view().size() > request.user.kMaxLength) return refuse("Malformed user name");

  uint32_t pid = 0;
  const std::string user = user_name_of(*user_id).substr(0, kMaxUserNameLength);
  if (const SystemError error =
          spawn_detached({server_program(), database, action, "-sa", user}, pid)) {
    return refuse(sts_msg(sts_from_system(error), server_program()));
  }
  return {.pid = pid, .reply = sts::OK};
}

// A line break in a field must not forge a log entry.
std::string printable(std::string_view field) {
  std::string text(field);
  std::ranges::replace_if(
      text, [](unsigned char c) { return c < ' '; }, '?');
  return text;
}

// Lasts as long as the server that it starts, whose end it collects.
void serve_request(Socket client, msglog& log) {
  dozi_request request;
  if (!client.receive(mutable_bytes_of(request), deadline_in(kDoziTimeout)) ||
      request.origin != dozi_request::kOrigin ||
      (request.command != DoziCommand::kStart &&
       request.command != DoziCommand::kStartAndReportEnd)) {
    return msglog_putsts(&log, sts::dozi::READFAILED);
  }
  const std::string database = printable(request.database.view());
  const std::string action = printable(request.action.view());
  msglog_putsts(&log, sts::dozi::FORKINIT, database, action);

  const auto [pid, reply] = dozi_start_process(request, client.peer_user_id(), log);
  if (!client.send(bytes_of(reply))) {
    msglog_putsts(&log, sts::dozi::WRITEFAILED);
  } else if (pid != 0) {
    msglog_putsts(&log, sts::dozi::FORKCOMPL, database, action);
  }
  if (pid == 0) return;

  if (request.command == DoziCommand::kStart) client = Socket();
  const int32_t exit_status = wait_for_child(pid);
  if (client) client.send(bytes_of(exit_status));
}

// The servers inherit the directories that this settles.
void prepare_directories() {
  if (rvs_getenv_registry("RAVONEL_HOME")) cfg_define_env_config();
  for (const std::string& directory : {cfg_log_directory(), cfg_config_directory()}) {
    if (directory.empty() || failed(rvs_create_directory(directory))) {
      sts_raise(sts::dozi::NORVLOG);
    }
  }
}

void open_log(msglog& log) {
  const std::string path =
      sts_format("%s/%s_%s.log", cfg_log_directory(), "DOZI", SysInfoNodeName());
  if (failed(ft_newversions(path, kOlderLogs)) || failed(log.open(path))) {
    sts_raise(sts::dozi::OPENLOGFAILED);
  }
  constexpr int kBits = 64;
  log.put(sts_format("RAVONEL DOZI x%d Version %d.%d.%d.%d (%d-bit Edition)", kBits,
                     kProductVersion.major, kProductVersion.minor, kProductVersion.patch,
                     kProductVersion.build, kBits));
}

void listen_for_requests(std::stop_token stop, msglog& log) {
  keep_new_files_private();
  prepare_directories();
  // A second service must take neither the socket nor the log of the first.
  LockFile running;
  if (running.acquire(dozi_socket_path() + ".lock", {})) sts_raise(sts::dozi::CREATPIPEFAILED);
  open_log(log);

  Listener listener;
  if (listener.open_path(dozi_socket_path())) sts_raise(sts::dozi::CREATPIPEFAILED);
  msglog_putsts(&log, sts::dozi::INITED);
  const std::stop_callback on_stop(stop, [&] { listener.stop(); });
  while (Socket client = listener.accept()) {
    try {
      std::thread(serve_request, std::move(client), std::ref(log)).detach();
    } catch (const std::system_error&) {
      msglog_putsts(&log, sts::dozi::CRTHREADFAILED);
    }
  }
  (void)remove_file(dozi_socket_path());
  msglog_putsts(&log, sts::dozi::STOPPED);
}

// Request threads still wait for their servers, which run on, so the process ends without them.
[[noreturn]] int run_service(std::stop_token stop) {
  msglog log(stderr);
  try {
    listen_for_requests(stop, log);
  } catch (const sts_error& error) {
    log.put(error.what());
    exit_at_once(EXIT_FAILURE);
  }
  exit_at_once(EXIT_SUCCESS);
}

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  return rv::service_shell_main(
      argc, argv,
      {.name = "RAVONEL_DOZI",
       .display_name = "RAVONEL Server Manager",
       .description = "Enables remote applications to connect to Ravonel servers",
       .worker = rv::run_service});
}
