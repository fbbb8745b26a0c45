// How an administration client asks the server-manager service, rv_dozi, to start a server: one
// dozi_request on its socket, answered by an i32, which is 1 when the process was created,
// DOZI-E-NOTALLOWED when the caller may not start servers, and otherwise DOZI-E-FORKFAILED.

#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "rpc/name_field.h"
#include "runtime/config.h"

namespace rv {

inline std::string dozi_socket_path() { return cfg_get_filepath("RavonelDOZI", "pipe"); }

// How long either side waits for the other.
inline constexpr std::chrono::milliseconds kDoziTimeout(10'000);

enum class DoziCommand : int32_t {
  kStart = 1,
  // As kStart; when the server ends, a second i32 follows with its exit status.
  kStartAndReportEnd = 0x101,
};

struct dozi_request {
  static constexpr int32_t kOrigin = 7;

  int32_t origin;
  DoziCommand command;
  NameField database;
  TextField<44> action;
  TextField<36> user;  // the client's own claim; the service asks the socket instead
};
static_assert(sizeof(dozi_request) == 120);

}  // namespace rv
