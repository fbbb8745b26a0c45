/*
 * Passes a shutdown request from the thread that makes it to the one that awaits it, and holds
 * clients back while the database opens. The terms are stored before the event is triggered, so a
 * thread that wakes reads them complete. Only then can the shutdown start.
 */
#include "server/services/environment/server.h"

namespace rv {
namespace {

// How soon a waiting thread notices that its client has gone.
constexpr std::chrono::milliseconds kDisconnectCheckInterval(50);

}  // namespace

void ShutdownRequest::make(ShutdownMode mode, bool client_waits) {
  std::call_once(first_, [&] {
    terms_ = {mode, client_waits};
    made_.trigger();
  });
}

ShutdownRequest::Terms ShutdownRequest::await() {
  made_.wait();
  return terms_;
}

RVS_SERVER::RVS_SERVER(ServerEnvironment& env, RPC_TASK_SERVER& task_server,
                       ShutdownRequest& shutdown)
    : env(env),
      task_server(task_server),
      shutdown(shutdown),
      start_time(rvs_time_get()),
      transactions(env.access_control) {}

sts_status RVS_SERVER::wait_until_open(const RPC_TASK& connection) {
  // The event is copied under the lock but waited on without it, so the mutex stays free
  // meanwhile. With no event to wait for, the answer comes at once.
  std::unique_lock lock(env.mutex);
  const RVX_EVENT released = env.task_synch;
  lock.unlock();
  while (released && !released.wait_for(kDisconnectCheckInterval)) {
    if (connection.port.disconnected) return sts::rvs::DISCONNECT;
  }
  return is_open() ? sts::OK : sts::rvs::SERVERSTARTFAIL;
}

void rvs_server_request_shutdown(RPC_CALL_CONTEXT& call, ShutdownMode mode, bool wait) {
  RVS_SERVER& server = *call.server;
  // Registered before the request is made, because the shutdown may begin as soon as it is.
  server.task_server.leave_after_call(call.connection,
                                      [wait, completed = server.shutdown.completed] {
                                        if (wait) completed.wait();
                                      });
  server.shutdown.make(mode, wait);
}

}  // namespace rv
