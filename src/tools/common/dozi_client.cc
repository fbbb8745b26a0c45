#include "tools/common/dozi_client.h"

#include "rpc/transport/dozi_protocol.h"
#include "runtime/bytes.h"
#include "runtime/sysinfo.h"

namespace rv {

StartedServer::StartedServer(std::string_view database, std::string_view action,
                             DoziCommand command) {
  std::error_code error;
  service_ = Socket::connect_path(dozi_socket_path(), error);
  // The service runs, but the caller may not reach its socket.
  if (!service_ && error == std::errc::permission_denied) {
    sts_raise(sts::adm::MSMSNOACCESS, dozi_socket_path());
  }
  if (!service_) sts_raise(sts::adm::MSMSNOPIPE);

  const dozi_request request = {dozi_request::kOrigin, command, NameField::of(database),
                                decltype(request.action)::of(action),
                                decltype(request.user)::of(process_username())};
  if (!service_.send(bytes_of(request))) sts_raise(sts::adm::MSMSWRPIPE);
  sts_status reply;
  if (!service_.receive(mutable_bytes_of(reply), deadline_in(kDoziTimeout))) {
    sts_raise(sts::adm::MSMSRDPIPE);
  }
  // The service says when it refuses the caller; any other failure is its failure to start one.
  if (reply == sts::dozi::NOTALLOWED) sts_raise(reply);
  if (reply != sts::OK) sts_raise(sts::dozi::FORKFAILED);
}

std::optional<int> StartedServer::wait_for_end(Deadline deadline) const {
  int32_t exit_status;
  if (service_.receive(mutable_bytes_of(exit_status), deadline)) return exit_status;
  if (std::chrono::steady_clock::now() < deadline) sts_raise(sts::adm::MSMSRDPIPE);
  return std::nullopt;
}

}  // namespace rv
