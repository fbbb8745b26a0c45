#include "server/runtime/session.h"

#include <algorithm>
#include <new>

#include "platform/daemon.h"
#include "rpc/connection.h"
#include "rpc/transport/handshake.h"
#include "runtime/msglog.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"
#include "server/runtime/task_server.h"

namespace rv {
namespace {

// The most answers held back for one send; more go out at once.
constexpr size_t kHeldReplyBytes = 256 << 10;

// Runs `work`, and gives whatever it throws to `on_raise` as a status.
template <class Work, class OnRaise>
sts_status in_frame(msglog* log, Work work, OnRaise on_raise) {
  try {
    return work();
  } catch (const sts_error& error) {
    return on_raise(error);
  } catch (const std::bad_alloc&) {
    return on_raise(sts_error(sts::ss::INSFMEM));
  } catch (const std::exception& error) {
    msglog_putmsg(log, error.what());
    return on_raise(sts_error(sts::ss::BUGCHECK));
  }
}

// For the hooks, where nobody else will report a raise.
template <class Work>
sts_status in_frame(msglog* log, Work work) {
  return in_frame(log, work, [log](const sts_error& error) {
    msglog_putmsg(log, error.what());
    return error.status();
  });
}

// What a client says of itself ends up in logs and listings.
template <size_t kSize>
std::string printable(const TextField<kSize>& field) {
  std::string text(field.view().substr(0, field.kMaxLength));
  std::ranges::replace_if(
      text, [](unsigned char c) { return c < ' '; }, '?');
  return text;
}

sts_status check(const rvs_connect_block& block) {
  if (!block.is_compatible()) return sts::rvs::INCOMPVERSION;
  if (block.mode > kMaxConnectPriority && block.mode != kReplicatorConnectMode) {
    return sts::rvs::INVPRIORITY;
  }
  return sts::OK;
}

}  // namespace

RpcSession::RpcSession(RPC_TASK_SERVER& server, Socket socket, uint32_t number)
    : server_(server), link_(std::move(socket)) {
  connection.number = number;
  connection.created = RPC_TASK::Clock::now();
  connection.last_call = connection.created;
}

void RpcSession::run() {
  rvx_thread_slot_set(RvxSlot::kConnection, &connection);
  in_frame(server_.settings_.log, [this] {
    const Deadline deadline = deadline_in(kHandshakeTimeLimit);
    if (greet(deadline) && open_surface(deadline)) {
      while (serve_call()) {
      }
    }
    // The calls already served keep their answers, whatever ended the link.
    send_held_replies();
    return sts::OK;
  });
  leave();
  rvx_thread_slot_set(RvxSlot::kConnection, nullptr);
}

void RpcSession::note_disconnect() {
  connection.port.disconnected = true;
  rvx_thread_wake(*thread.record());
}

void RpcSession::drop_link() {
  link_.socket().shutdown();
  note_disconnect();
}

bool RpcSession::greet(Deadline deadline) {
  rvs_connect_block answer;
  answer.node = answer.node.of(SysInfoUpperNodeName());
  answer.address = answer.address.of(link_.socket().local_address().text());
  answer.pid = process_id();
  answer.connection_number = connection.number;

  const std::optional<MutableBytes> message = link_.receive(kHandshakeMessageLimit, deadline);
  if (link_.failure() == Link::Failure::kOtherByteOrder) {
    answer.status = sts::rvs::INCOMPVERSION;
    link_.send(bytes_of(answer));
  }
  if (!message || message->size() != sizeof answer) return false;
  const auto block = load<rvs_connect_block>(*message);
  if (block.magic != rvs_connect_block::kMagic) return false;

  RPC_SERVER_PORT& port = connection.port;
  port.host = printable(block.node);
  port.user = printable(block.user);
  port.password = block.password.view();
  port.pid = block.pid;
  port.address = link_.socket().peer_address().text();
  port.is_local = link_.socket().peer_is_local();
  if (server_.settings_.identify_peers) port.account = link_.socket().peer_account().value_or("");
  port.message_size = block.message_size == 0
                          ? kRpcDefaultMessageSize
                          : std::clamp(block.message_size, kRpcMinMessageSize, kRpcMaxMessageSize);
  port.connect_mode = block.mode;
  port.node = answer.node.view();
  port.database = server_.settings_.database;
  port.number = connection.number;
  rvx_thread_set_priority(std::min(block.mode, kMaxConnectPriority));

  answer.message_size = port.message_size;
  answer.mode = block.mode;
  answer.flags = block.flags;
  answer.status = server_.accepts_connects_ ? check(block) : sts::rvs::CONNECTREJECT;
  return link_.send(bytes_of(answer)) && succeeded(answer.status);
}

bool RpcSession::open_surface(Deadline deadline) {
  const RpcSignature expected = rpc_open_surface_ctx.signature();
  const std::optional<MutableBytes> message = link_.receive(kHandshakeMessageLimit, deadline);
  if (!message || !request_.decode_header(*message) || request_.number() != 0 ||
      request_.name() != expected.name || !request_.decode_arguments(expected)) {
    return false;
  }
  const NameField* database = RpcArgument<const NameField*>::rebuild(request_.arguments()[0]);
  const NameField* surface = RpcArgument<const NameField*>::rebuild(request_.arguments()[1]);
  if (!database || !surface) return false;

  const sts_status status = connect(database->view(), surface->view());
  if (failed(status)) leave();
  return reply({.status = status}) && succeeded(status);
}

sts_status RpcSession::connect(std::string_view database, std::string_view surface_name) {
  if (aoccasecmp(database, server_.settings_.database) != 0) return sts::rvs::NOSUCHSERVER;
  RPC_SURFACE* surface = nullptr;
  {
    // Decided under the lock, so that nobody slips in behind end_connections.
    std::scoped_lock lock(server_.mutex_);
    if (server_.ending_) return sts::rvs::CONNECTREJECT;
    surface = server_.find_surface(surface_name);
    if (!surface) return sts::rvs::NOSUCHSURFACE;
    server_.end_greeting(connection.number);
    stage = Stage::kConnecting;
  }
  call_.emplace(RPC_CALL_CONTEXT{*surface, connection});
  const sts_status status =
      in_frame(server_.settings_.log, [&] { return surface->connect(*call_); });
  if (succeeded(status)) set_stage(Stage::kOpen);
  return status;
}

bool RpcSession::serve_call() {
  const std::optional<MutableBytes> message = link_.receive(rpc_message_limit());
  if (!message || !request_.decode_header(*message)) return false;
  const bool by_name = request_.number() == 0;
  const RPC_FUNCTION* function =
      by_name ? call_->surface.find(request_.name()) : call_->surface.find(request_.number());
  // Asking a surface for another's function is a caller's mistake; the rest is a broken peer.
  if (!function) return by_name && reply({.error = sts::rpc::NOSUCHFUNC});
  if (!request_.decode_arguments(function->signature)) return false;

  connection.call_count.fetch_add(1, std::memory_order_relaxed);
  connection.function.store(function->signature.name, std::memory_order_relaxed);
  connection.last_call.store(RPC_TASK::Clock::now(), std::memory_order_relaxed);
  const RpcOutcome outcome{.status = dispatch(*function), .number = function->number};
  // A link that is lost or being closed gets no answer, as if it had closed a moment sooner: the
  // call may have succeeded only because the end of the server let go of what it waited for.
  if (!before_last_reply) return !connection.port.disconnected && reply(outcome);

  send_held_replies();
  leave();
  before_last_reply();
  request_.encode_reply(reply_, outcome);
  link_.send(reply_);
  return false;
}

sts_status RpcSession::dispatch(const RPC_FUNCTION& function) {
  msglog* log = server_.settings_.log;
  RPC_CALL_CONTEXT& call = *call_;
  const sts_status status = in_frame(
      log,
      [&] {
        const sts_status admitted = call.surface.pre_call(call, function);
        if (failed(admitted)) return admitted;
        return function.invoke(function.handler, call, request_.arguments());
      },
      [&](const sts_error& error) {
        return in_frame(log, [&] { return call.surface.exception(call, error); });
      });
  return in_frame(log, [&] { return call.surface.post_call(call, status); });
}

void RpcSession::leave() {
  if (call_) {
    in_frame(server_.settings_.log, [this] {
      call_->surface.disconnect(*call_);
      return sts::OK;
    });
    call_.reset();
  }
  set_stage(Stage::kLeft);
}

// A client that sends several requests at once reads no answer before it has sent them all, so
// their answers go back together, in one system call each way rather than one each. An answer is
// held only while a whole request is already at hand: before the session could wait for one, it
// sends what it holds.
bool RpcSession::reply(const RpcOutcome& outcome) {
  request_.encode_reply(reply_, outcome);
  const bool more = link_.holds_next_message();
  if (!more && held_replies_.empty()) {
    const bool sent = link_.send(reply_);
    release_if_oversized(reply_);
    return sent;
  }
  append_frame(held_replies_, reply_);
  release_if_oversized(reply_);
  return more && held_replies_.size() < kHeldReplyBytes ? true : send_held_replies();
}

bool RpcSession::send_held_replies() {
  if (held_replies_.empty()) return true;
  const bool sent = link_.send_frames(held_replies_);
  held_replies_.clear();
  release_if_oversized(held_replies_);
  return sent;
}

void RpcSession::set_stage(Stage next) {
  std::scoped_lock lock(server_.mutex_);
  if (next == Stage::kOpen) ++server_.counters_.logins;
  if (stage == Stage::kOpen) ++server_.counters_.logouts;
  if (stage == Stage::kGreeting) server_.end_greeting(connection.number);
  stage = next;
  server_.session_changed_.notify_all();
}

}  // namespace rv
