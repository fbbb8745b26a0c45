// One link of the task server, from its handshake to its last call.

#pragma once

#include <functional>
#include <optional>

#include "rpc/transport/link.h"
#include "rpc/transport/message.h"
#include "server/runtime/surface.h"

namespace rv {

class RPC_TASK_SERVER;

class RpcSession {
 public:
  enum class Stage {
    kGreeting,    // the surfaces know nothing of it yet
    kConnecting,  // in a surface's connect hook
    kOpen,
    kLeft,  // no hook or handler will run for it again
  };

  RpcSession(RPC_TASK_SERVER& server, Socket socket, uint32_t number);

  // The body of the session's thread.
  void run();

  // For other threads, which hold the connection list.
  void note_disconnect();
  void drop_link();
  bool is_on_surface() const { return stage == Stage::kConnecting || stage == Stage::kOpen; }

  RPC_TASK connection;

  // Changed under the connection list's lock.
  RvxThread thread;
  Stage stage = Stage::kGreeting;
  std::function<void()> before_last_reply;

 private:
  bool greet(Deadline deadline);
  bool open_surface(Deadline deadline);
  sts_status connect(std::string_view database, std::string_view surface_name);
  bool serve_call();
  sts_status dispatch(const RPC_FUNCTION& function);
  void leave();
  bool reply(const RpcOutcome& outcome);
  bool send_held_replies();
  void set_stage(Stage next);

  RPC_TASK_SERVER& server_;
  Link link_;
  RpcRequest request_;
  ByteVector reply_;
  // Answers held back while the requests that came with them are served, to go back in one send.
  ByteVector held_replies_;
  std::optional<RPC_CALL_CONTEXT> call_;  // from the connect hook to the disconnect hook
};

}  // namespace rv
