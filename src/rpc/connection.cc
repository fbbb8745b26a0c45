#include "rpc/connection.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/daemon.h"
#include "rpc/call.h"
#include "rpc/transport/handshake.h"
#include "rpc/transport/link.h"
#include "rpc/transport/message.h"
#include "rpc/transport/portmon_protocol.h"
#include "runtime/environment.h"
#include "runtime/names.h"
#include "runtime/password.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"

namespace rv {

struct rvs_connection {
  explicit rvs_connection(Socket socket) : link(std::move(socket)) {}

  rvs_connect_block server;  // as the server returned it

  std::mutex mutex;  // held for a whole call; guards what follows
  Link link;
  bool lost = false;
  ByteVector request;
  ByteVector requests;                                       // of several calls sent together
  std::unordered_map<const char*, rvs_rpc_fncache> numbers;  // by the address of a row's name
  // The calls sent ahead whose answers are still to be read, oldest first: the caller's, or a copy
  // of one that nobody awaits.
  struct SentAhead {
    RpcQueuedCall* awaited;
    RpcQueuedCall unawaited;

    RpcQueuedCall& call() { return awaited ? *awaited : unawaited; }
  };
  std::deque<SentAhead> ahead;
};

namespace {

constexpr std::chrono::seconds kFarewellTimeLimit(5);

std::string text_or_empty(const char* text) { return text ? text : ""; }

sts_status check(const ConnectRequest& request) {
  if (request.database.size() > kMaxDatabaseNameLength) return sts::rvs::DBNAMETOOLONG;
  if (failed(check_database_name(request.database))) return sts::rvs::INVDATABASENAME;
  if (request.user.size() > NameField::kMaxLength) return sts::rvs::INVUSERNAMELEN;
  if (request.password.size() > kMaxPasswordLength) return sts::rvs::INVPASSWDLEN;
  if (request.user.empty() != request.password.empty()) return sts::rvs::INVPASSWD;
  if (request.surface.size() > NameField::kMaxLength) return sts::rvs::NOSUCHSURFACE;
  if (request.mode > kMaxConnectPriority && request.mode != kReplicatorConnectMode) {
    return sts::rvs::INVPRIORITY;
  }
  if (request.message_size > kRpcMaxMessageSize) return sts::rpc::MSGTOOBIG;
  return sts::OK;
}

// TCP is the only transport, and also stands in for the one through memory.
bool transport_is_allowed() {
  const std::string path = ":" + rvs_getenv_registry("RAVONEL_NET_PATH").value_or("tcp") + ":";
  return path.find(":tcp:") != std::string::npos || path.find(":mem:") != std::string::npos;
}

sts_status reach_server(const ConnectRequest& request, Socket& socket) {
  const std::optional<uint16_t> monitor_port =
      request.portmon_port != 0 ? request.portmon_port : pm_configured_port();
  if (!monitor_port) return sts::rvs::NOPMADDR;
  if (!transport_is_allowed()) return sts::rvs::INVTRANSPORT;

  const auto step = [&](ConnectStep next) {
    if (request.step) request.step(next);
  };
  // This host's own name need not resolve.
  const bool is_this_host = aoccasecmp(request.host, SysInfoNodeName()) == 0;
  ServerLocation location;
  step(ConnectStep::kLookUp);
  const sts_status status = pm_lookup(is_this_host ? "" : request.host, *monitor_port,
                                      request.database, location, request.breaker);
  if (failed(status)) return status;

  std::error_code error;
  step(ConnectStep::kConnect);
  socket = Socket::connect(location.address, location.port, deadline_in(kHandshakeTimeLimit), error,
                           request.breaker);
  if (error == std::errc::connection_refused) return sts::rvs::NOSUCHSERVER;
  return error ? sts::rvs::SRVCONFAILED : sts::OK;
}

sts_status exchange_blocks(const ConnectRequest& request, rvs_connection& connection) {
  rvs_connect_block block;
  block.node = block.node.of(SysInfoUpperNodeName());
  block.address = block.address.of(connection.link.socket().local_address().text());
  block.user = NameField::of(request.user.empty() ? process_username() : request.user);
  block.password = NameField::of(rvs_hash_password(request.password));
  block.pid = process_id();
  block.message_size = request.message_size;
  block.mode = request.mode;
  block.flags = request.flags;
  if (!connection.link.send(bytes_of(block))) return sts::rvs::SRVCONFAILED;

  const std::optional<MutableBytes> reply =
      connection.link.receive(kHandshakeMessageLimit, deadline_in(kHandshakeTimeLimit));
  if (connection.link.failure() == Link::Failure::kOtherByteOrder) return sts::rvs::INCOMPVERSION;
  if (!reply || reply->size() != sizeof block) return sts::rvs::SRVCONFAILED;
  connection.server = load<rvs_connect_block>(*reply);
  if (connection.server.magic != rvs_connect_block::kMagic) return sts::rvs::SRVCONFAILED;
  return connection.server.is_compatible() ? connection.server.status : sts::rvs::INCOMPVERSION;
}

sts_status lose_link(rvs_connection& connection) {
  connection.lost = true;
  connection.link.socket().shutdown();
  for (rvs_connection::SentAhead& sent : connection.ahead)
    sent.call().status = sts::rvs::DISCONNECT;
  connection.ahead.clear();
  return sts::rvs::DISCONNECT;
}

rvs_rpc_fncache& number_of(rvs_connection& connection, const RpcSignature& function,
                           rvs_rpc_fncache* cell) {
  return cell ? *cell : connection.numbers[function.name];
}

// Reads the answer to one call into its arguments. False for a link that failed or an answer that
// does not fit the call: the caller then loses the link.
bool read_answer(rvs_connection& connection, const RpcSignature& function, rvs_rpc_fncache* cell,
                 std::span<const rvs_rpc_arg> args, sts_status& status) {
  const std::optional<MutableBytes> reply = connection.link.receive(rpc_message_limit());
  const std::optional<RpcOutcome> outcome =
      reply ? rpc_decode_reply(*reply, function, args) : std::nullopt;
  if (!outcome) return false;
  if (failed(outcome->error)) {
    status = outcome->error;
    return true;
  }
  number_of(connection, function, cell) = outcome->number;
  status = outcome->status;
  return true;
}

// Reads the answers of the calls sent ahead, oldest first, up to `last` or all of them for null.
// The server answers in the order of the requests, so these come before any later call's.
bool collect_ahead(rvs_connection& connection, const RpcQueuedCall* last = nullptr) {
  while (!connection.ahead.empty()) {
    RpcQueuedCall& call = connection.ahead.front().call();
    if (!read_answer(connection, call.function, call.cell, call.arguments(), call.status)) {
      lose_link(connection);
      return false;
    }
    const bool was_last = &call == last;
    connection.ahead.pop_front();
    if (was_last) break;
  }
  return true;
}

// Reads, before a call that waits for its answer goes out, the answers ahead of it that may be
// large: a large answer still to be read and a large request could otherwise block the two ends on
// full sockets. Those up to the last call that gives something back; the answers of calls that
// give back only their status are small, and are read behind the request.
bool collect_large_ahead(rvs_connection& connection) {
  const auto gives_back = [](rvs_connection::SentAhead& sent) {
    return std::ranges::any_of(sent.call().function.shapes, &RpcShape::goes_out);
  };
  const auto large =
      std::ranges::find_if(connection.ahead.rbegin(), connection.ahead.rend(), gives_back);
  return large == connection.ahead.rend() || collect_ahead(connection, &large->call());
}

sts_status send_ahead(rvs_connection* connection, RpcQueuedCall* awaited,
                      const RpcQueuedCall& call) {
  if (!connection) return sts::rpc::NOCONNECTION;
  std::scoped_lock lock(connection->mutex);
  if (connection->lost) return sts::rvs::DISCONNECT;
  const rvs_rpc_fncache number = number_of(*connection, call.function, call.cell);
  if (!rpc_encode_request(connection->request, call.function, number, call.arguments())) {
    return sts::rpc::MSGTOOBIG;
  }
  if (!connection->link.send(connection->request)) return lose_link(*connection);
  release_if_oversized(connection->request);
  connection->ahead.push_back({awaited, awaited ? RpcQueuedCall{} : call});
  return sts::OK;
}

}  // namespace

sts_status rvs_connect(const ConnectRequest& request, ConnectionPtr& connection) {
  connection.reset();
  Socket socket;
  sts_status status = check(request);
  if (succeeded(status)) status = reach_server(request, socket);
  if (failed(status)) return status;

  ConnectionPtr opening(std::make_unique<rvs_connection>(std::move(socket)).release());
  if (request.step) request.step(ConnectStep::kHandshake);
  if (request.opening) request.opening(opening.get());
  const auto fail = [&](sts_status failure) {
    if (request.opening) request.opening(nullptr);
    return failure;
  };
  status = exchange_blocks(request, *opening);
  if (failed(status)) return fail(status);

  const NameField database = NameField::of(request.database);
  const NameField surface = NameField::of(request.surface);
  status = rpc_open_surface_ctx(opening.get(), &database, &surface);
  if (failed(status)) return fail(status == sts::rvs::DISCONNECT ? sts::rvs::SRVCONFAILED : status);
  connection = std::move(opening);
  return sts::OK;
}

sts_status rvs_connect(rvs_connection** connection, const char* host, const char* database,
                       const char* user, const char* password, const char* surface,
                       uint32_t* result, uint32_t message_size, uint32_t mode, uint32_t flags) {
  if (!connection) return sts::rvs::NULLPTR;
  ConnectionPtr opened;
  const sts_status status =
      rvs_connect({text_or_empty(host), text_or_empty(database), text_or_empty(user),
                   text_or_empty(password), text_or_empty(surface), message_size, mode, flags},
                  opened);
  *connection = opened.release();
  if (result) *result = succeeded(status) ? 0 : status;
  return status;
}

sts_status rvs_disconnect(rvs_connection* connection) {
  if (!connection) return sts::rpc::NOCONNECTION;
  const std::unique_ptr<rvs_connection> owner(connection);
  // The answers still to come would otherwise pass for the server's farewell.
  if (!connection->lost) collect_ahead(*connection);
  if (!connection->lost) {
    // The server closes its end once it has let go of everything, so that the caller's next
    // connection finds this one's locks free and does not count it as a second client.
    uint8_t ignored;
    connection->link.socket().stop_sending();
    connection->link.socket().receive_some({&ignored, 1}, deadline_in(kFarewellTimeLimit));
  }
  return sts::OK;
}

void rvs_connection_break(rvs_connection* connection) {
  if (connection) connection->link.socket().shutdown();
}

uint32_t rvs_connection_number(const rvs_connection* connection) {
  return connection ? connection->server.connection_number : UINT32_MAX;
}

uint32_t rvs_connection_message_size(const rvs_connection* connection) {
  return connection->server.message_size;
}

uint32_t rvs_connection_server_pid(const rvs_connection* connection) {
  return connection->server.pid;
}

sts_status rvs_rpc_exec_call(rvs_connection* connection, const RpcSignature& function,
                             rvs_rpc_fncache* cell, std::span<const rvs_rpc_arg> args) {
  if (!connection) return sts::rpc::NOCONNECTION;
  std::scoped_lock lock(connection->mutex);
  if (connection->lost || !collect_large_ahead(*connection)) return sts::rvs::DISCONNECT;

  if (!rpc_encode_request(connection->request, function, number_of(*connection, function, cell),
                          args)) {
    return sts::rpc::MSGTOOBIG;
  }
  if (!connection->link.send(connection->request)) return lose_link(*connection);
  release_if_oversized(connection->request);

  if (!collect_ahead(*connection)) return sts::rvs::DISCONNECT;
  sts_status status = sts::OK;
  if (!read_answer(*connection, function, cell, args, status)) return lose_link(*connection);
  return status;
}

sts_status rvs_rpc_send_call(rvs_connection* connection, RpcQueuedCall& call) {
  call.status = send_ahead(connection, &call, call);
  return call.status;
}

sts_status rvs_rpc_send_unawaited_call(rvs_connection* connection, const RpcQueuedCall& call) {
  // Nothing would be left to take its results.
  assert(std::ranges::none_of(call.function.shapes, &RpcShape::goes_out));
  return send_ahead(connection, nullptr, call);
}

sts_status rvs_rpc_await_call(rvs_connection* connection, RpcQueuedCall& call) {
  if (!connection) return call.status;
  std::scoped_lock lock(connection->mutex);
  const auto sent = std::ranges::find_if(
      connection->ahead, [&](rvs_connection::SentAhead& ahead) { return ahead.awaited == &call; });
  if (sent != connection->ahead.end()) collect_ahead(*connection, &call);
  return call.status;
}

sts_status rvs_rpc_exec_calls(rvs_connection* connection, std::span<RpcQueuedCall> calls) {
  const auto fail_all = [&](std::span<RpcQueuedCall> rest, sts_status status) {
    for (RpcQueuedCall& call : rest) call.status = status;
    return status;
  };
  if (!connection) return fail_all(calls, sts::rpc::NOCONNECTION);
  std::scoped_lock lock(connection->mutex);
  if (connection->lost || !collect_large_ahead(*connection)) {
    return fail_all(calls, sts::rvs::DISCONNECT);
  }

  connection->requests.clear();
  for (const RpcQueuedCall& call : calls) {
    const rvs_rpc_fncache number = number_of(*connection, call.function, call.cell);
    if (!rpc_encode_request(connection->request, call.function, number, call.arguments())) {
      return fail_all(calls, sts::rpc::MSGTOOBIG);
    }
    append_frame(connection->requests, connection->request);
  }
  release_if_oversized(connection->request);
  const bool sent = connection->link.send_frames(connection->requests);
  release_if_oversized(connection->requests);
  if (!sent) return fail_all(calls, lose_link(*connection));

  if (!collect_ahead(*connection)) return fail_all(calls, sts::rvs::DISCONNECT);
  for (size_t i = 0; i < calls.size(); ++i) {
    RpcQueuedCall& call = calls[i];
    if (!read_answer(*connection, call.function, call.cell, call.arguments(), call.status)) {
      return fail_all(calls.subspan(i), lose_link(*connection));
    }
  }
  return sts::OK;
}

void rpc_raise_null_pointer() { sts_raise(sts::rvs::NULLPTR); }

std::string rvs_rpc_func_pprint(std::string_view function) {
  for (const std::string_view prefix : {"rvs_", "rpc_"}) {
    if (function.starts_with(prefix)) function.remove_prefix(prefix.size());
  }
  return std::string(function);
}

}  // namespace rv
