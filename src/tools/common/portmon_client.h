// The client side of a port monitor's control socket. Failures are raised as PMADM statuses.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rpc/transport/portmon_control.h"

namespace rv {

bool pmadm_monitor_running(std::string_view monitor);

// The names of the port monitors that run on this host.
std::vector<std::string> pmadm_local_monitors();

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
