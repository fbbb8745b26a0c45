#pragma once

// The server's records of one client connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "rpc/call.h"
#include "runtime/ids.h"
#include "server/runtime/executive.h"

namespace rv {

struct rur_task;

// What is known of the peer. Fixed by the handshake, but for the flag.
struct RPC_SERVER_PORT {
  // The client's own claims: for display, and to log in with.
  std::string host;
  std::string user;
  std::string password;  // its hash
  uint32_t pid = 0;

  // What the socket proves.
  std::string address;    // numeric
  bool is_local = false;  // the peer is on this host
  std::string account;    // that owns a local peer's socket; known only with access control

  uint32_t message_size = 0;
  uint32_t connect_mode = 0;

  // The port's name prints as "<node>::<database> (<number>)".
  std::string node;
  std::string database;
  uint32_t number = 0;

  // Set, by any thread, once the link is lost or being closed. The connection's thread is then
  // woken from rvx_thread_sleep; every wait on a client's behalf must end when it sees the flag.
  std::atomic<bool> disconnected = false;

  std::string name() const;
};

// One connection. Other threads may read it while they hold the task server's connection list.
struct RPC_TASK {
  using Clock = std::chrono::system_clock;

  uint32_t number = 0;
  RPC_SERVER_PORT port;
  Clock::time_point created;

  std::atomic<uint32_t> call_count = 0;
  std::atomic<const char*> function = "";  // the one running, or the last that ran
  std::atomic<Clock::time_point> last_call;

  // Set and cleared by the surface's hooks, through RPC_TASK_SERVER::set_task.
  rur_task* task = nullptr;

  // What the hooks have established; only the connection's own thread may touch these.
  bool authenticated = false;
  oid_t account = 0;  // the id of the user logged in to, while access is controlled
  bool is_replication_master = false;
  RpcAccess privileges = RpcAccess::kAdminister;  // of the user, as of this call's start
};

// The connection that the calling thread serves; null on the server's own threads.
inline RPC_TASK* rpc_task_self() { return rvx_thread_slot_get<RPC_TASK>(RvxSlot::kConnection); }

}  // namespace rv
