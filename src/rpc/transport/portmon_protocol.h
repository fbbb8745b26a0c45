// The port monitor's TCP protocol, and the client side of it. A connection carries one request and
// its reply, each a pm_message and a payload of text.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "runtime/status.h"

namespace rv {

inline constexpr uint16_t kDefaultPortmonPort = 7421;

enum class PmType : int32_t {
  kLookup = 1,
  kRegister = 20,    // payload: the address, a blank and the server's process id
  kUnregister = 21,  // the same

  kDisabled = 3,
  kUnknownName = 11,
  kBadRequest = 12,
  kAddress = 14,  // payload: the address
  kDone = 30,
  kNameInUse = 31,
  kNotRegistered = 32,
  kRefused = 33,
};

struct pm_message {
  PmType type;
  std::string name;  // of a database
  std::string payload;
};

bool pm_send(const Socket& socket, const pm_message& message);
// Nothing when no well-formed message arrives in time, or before `breaker` breaks the wait off.
std::optional<pm_message> pm_receive(const Socket& socket, Deadline deadline,
                                     const WaitBreaker* breaker = nullptr);
// For a socket that has something to read: whether it holds a whole message, one that pm_receive
// refuses, or the end of the stream, so that pm_receive waits for nothing.
bool pm_message_arrived(const Socket& socket);

// An address is a transport and a port: "tcp-7421".
std::string pm_address(uint16_t port);
std::optional<uint16_t> pm_address_port(std::string_view address);

// The monitor's port, read afresh: the first TCP entry of RAVONEL_PORTMON_ADDR (addresses separated
// by ':'), or without that variable the port of the service RAVONEL_PORTMON_NAME or the default.
// Nothing when the variable has no such entry.
std::optional<uint16_t> pm_configured_port();

struct ServerLocation {
  IpAddress address;  // on which the host's monitor answered
  uint16_t port;
};

// Asks the monitor of `host` (empty: this host). Fails with RVS-E-NOSUCHNODE, PMCONFAILED,
// CONNECTREJECT or NOSUCHSERVER; with PMCONFAILED at once once `breaker` breaks it off.
sts_status pm_lookup(const std::string& host, uint16_t monitor_port, std::string_view database,
                     ServerLocation& location, const WaitBreaker* breaker = nullptr);

// Announce and withdraw this process as the database's server to the monitor of this host. They
// fail with RVS-E-PMCONFAILED or a status of facility PM.
sts_status pm_register(uint16_t monitor_port, std::string_view database, uint16_t port);
sts_status pm_unregister(uint16_t monitor_port, std::string_view database, uint16_t port);

}  // namespace rv
