#pragma once

// A client's connection to one surface of a database server.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

// Opaque. Its calls are serialised, so several threads may share it.
struct rvs_connection;
class WaitBreaker;

inline constexpr char kBaseSurface[] = "rvsbase";
inline constexpr char kObjectStorageSurface[] = "rvsoos";
inline constexpr char kOperatorSurface[] = "rvsoper";
inline constexpr char kMonitorSurface[] = "rvsmon";

// The agreed message size only guides callers that send or ask for data in chunks: they use
// kRpcMessageOverhead less. Any message up to the maximum is carried.
inline constexpr uint32_t kRpcDefaultMessageSize = 65536;
inline constexpr uint32_t kRpcMinMessageSize = 256;
inline constexpr uint32_t kRpcMaxMessageSize = 0x2000000;
inline constexpr uint32_t kRpcMessageOverhead = 472;

// A connect mode is the priority of the connection's server thread, or marks a master's replicator.
inline constexpr uint32_t kMaxConnectPriority = 3;
inline constexpr uint32_t kReplicatorConnectMode = 999;

// Finds the database's server through the port monitor of `host` (null or empty: this host), logs
// in and opens `surface`. `user` and `password` come together or not at all (null or empty);
// without them the process's account logs in as a system user. `message_size` 0 is the default.
// `result`, when given, is 0 once connected and otherwise the failure. `flags` are passed on.
//
// Fails with the RVS statuses DBNAMETOOLONG, INVDATABASENAME, INVUSERNAMELEN, INVPASSWDLEN,
// INVPASSWD and INVPRIORITY (the arguments); INVTRANSPORT, NOPMADDR, NOSUCHNODE, PMCONFAILED,
// NOSUCHSERVER and SRVCONFAILED (the way there); CONNECTREJECT, INCOMPVERSION, NOSUCHSURFACE,
// SERVERPREINITED, SERVERSTARTFAIL and OPDENIED (the answer).
sts_status rvs_connect(rvs_connection** connection, const char* host, const char* database,
                       const char* user, const char* password, const char* surface,
                       uint32_t* result = nullptr, uint32_t message_size = 0, uint32_t mode = 0,
                       uint32_t flags = 0);

// Closes and frees the connection; the server aborts the transactions that it started. Fails for
// null.
sts_status rvs_disconnect(rvs_connection* connection);

struct ConnectionCloser {
  void operator()(rvs_connection* connection) const { rvs_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<rvs_connection, ConnectionCloser>;

enum class ConnectStep {
  kLookUp,     // asks the port monitor of the server's host where the server is
  kConnect,    // connects to the server
  kHandshake,  // has reached the server, and waits for its answer
};

// The arguments of rvs_connect by name, and more.
struct ConnectRequest {
  std::string host;
  std::string database;
  std::string user;
  std::string password;
  std::string surface = kObjectStorageSurface;
  uint32_t message_size = 0;
  uint32_t mode = 0;
  uint32_t flags = 0;
  uint16_t portmon_port = 0;  // for this connection only; 0: as RAVONEL_PORTMON_ADDR says
  // Once broken off, from any thread, it ends the look-up of the server at the port monitor and
  // the connect to the server at once: the connect then fails with PMCONFAILED or SRVCONFAILED.
  const WaitBreaker* breaker = nullptr;
  // Called as the connect begins each step on its way to the server, from the connecting thread.
  std::function<void(ConnectStep)> step;
  // Called with the connection once it has reached the server, before the handshake, so that
  // another thread may break the connect off with rvs_connection_break (it then fails with
  // SRVCONFAILED); and with null before a connect that fails after that frees the connection.
  std::function<void(rvs_connection*)> opening;
};

sts_status rvs_connect(const ConnectRequest& request, ConnectionPtr& connection);

// Ends the link from any thread: a call in progress, and every later one, gives RVS-E-DISCONNECT.
void rvs_connection_break(rvs_connection* connection);

// The number under which the server lists the connection; 0xFFFFFFFF for null.
uint32_t rvs_connection_number(const rvs_connection* connection);
uint32_t rvs_connection_message_size(const rvs_connection* connection);
uint32_t rvs_connection_server_pid(const rvs_connection* connection);

// Whether the server has the other byte order. Such a server is refused at connect.
inline bool rvs_rpc_client_swap(const rvs_connection*) { return false; }

// The short form of a function's name for listings: "rvs_rpc_add_user" gives "add_user".
std::string rvs_rpc_func_pprint(std::string_view function);

}  // namespace rv
