/*
 * Finds the port monitors of this host and sends one of them a command over its control socket. A
 * monitor's files are found in the configuration directory by its name. A command first tests that
 * the monitor runs, then connects anew, sends a request with an optional payload, and reads a
 * fixed reply followed by as many bytes as the reply announces. The answer to a list command is
 * then split into a transport and database names.
 */
#include "tools/common/portmon_client.h"

#include "platform/daemon.h"
#include "platform/socket.h"
#include "runtime/bytes.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace rv {
namespace {

constexpr std::chrono::seconds kPatience(10);
constexpr int32_t kMaxPayload = 1 << 24;

std::string monitor_file(std::string_view monitor, std::string_view extension) {
  const std::string directory = cfg_config_directory();
  if (directory.empty()) sts_raise(sts::pmadm::NORVCONFIG);
  return pm_file_path(directory, monitor, extension);
}

bool refuses_this_account(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// The monitor's socket, connected. PMADM-F-PMNOACCESS when it refuses this account.
Socket connect_to(std::string_view monitor) {
  const std::string path = monitor_file(monitor, kPortmonSocketExtension);
  std::error_code error;
  Socket socket = Socket::connect_path(path, error);
  if (!socket && refuses_this_account(error)) sts_raise(sts::pmadm::PMNOACCESS, path);
  return socket;
}

}  // namespace

bool pmadm_monitor_running(std::string_view monitor) {
  if (LockFile::is_held(monitor_file(monitor, kPortmonPidExtension))) return true;
  // The lock file is private to the monitor's account; another account that may use the monitor
  // reaches its socket.
  return static_cast<bool>(connect_to(monitor));
}

std::vector<std::string> pmadm_local_monitors(std::vector<sts_error>* refusals) {
  const std::string table_of_any = monitor_file("", kPortmonTableExtension);
  const std::string_view suffix = ft_getfilename(table_of_any);
  std::vector<std::string> names;
  // A directory that does not exist leaves no names and so gives an empty list; other errors are
  // raised.
  if (const SystemError error = list_directory(cfg_config_directory(), names);
      error && !error.is_not_found()) {
    sts_raise(sts_from_system(error), cfg_config_directory());
  }
  std::vector<std::string> monitors;
  for (const std::string& name : names) {
    if (!name.ends_with(suffix)) continue;
    // A table file alone does not count: the monitor must also run.
    std::string monitor = name.substr(0, name.size() - suffix.size());
    try {
      if (pmadm_monitor_running(monitor)) monitors.push_back(std::move(monitor));
    } catch (const sts_error& error) {
      // Only a refusal can be collected. Another failure ends the scan, as does the first refusal
      // when `refusals` is null.
      if (error.status() != sts::pmadm::PMNOACCESS || !refusals) throw;
      refusals->push_back(error);
    }
  }
  return monitors;
}

bool PortmonAnswer::is_done_by(std::string_view monitor) const {
  return reply.result == pm_pipe_reply::kDone && equal_ignoring_case(reply.monitor.view(), monitor);
}

PortmonAnswer pmadm_send_command(std::string_view monitor, PmCommand command,
                                 std::string_view entry) {
  if (!pmadm_monitor_running(monitor)) sts_raise(sts::pmadm::PMNORUNNING);
  const Socket socket = connect_to(monitor);
  if (!socket) sts_raise(sts::pmadm::OPENPIPEFAILED);

  const std::string payload = command == PmCommand::kRemove ? std::string(entry) + '\0' : "";
  // The length counts the NUL, so removing "abc" sends 4 bytes of payload; other commands send
  // none.
  const pm_pipe_request request = {static_cast<int32_t>(payload.size()), command};
  if (!socket.send(bytes_of(request), text_bytes(payload))) sts_raise(sts::pmadm::CMDSNDFAILED);

  PortmonAnswer answer;
  // One deadline covers the reply and its payload together, so a slow reply leaves less of the 10
  // seconds for the payload.
  const Deadline deadline = deadline_in(kPatience);
  if (!socket.receive(mutable_bytes_of(answer.reply), deadline))
    sts_raise(sts::pmadm::CMDRCVFAILED);
  const int32_t length = answer.reply.payload_length;
  // Tested before the buffer is made, because a negative length would turn into a huge size.
  // Lengths from 0 to 16777216 pass.
  if (length < 0 || length > kMaxPayload) sts_raise(sts::pmadm::BADANSWER);
  ByteVector text(length);
  if (!socket.receive(text, deadline)) sts_raise(sts::pmadm::SVCLISTFAILED);
  answer.payload = terminated_text(text);
  return answer;
}

// "tcp-a:b" gives the transport "tcp" and the databases "a" and "b". Only the first dash divides,
// so later ones stay in the names; without a dash the whole text is the transport.
Registrations pmadm_parse_list(std::string_view payload) {
  const size_t dash = payload.find('-');
  Registrations list = {std::string(payload.substr(0, dash))};
  if (dash == std::string_view::npos) return list;
  for (const std::string_view name : split(payload.substr(dash + 1), ':')) {
    list.databases.emplace_back(name);
  }
  return list;
}

Registrations pmadm_list_registered(std::string_view monitor) {
  return pmadm_parse_list(pmadm_send_command(monitor, PmCommand::kList).payload);
}

}  // namespace rv
