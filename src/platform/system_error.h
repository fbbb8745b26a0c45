// How the platform layer reports failure.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

// The numbers travel inside statuses: add new calls at the end.
enum class SystemCall : uint16_t {
  kNone,
  kOpen,
  kRead,
  kWrite,
  kSync,
  kStat,
  kTruncate,
  kAllocate,
  kLock,
  kRename,
  kUnlink,
  kMkdir,
  kChmod,
  kSocket,
  kBind,
  kListen,
  kAccept,
  kConnect,
  kSend,
  kReceive,
  kPoll,
  kSpawn,
  kWait,
  kSignal,
  kMap,
  kSetenv,
};

// The outcome of a system call; true when the call failed.
struct [[nodiscard]] SystemError {
  SystemCall call = SystemCall::kNone;
  int number = 0;  // errno

  // The failure that `call` has just reported through errno.
  static SystemError last(SystemCall call);

  explicit operator bool() const { return number != 0; }

  bool is_not_found() const;
  bool is_already_there() const;
  bool is_access_denied() const;
  bool is_invalid_argument() const;
  bool is_busy() const;

  std::string_view call_name() const;
  // The operating system's words for the failure.
  std::string text() const;
};

}  // namespace rv
