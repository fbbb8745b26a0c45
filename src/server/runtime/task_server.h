// The RPC task server: it listens, announces the database to the port monitor, and serves every
// connection on a thread of its own. README.md tells a connection's life.

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "runtime/thread_shortage.h"
#include "server/runtime/surface.h"

namespace rv {

class msglog;
class RpcSession;

// Each link has a thread from its accept on, and may take the whole time limit of the handshake
// before it has said who it is. A client that means to connect is through in a moment, so when more
// than this many are in their handshake the oldest loses its place: a crowd of silent sockets then
// costs no more threads than this, and keeps no real client out.
inline constexpr size_t kMaxLinksInHandshake = 256;

struct TaskServerSettings {
  std::string database;
  uint16_t portmon_port = 0;
  uint16_t first_port = 0;  // the first free one of this range is used; 0 is any
  uint16_t last_port = 0;
  bool keepalive = false;
  bool identify_peers = false;  // find the account of each local peer
  msglog* log = nullptr;
};

struct TaskServerCounters {
  uint32_t open_connections = 0;  // that have a surface
  uint32_t logins = 0;
  uint32_t logouts = 0;
  uint32_t links_accepted = 0;  // whether or not they went on to log in
  uint32_t links_closed = 0;
  uint32_t killed = 0;
  uint64_t calls = 0;
};

class RPC_TASK_SERVER {
 public:
  explicit RPC_TASK_SERVER(TaskServerSettings settings);
  ~RPC_TASK_SERVER();

  // Takes a port and registers it; connects then wait for `start`. Fails when no port is free or
  // the monitor does not take the registration, as when the database already has a server.
  sts_status announce();

  // Before `start` only. The surface must last until `end_connections` has returned.
  void add_surface(RPC_SURFACE& surface) { surfaces_.push_back(&surface); }

  sts_status start();
  uint16_t port() const { return listener_.port(); }

  // While disabled, a connect is answered with RVS-E-CONNECTREJECT.
  void disable_connects() { accepts_connects_ = false; }
  void enable_connects() { accepts_connects_ = true; }

  // Visits the open connections in the order of their numbers, holding the connection list. The
  // visitor may call nothing here but `kill`.
  void for_each_connection(const std::function<void(RPC_TASK&)>& visit);
  // Drops the link of a visited connection once the visit is over; its thread then ends it.
  void kill(RPC_TASK& connection);

  void set_task(RPC_TASK& connection, rur_task* task);

  TaskServerCounters counters();

  // Makes the running call the connection's last. When it returns, the connection leaves its
  // surface; then `before_reply` runs, and only then is the caller answered. That is how a client
  // waits for a shutdown which itself waits for every connection to leave.
  void leave_after_call(RPC_TASK& connection, std::function<void()> before_reply);

  // Refuses further connects, drops every link but those leaving by themselves, and waits until no
  // hook or handler runs any more.
  void end_connections();

  // Withdraws the database from the port monitor and stops listening.
  void withdraw();

 private:
  friend class RpcSession;

  RPC_SURFACE* find_surface(std::string_view name) const;
  sts_status open_listener();
  void accept_links();
  void watch_links();
  void serve(RpcSession& session);
  // Under the connection list's lock.
  void make_room_for_greeting(uint32_t number);
  void end_greeting(uint32_t number) { greeting_.erase(number); }

  const TaskServerSettings settings_;
  std::vector<RPC_SURFACE*> surfaces_;
  Listener listener_;
  HangupWatcher watcher_;
  bool registered_ = false;
  std::atomic<bool> accepts_connects_ = true;

  std::mutex mutex_;  // the connection list: guards what follows, and each session's stage
  std::condition_variable session_changed_;
  std::map<uint32_t, std::unique_ptr<RpcSession>> sessions_;
  RvxThread last_finished_;          // each ending session's thread joins the one before it
  std::vector<RpcSession*> killed_;  // in the present visit
  std::set<uint32_t> greeting_;      // the sessions in their handshake, oldest first
  bool crowded_ = false;             // since a session was last dropped for a newer one
  ThreadShortage shortage_;
  TaskServerCounters counters_;
  bool ending_ = false;

  RvxThread accept_thread_;
  RvxThread watch_thread_;
};

}  // namespace rv
