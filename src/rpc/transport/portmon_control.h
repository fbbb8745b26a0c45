// How the managers on a host find and control its port monitor. Its files are in RAVONEL_CFG. On
// the control socket each pm_pipe_request, with its payload, is answered by one pm_pipe_reply with
// its payload.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rpc/name_field.h"

namespace rv {

inline constexpr char kPortmonName[] = "rvtcp";
inline constexpr char kPortmonTransport[] = "tcp";

// "<directory>/<monitor>.<node><extension>"
std::string pm_file_path(std::string_view directory, std::string_view monitor,
                         std::string_view extension);

inline constexpr char kPortmonPidExtension[] = ".pid";  // a LockFile while the monitor runs
inline constexpr char kPortmonTableExtension[] = ".tab";
inline constexpr char kPortmonSocketExtension[] = ".sock";
inline constexpr char kPortmonLogExtension[] = ".log";  // in RAVONEL_LOG

struct pm_pid_record {
  uint32_t pid;
  uint32_t unused_handles[4];
};
static_assert(sizeof(pm_pid_record) == 20);

enum class PmCommand : int32_t {
  kState = 1,
  kEnable = 2,
  kDisable = 3,
  kReload = 4,
  kRemove = 5,  // payload: the entry's name and a NUL
  kList = 6,    // answered with "tcp" or "tcp-NAME:NAME", and a NUL
};

struct pm_pipe_request {
  int32_t payload_length;
  PmCommand command;
};

enum class PmState : uint8_t {
  kStarting = 1,
  kEnabled = 2,
  kDisabled = 3,
  kStopping = 4,
  // In the answer to kRemove only.
  kNotRegistered = 5,
  kRemovalFailed = 6,
};

struct pm_pipe_reply {
  static constexpr uint8_t kDone = 1;

  uint8_t result;  // 0 for a command that is unknown or has failed
  PmState state;
  uint8_t reserved;
  TextField<33> monitor;
  int32_t payload_length;
};
static_assert(sizeof(pm_pipe_reply) == 40);

}  // namespace rv
