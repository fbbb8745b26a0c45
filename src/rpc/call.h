#pragma once

// A row of the call table (rpc/calls/, one file a surface):
//
//   RV_RPC_CALL(rvs_tran_start, kUpdate, tid_t parent, Out<tid_t> tid, uint32_t priority);
//
// defines `rvs_tran_start_ctx`. The client calls it like a function,
//
//   status = rvs_tran_start_ctx(connection, 0, &tid, priority);
//
// and the server registers a handler of the same signature under it (server/runtime/surface.h).
// rpc/arguments.h lists the kinds of argument.

#include <array>
#include <cstdint>
#include <span>

#include "rpc/arguments.h"
#include "runtime/status.h"

namespace rv {

struct rvs_connection;

// The number of a server function on one connection; 0 until the server has told it.
using rvs_rpc_fncache = uint32_t;

// The privilege that a function needs when access control is on, and that a user holds.
enum class RpcAccess : uint32_t { kRead = 0, kUpdate = 1, kAdminister = 2 };

inline constexpr size_t kRpcMaxNameLength = 31;

struct RpcSignature {
  const char* name;
  RpcAccess access;
  std::span<const RpcShape> shapes;
  // The call only gives up what the session holds (its transaction, a version access, a stream):
  // no session is refused it, not even one whose account has been dropped.
  bool releases = false;
};

// Carries one call: by number when `cell` holds one, else by name, leaving the number in the cell.
// With a null cell the connection remembers the number itself. The result is the function's status,
// or the failure that kept the call from being carried: RVS-E-DISCONNECT for a lost link.
sts_status rvs_rpc_exec_call(rvs_connection* connection, const RpcSignature& function,
                             rvs_rpc_fncache* cell, std::span<const rvs_rpc_arg> args);

// A call made ready to go out with others (rvs_rpc_exec_calls). It points at its caller's
// arguments, which must stay in place until the calls have been exchanged.
struct RpcQueuedCall {
  RpcSignature function;
  rvs_rpc_fncache* cell = nullptr;
  std::array<rvs_rpc_arg, kRpcMaxArguments> args{};
  size_t count = 0;
  // The function's status once the call has been exchanged, or the failure that kept it from being
  // carried.
  sts_status status = sts::rpc::NOCONNECTION;

  std::span<const rvs_rpc_arg> arguments() const { return {args.data(), count}; }
};

// Sends the calls one behind the other without waiting, then reads their answers in order, so that
// they cost one round trip. The server runs them in turn as if each had waited for the one before:
// a later call must not depend on an earlier one's results, and every answer but the last must be
// small, or the two ends could block each other on full sockets. The result is the failure that
// cut the exchange short (each call not carried holds it too), or OK.
sts_status rvs_rpc_exec_calls(rvs_connection* connection, std::span<RpcQueuedCall> calls);

// Sends a call without waiting for its answer, for a caller that has other work to do before it
// needs it. The connection reads the answers of the calls sent ahead in order, into their
// arguments and their status, before the answer of any later call that waits for it (and, for
// calls that give back more than their status, before that call goes out), or at
// rvs_rpc_await_call or rvs_disconnect. So `call`, its cell and what it gives back into must stay
// in place until the call has been awaited; what only goes in is copied before this returns. Calls
// sent ahead one behind the other follow the rule of rvs_rpc_exec_calls: every answer but the last
// must be small. The result, also left in call.status, is the failure that kept the call from
// going out, or OK.
sts_status rvs_rpc_send_call(rvs_connection* connection, RpcQueuedCall& call);

// Reads the answers of the calls sent ahead up to `call`, and gives its status: the function's,
// or the failure that kept the answer from coming (RVS-E-DISCONNECT for a lost link).
sts_status rvs_rpc_await_call(rvs_connection* connection, RpcQueuedCall& call);

// Sends a call whose answer nobody needs, as a stream's end whose status changes nothing: the
// connection takes a copy, and reads the answer and drops it as it reads those of later calls, so
// the function's status is lost. Its arguments must only go in. The result is as
// rvs_rpc_send_call's.
sts_status rvs_rpc_send_unawaited_call(rvs_connection* connection, const RpcQueuedCall& call);

template <class Function>
class RpcCall;

template <class... Args>
class RpcCall<sts_status(Args...)> {
  static_assert(sizeof...(Args) <= kRpcMaxArguments);

 public:
  template <size_t kSize>
  constexpr RpcCall(const char (&name)[kSize], RpcAccess access, bool releases = false)
      : name_(name), access_(access), releases_(releases) {
    static_assert(kSize - 1 <= kRpcMaxNameLength);
  }

  RpcSignature signature() const {
    static constexpr std::array<RpcShape, sizeof...(Args)> kShapes{RpcArgument<Args>::kShape...};
    return {name_, access_, kShapes, releases_};
  }

  sts_status operator()(rvs_connection* connection, rvs_rpc_fncache* cell, Args... args) const {
    const std::array<rvs_rpc_arg, sizeof...(Args)> erased{RpcArgument<Args>::erase(args)...};
    return rvs_rpc_exec_call(connection, signature(), cell, erased);
  }

  sts_status operator()(rvs_connection* connection, Args... args) const {
    return (*this)(connection, nullptr, args...);
  }

  RpcQueuedCall queue(rvs_rpc_fncache* cell, Args... args) const {
    RpcQueuedCall call{.function = signature(), .cell = cell, .count = sizeof...(Args)};
    size_t next = 0;
    ((call.args[next++] = RpcArgument<Args>::erase(args)), ...);
    return call;
  }

 private:
  const char* name_;
  RpcAccess access_;
  bool releases_;
};

#define RV_RPC_CALL(name, access, ...) \
  inline constexpr ::rv::RpcCall<sts_status(__VA_ARGS__)> name##_ctx(#name, ::rv::RpcAccess::access)

// A call that only gives up what the session holds (RpcSignature::releases).
#define RV_RPC_RELEASE_CALL(name, ...)                                      \
  inline constexpr ::rv::RpcCall<sts_status(__VA_ARGS__)> name##_ctx(#name, \
                                                                     ::rv::RpcAccess::kRead, true)

}  // namespace rv
