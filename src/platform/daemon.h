// What a long-running program needs of the system: stop signals, a lock that shows that it runs,
// and a way to tell whether another process still does.

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "platform/socket.h"

namespace rv {

// Gives every thread started from now on an 8 MB stack, and lifts the limit on open files as far
// as the process may.
void raise_process_limits();

// Ends the process without running destructors, which other threads may still depend on.
[[noreturn]] void exit_at_once(int exit_status);

enum class StopSignal { kInterrupt, kTerminate };

// Hands SIGINT and SIGTERM to `handler` on a thread of its own, and ignores SIGPIPE and SIGHUP.
// Make it before any other thread: they inherit the blocked signals.
class StopSignalThread {
 public:
  explicit StopSignalThread(std::function<void(StopSignal)> handler);
  ~StopSignalThread();

 private:
  std::jthread thread_;
};

// A file that one process at a time holds, until it ends in whatever way.
class LockFile {
 public:
  // Creates the file if need be and replaces its contents. Fails with
  // errc::operation_would_block while another process holds it.
  std::error_code acquire(const std::string& path, std::span<const uint8_t> contents);

  // Changes nothing in the file.
  static bool is_held(const std::string& path);

 private:
  Descriptor file_;
};

uint32_t process_id();

// A number that tells a running process from a later one with the same id; nothing when it has
// ended, even if its parent has not collected it yet.
std::optional<uint64_t> process_incarnation(uint32_t pid);

// Whether process `pid` has the socket with this inode number open (Socket::LocalPeer); nothing
// when the system does not show this process the other's descriptors.
std::optional<bool> process_holds_socket(uint32_t pid, uint64_t inode);

}  // namespace rv
