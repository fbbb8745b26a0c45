/*
 * Pairs a system call with the errno it left, sorts common errno values into kinds that callers
 * can test, and gives words for both.
 */
#include "platform/system_error.h"

#include <array>
#include <cerrno>
#include <system_error>

namespace rv {

// Call it directly after the failure, since any library call in between may change errno.
SystemError SystemError::last(SystemCall call) { return {call, errno}; }

// ENOTDIR counts too: a path that leads through a plain file names nothing.
bool SystemError::is_not_found() const { return number == ENOENT || number == ENOTDIR; }
bool SystemError::is_already_there() const { return number == EEXIST; }
bool SystemError::is_access_denied() const { return number == EACCES || number == EPERM; }
bool SystemError::is_invalid_argument() const { return number == EINVAL; }
bool SystemError::is_busy() const { return number == EWOULDBLOCK || number == EBUSY; }

std::string_view SystemError::call_name() const {
  // Indexed by SystemCall, so the order must follow the enum: kAllocate is 7 and finds
  // "fallocate". A new call needs its name added at the end here as well, or it reads "unknown".
  static constexpr auto kNames = std::to_array<std::string_view>(
      {"none",      "open",   "read",   "write",   "sync",  "stat",    "truncate",
       "fallocate", "flock",  "rename", "unlink",  "mkdir", "chmod",   "socket",
       "bind",      "listen", "accept", "connect", "send",  "receive", "poll",
       "spawn",     "wait",   "signal", "mmap",    "setenv"});
  const auto index = static_cast<size_t>(call);
  return index < kNames.size() ? kNames[index] : "unknown";
}

std::string SystemError::text() const { return std::generic_category().message(number); }

}  // namespace rv
