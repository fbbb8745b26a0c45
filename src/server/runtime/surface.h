#pragma once

// A surface is a named service of the server: its functions, and hooks around connections and
// calls. A handler has its row's signature behind the call context:
//
//   sts_status rvs_time(RPC_CALL_CONTEXT& call, Out<ltime> time);
//   rpc_register_function(surface, rvs_time_ctx, rvs_time);

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rpc/call.h"
#include "server/runtime/rpc_task.h"

namespace rv {

struct RVS_SERVER;
struct SOMENV;
class RPC_SURFACE;

// What every handler and hook receives first. One lasts for a whole connection.
struct RPC_CALL_CONTEXT {
  RPC_SURFACE& surface;
  RPC_TASK& connection;
  // Filled by the connect hook of the database's surfaces.
  RVS_SERVER* server = nullptr;
  SOMENV* environment = nullptr;

  // Set by a handler that leaves its transaction as it found it when it fails. A deadlock then does
  // not abort the transaction.
  bool undoes_failure = false;

  SOMENV& env() const { return *environment; }
  rur_task& task() const { return *connection.task; }
};

struct RPC_FUNCTION {
  using Handler = void (*)();  // with its type erased; `invoke` knows it

  RpcSignature signature;
  uint32_t number;  // its place in the order of registration, from 1
  Handler handler;
  sts_status (*invoke)(Handler, RPC_CALL_CONTEXT&, const rvs_rpc_arg*);
};

// Functions are registered before the task server starts. The hooks run on the connection's thread,
// those of different connections at the same time.
class RPC_SURFACE {
 public:
  explicit RPC_SURFACE(std::string name) : name_(std::move(name)) {}
  virtual ~RPC_SURFACE() = default;

  const std::string& name() const { return name_; }

  // Gives the function the next number. Registering a name twice is a bug.
  void add(RPC_FUNCTION function);
  const RPC_FUNCTION* find(std::string_view name) const;
  const RPC_FUNCTION* find(uint32_t number) const;

  // A failure, returned or raised, refuses the connection. `disconnect` runs either way.
  virtual sts_status connect(RPC_CALL_CONTEXT&) { return sts::OK; }
  virtual void disconnect(RPC_CALL_CONTEXT&) {}

  // A call is `pre_call`, then the handler unless that failed, then `exception` if either raised,
  // and always `post_call`. The last two turn the status so far into the one to answer.
  virtual sts_status pre_call(RPC_CALL_CONTEXT&, const RPC_FUNCTION&) { return sts::OK; }
  virtual sts_status exception(RPC_CALL_CONTEXT&, const sts_error& error) { return error.status(); }
  virtual sts_status post_call(RPC_CALL_CONTEXT&, sts_status status) { return status; }

 private:
  const std::string name_;
  std::vector<RPC_FUNCTION> functions_;
};

namespace rpc_detail {

template <class... Args>
struct Invoker {
  using Handler = sts_status (*)(RPC_CALL_CONTEXT&, Args...);

  template <size_t... kIndex>
  static sts_status unpack(Handler handler, RPC_CALL_CONTEXT& call,
                           [[maybe_unused]] const rvs_rpc_arg* args,
                           std::index_sequence<kIndex...>) {
    return handler(call, RpcArgument<Args>::rebuild(args[kIndex])...);
  }

  static sts_status invoke(RPC_FUNCTION::Handler handler, RPC_CALL_CONTEXT& call,
                           const rvs_rpc_arg* args) {
    return unpack(reinterpret_cast<Handler>(handler), call, args,
                  std::index_sequence_for<Args...>());
  }
};

}  // namespace rpc_detail

template <class... Args>
void rpc_register_function(RPC_SURFACE& surface, const RpcCall<sts_status(Args...)>& row,
                           typename rpc_detail::Invoker<Args...>::Handler handler) {
  surface.add({.signature = row.signature(),
               .handler = reinterpret_cast<RPC_FUNCTION::Handler>(handler),
               .invoke = rpc_detail::Invoker<Args...>::invoke});
}

}  // namespace rv
