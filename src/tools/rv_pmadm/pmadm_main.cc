// rv_pmadm: shows and changes the state of this host's port monitor.

#include <cstdlib>

#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/msglog.h"
#include "tools/common/front_end.h"
#include "tools/common/portmon_client.h"

namespace rv {
namespace {

using namespace sts::pmadm;

constexpr std::string_view kUsage = R"(
Usage:
  rv_pmadm -d 
    Disable the port monitor daemon

  rv_pmadm -e 
    Enable the port monitor daemon

  rv_pmadm -L 
    List the services registered for the port monitor daemon

  rv_pmadm -r -S <service>
    Remove a service registered for the port monitor daemon

  rv_pmadm -h
    Display this help and exit
)";

void pmadm_setup_environment() {
  const auto home = rvs_getenv_registry("RAVONEL_HOME");
  const auto config = rvs_getenv_registry("RAVONEL_CFG");
  const auto log = rvs_getenv_registry("RAVONEL_LOG");
  if ((!config || !log) && !home) sts_raise(NORVROOT);
  if (config && !ft_filexists(*config)) sts_raise(CONFIGNOEXIST);
  if (log && !ft_filexists(*log)) sts_raise(LOGNOEXIST);
  if (!config && !log && !ft_filexists(*home)) sts_raise(ROOTNOEXIST);
}

// Sends the command and prints the monitor's state with `message`.
PortmonAnswer pmadm_cmd_state(PmCommand command, sts_status message) {
  static constexpr const char* kStateNames[] = {"starting", "enabled", "disabled", "stopping"};
  PortmonAnswer answer = pmadm_send_command(kPortmonName, command);
  const PmState state = answer.reply.state;
  if (!answer.is_done_by(kPortmonName) || state < PmState::kStarting ||
      state > PmState::kStopping) {
    sts_raise(BADANSWER);
  }
  msglog_putsts(nullptr, message,
                kStateNames[static_cast<int>(state) - static_cast<int>(PmState::kStarting)]);
  return answer;
}

void pmadm_cmd_list() {
  const PortmonAnswer answer = pmadm_cmd_state(PmCommand::kList, PMSTATE);
  if (answer.payload.empty()) sts_raise(BADANSWER);
  const Registrations list = pmadm_parse_list(answer.payload);
  msglog_putsts(nullptr, TRPTYPE, list.transport);
  msglog_putsts(nullptr, list.databases.empty() ? NOSVCLIST : SVCLIST);
  for (const std::string& database : list.databases) tool_print("%s\n", database);
}

void pmadm_cmd_remove(std::string_view service) {
  const PmState outcome = pmadm_send_command(kPortmonName, PmCommand::kRemove, service).reply.state;
  if (outcome == PmState::kRemovalFailed) sts_raise(SVCRMFAILED, service);
  msglog_putsts(nullptr, outcome == PmState::kNotRegistered ? SVCNOREGISTER : SVCREMOVED, service);
}

struct Request {
  int command = 0;
  const char* service = nullptr;
};

// Nothing when the usage is to be shown.
std::optional<Request> parse_request(std::span<char*> words) {
  Request request;
  OptionReader reader(
      words,
      {{'h'}, {'d'}, {'e'}, {'l'}, {'L'}, {'r'}, {'S', nullptr, OptionSpec::Argument::kRequired}});
  while (const auto option = reader.next()) {
    if (option->letter == 'S' && !request.service) {
      request.service = option->argument;
    } else if (request.command == 0 && std::string_view("delLr").find(static_cast<char>(
                                           option->letter)) != std::string_view::npos) {
      request.command = option->letter;
    } else {
      return std::nullopt;
    }
  }
  if (request.command == 0 || (request.command == 'r') != (request.service != nullptr)) {
    return std::nullopt;
  }
  return request;
}

void carry_out(const Request& request) {
  pmadm_setup_environment();
  if (request.command == 'l') pmadm_cmd_state(PmCommand::kState, PMSTATE);
  if (request.command == 'e') pmadm_cmd_state(PmCommand::kEnable, PMNEWSTATE);
  if (request.command == 'd') pmadm_cmd_state(PmCommand::kDisable, PMNEWSTATE);
  if (request.command == 'L') pmadm_cmd_list();
  if (request.command == 'r') pmadm_cmd_remove(request.service);
}

int pmadm_main(std::span<char*> words) {
  const std::optional<Request> request = parse_request(words);
  if (!request) {
    tool_print_banner("Port Monitor Manager");
    tool_write(kUsage);
    return EXIT_FAILURE;
  }
  try {
    carry_out(*request);
    return EXIT_SUCCESS;
  } catch (const sts_error& error) {
    // This tool reports on standard output.
    msglog_putmsg(nullptr, error.what());
    return EXIT_FAILURE;
  }
}

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  return rv::tool_run([&] { return rv::pmadm_main({argv, static_cast<size_t>(argc)}); });
}
