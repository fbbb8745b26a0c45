// The client side of the server-manager service. Failures are raised as ADM and DOZI statuses.

#pragma once

#include <optional>
#include <string_view>

#include "platform/socket.h"
#include "rpc/transport/dozi_protocol.h"

namespace rv {

// A server that the service has started on this host.
class StartedServer {
 public:
  // With DoziCommand::kStart the service answers only whether it created the process, and
  // wait_for_end cannot be used.
  StartedServer(std::string_view database, std::string_view action,
                DoziCommand command = DoziCommand::kStartAndReportEnd);

  // The server's exit status, once it has ended; nothing when it still runs at the deadline. A
  // service that stops meanwhile can no longer tell, which raises ADM-F-MSMSRDPIPE.
  std::optional<int> wait_for_end(Deadline deadline) const;

 private:
  Socket service_;
};

}  // namespace rv
