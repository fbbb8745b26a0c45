// The server record: all that the process keeps for the one database it serves.

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/server_state.h"
#include "runtime/time.h"
#include "server/runtime/event.h"
#include "server/runtime/task_server.h"
#include "server/services/base/database_surface.h"
#include "server/services/base/event_list.h"
#include "server/services/base/transaction_registry.h"
#include "server/services/environment/server_environment.h"

namespace rv {

// A request to shut down, which may come from any thread and before there is anything to shut.
class ShutdownRequest {
 public:
  struct Terms {
    ShutdownMode mode;
    bool client_waits;
  };

  // The first request holds.
  void make(ShutdownMode mode, bool client_waits);
  Terms await();

  // Triggered when the datafiles and the database's name are released.
  const RVX_EVENT completed{"rvs_end_shutdown", 1};

 private:
  const RVX_EVENT made_{"rvs_begin_shutdown", 1};
  std::once_flag first_;
  Terms terms_{};
};

struct RVS_SERVER {
  RVS_SERVER(ServerEnvironment& env, RPC_TASK_SERVER& task_server, ShutdownRequest& shutdown);

  ServerEnvironment& env;
  RPC_TASK_SERVER& task_server;
  ShutdownRequest& shutdown;

  const rvs_timestamp start_time;
  std::atomic<RVS_SERVER_STATE> state = RVS_SERVER_STATE::UNDEFINED;
  // The datafiles hold no database yet and wait for a restore. Set before clients are served.
  bool preinitialized = false;
  // The account that started the server. Until a restore brings the users, it is the only one let
  // in to a database that has access control.
  std::string administrator;

  // What the surfaces share.
  TransactionRegistry transactions;
  oid_t root_dictionary = 0;
  rvs_event_list events;

  std::vector<std::unique_ptr<DatabaseSurface>> surfaces;  // in the order of their class ids

  bool is_open() const { return env.events[ServerEvent::kServerOnline].is_triggered(); }

  // Holds a client back until the database is open. RVS-E-SERVERSTARTFAIL when it never will be,
  // RVS-E-DISCONNECT when the client has gone.
  sts_status wait_until_open(const RPC_TASK& connection);
};

// For a handler: has the main thread shut the server down, and makes this call its connection's
// last. With `wait` the client is answered when the shutdown is complete.
void rvs_server_request_shutdown(RPC_CALL_CONTEXT& call, ShutdownMode mode, bool wait);

}  // namespace rv
