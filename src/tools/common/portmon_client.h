// The client side of a port monitor's control socket. Failures are raised as PMADM statuses.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rpc/transport/portmon_control.h"
#include "runtime/status.h"

namespace rv {

// Whether the port monitor runs. Its lock file tells, or, when this account may not read that, its
// socket; PMADM-F-PMNOACCESS when the socket refuses this account.
bool pmadm_monitor_running(std::string_view monitor);

// The names of the port monitors that run on this host and that this account may use. The
// refusals of the others are raised, or, with `refusals`, collected there.
std::vector<std::string> pmadm_local_monitors(std::vector<sts_error>* refusals = nullptr);

struct PortmonAnswer {
  pm_pipe_reply reply;
  std::string payload;  // without its NUL

  bool is_done_by(std::string_view monitor) const;
};

// `entry` is for PmCommand::kRemove.
PortmonAnswer pmadm_send_command(std::string_view monitor, PmCommand command,
                                 std::string_view entry = {});

struct Registrations {
  std::string transport;
  std::vector<std::string> databases;
};

// Of the answer to PmCommand::kList.
Registrations pmadm_parse_list(std::string_view payload);

Registrations pmadm_list_registered(std::string_view monitor);

}  // namespace rv
