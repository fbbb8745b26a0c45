// Statuses: the 32-bit codes by which every operation reports, and their messages.
//
//   bits 16-27 facility | bit 15 set | bits 3-14 message number | bits 0-2 severity
//
// Odd codes are successes, so a warning counts as a failure. A failed system call has bit 31 set
// and carries the call in bits 16-27 and errno in bits 3-14 instead.
//
// Each facility's statuses are one table in statuses/, which gives both the constants below and the
// message texts. Numbers are stored in plans and sent to peers: rows are added, never renumbered.

#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/system_error.h"

namespace rv {

using sts_status = uint32_t;

// Warning, success, error, information, fatal: the letters that messages show.
enum class Severity : uint32_t { W = 0, S = 1, E = 2, I = 3, F = 4 };

constexpr sts_status make_status(uint32_t facility, uint32_t number, Severity severity) {
  return facility << 16 | 0x8000 | number << 3 | static_cast<uint32_t>(severity);
}
constexpr uint32_t sts_facility(sts_status status) { return status >> 16; }
constexpr uint32_t sts_number(sts_status status) { return status >> 3 & 0xFFF; }
constexpr Severity sts_severity(sts_status status) { return static_cast<Severity>(status & 7); }

constexpr bool succeeded(sts_status status) { return (status & 1) != 0; }
constexpr bool failed(sts_status status) { return !succeeded(status); }

// The status of a system call's outcome: sts::OK when it did not fail.
sts_status sts_from_system(SystemError error);
// The operating system's words for a failed system call's status, as strerror gives them; the
// status's message for any other status.
std::string sts_system_text(sts_status status);

#define RV_STATUS(number, severity, name, text) \
  inline constexpr sts_status name = make_status(kFacility, number, Severity::severity);
#define RV_FACILITY(number) inline constexpr uint32_t kFacility = number;

namespace sts {

// The success of runtime, RPC and server calls. Only the client API returns SUCCESS.
inline constexpr sts_status OK = 1;

// clang-format off
#include "runtime/statuses/ravonel.def"
namespace adm {
#include "runtime/statuses/adm.def"
}
namespace cfg {
#include "runtime/statuses/cfg.def"
}
namespace dozi {
#include "runtime/statuses/dozi.def"
}
namespace mir {
#include "runtime/statuses/mir.def"
}
namespace net {
#include "runtime/statuses/net.def"
}
namespace pm {
#include "runtime/statuses/pm.def"
}
namespace pmadm {
#include "runtime/statuses/pmadm.def"
}
namespace portmon {
#include "runtime/statuses/portmon.def"
}
namespace rpc {
#include "runtime/statuses/rpc.def"
}
namespace rur {
#include "runtime/statuses/rur.def"
}
namespace rvs {
#include "runtime/statuses/rvs.def"
}
namespace rvsmon {
#include "runtime/statuses/rvsmon.def"
}
namespace rvx {
#include "runtime/statuses/rvx.def"
}
namespace ss {
#include "runtime/statuses/ss.def"
}
// clang-format on

}  // namespace sts

#undef RV_FACILITY
#undef RV_STATUS

// An argument of a message. It takes the form that its placeholder asks for, so a mismatch garbles
// nothing. A text is only referred to; a null one is empty.
struct sts_arg {
  enum class Kind { kSigned, kUnsigned, kReal, kText };

  template <std::signed_integral T>
  sts_arg(T value) : kind(Kind::kSigned), integer(value) {}
  template <std::unsigned_integral T>
  sts_arg(T value) : kind(Kind::kUnsigned), integer(static_cast<int64_t>(value)) {}
  template <class T>
  requires std::is_enum_v<T> sts_arg(T value) : sts_arg(static_cast<int64_t>(value)) {}
  sts_arg(double value) : kind(Kind::kReal), real(value) {}
  sts_arg(const char* value) : kind(Kind::kText), text(value ? value : "") {}
  sts_arg(std::string_view value) : kind(Kind::kText), text(value) {}
  sts_arg(const std::string& value) : kind(Kind::kText), text(value) {}

  Kind kind;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
};
using sts_args = std::span<const sts_arg>;

// Fills the printf placeholders of `format`, %I64d and its kin included. A placeholder without an
// argument prints nothing.
std::string sts_formatl(std::string_view format, sts_args args);

template <class... Args>
std::string sts_format(std::string_view format, const Args&... args) {
  return sts_formatl(format, std::initializer_list<sts_arg>{args...});
}

struct sts_message {
  uint32_t number;
  const char* name;
  const char* text;
};

struct sts_msgtable {
  uint32_t facility;
  const char* name;
  std::span<const sts_message> messages;
};

// Makes the messages of a further facility known to the process; `table` must live as long. Adding
// a facility again changes nothing. False when there are 32 tables already.
bool sts_add_msgtable(const sts_msgtable& table);

// The row of a status, or null when no table has it.
const sts_message* sts_getmsg(sts_status status);

inline constexpr size_t kMaxMessageLength = 511;

// "-FAC-E-NAME, text" with the arguments filled in, cut to kMaxMessageLength. A system-call status
// takes one optional argument: what the call was made on.
std::string sts_msgl(sts_status status, sts_args args = {});

// As sts_msgl, looking in `table` before the process's tables.
std::string sts_msgl_from_tab(const sts_msgtable& table, sts_status status, sts_args args = {});

template <class... Args>
std::string sts_msg(sts_status status, const Args&... args) {
  return sts_msgl(status, std::initializer_list<sts_arg>{args...});
}

// A raised status, with its message.
class sts_error : public std::exception {
 public:
  explicit sts_error(sts_status status, sts_args args = {});

  sts_status status() const { return status_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  sts_status status_;
  std::string message_;
};

[[noreturn]] void sts_raisel(sts_status status, sts_args args);

template <class... Args>
[[noreturn]] void sts_raise(sts_status status, const Args&... args) {
  sts_raisel(status, std::initializer_list<sts_arg>{args...});
}

}  // namespace rv
