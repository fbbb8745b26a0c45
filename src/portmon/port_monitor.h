// The port monitor: it tells clients on which port the server of a database listens.

#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/daemon.h"
#include "platform/socket.h"
#include "portmon/port_table.h"
#include "rpc/transport/portmon_control.h"
#include "rpc/transport/portmon_protocol.h"

namespace rv {

// Refused requests as the log shows them: the first from a peer is logged, and those that follow
// it within kInterval are counted, their number logged with the first after it, or at the end. No
// peer can so make the log grow by more than two lines in that time, however fast it asks.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::minutes(1);
  // Beyond them, further peers are counted together.
  static constexpr size_t kMostPeers = 64;

  explicit RefusalLog(msglog& log) : log_(log) {}

  // Whether a refusal of `peer` at `now` is to be logged; if so, logs first how many of its
  // refusals were not.
  bool admit(const std::string& peer, Clock::time_point now = Clock::now());
  // Logs the count of each peer whose last refusals were not logged.
  void flush(Clock::time_point now = Clock::now());

 private:
  struct Run {
    Clock::time_point logged;
    uint64_t unlogged = 0;
  };
  void put_count(const std::string& peer, const Run& run, Clock::time_point now);

  msglog& log_;
  std::mutex mutex_;
  std::map<std::string, Run> runs_;
};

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
  RefusalLog refusals_{log_};
};

}  // namespace rv
