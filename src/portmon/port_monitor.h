// The port monitor: it tells clients on which port the server of a database listens.

#pragma once

#include <atomic>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/daemon.h"
#include "platform/socket.h"
#include "portmon/port_table.h"
#include "rpc/transport/portmon_control.h"
#include "rpc/transport/portmon_protocol.h"

namespace rv {

class PortMonitor {
 public:
  // Its files go to `directory`.
  PortMonitor(std::string directory, msglog& log);

  // Takes the pid file, loads the table and listens. Raises a status of facility PORTMON.
  void open(uint16_t port);

  // Answers requests until a stop is requested.
  void run(std::stop_token stop);

 private:
  std::string file(const char* extension) const;

  // Within `limit`, and the time that any request has.
  void serve_request(const Socket& peer, Deadline limit);
  pm_message answer(const pm_message& request, const Socket& peer);
  PmType change_entry(const pm_message& request, const Socket& peer);

  void serve_commands(const Socket& manager, Deadline limit);
  void obey(PmCommand command, std::string_view argument, pm_pipe_reply& reply, std::string& text);

  const std::string directory_;
  msglog& log_;
  LockFile pid_file_;
  PortTable table_;
  Listener requests_;
  Listener commands_;
  std::atomic<PmState> state_ = PmState::kStarting;
};

}  // namespace rv
