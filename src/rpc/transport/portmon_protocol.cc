/*
 * Finds the port monitor's port and exchanges one request and one reply with it over TCP.
 * pm_lookup, pm_register and pm_unregister build a pm_message and pass it to ask, which connects,
 * sends and receives; they then turn the type of the reply into a status. pm_send and pm_receive
 * convert between a pm_message and the packed header with its payload. Ports travel as text,
 * written by pm_address and read by pm_address_port.
 */
#include "rpc/transport/portmon_protocol.h"

#include <fmt/core.h>

#include <charconv>

#include "platform/daemon.h"
#include "rpc/name_field.h"
#include "rpc/transport/portmon_control.h"
#include "runtime/bytes.h"
#include "runtime/environment.h"
#include "runtime/sysinfo.h"

namespace rv {
namespace {

constexpr std::string_view kTcpPrefix = "tcp-";
constexpr char kDefaultServiceName[] = "rvportmon";
constexpr uint32_t kMaxPayloadLength = 256;
constexpr std::chrono::seconds kAnswerTimeLimit(15);

// Unlike every other format, the two words are in network byte order.
struct PmHeader {
  uint32_t type;
  uint32_t payload_length;
  NameField name;
};
// The header is sent and received as raw bytes, so its size is part of the protocol.
static_assert(sizeof(PmHeader) == 40);

// Serves both directions. kRegister, 20 or 0x14, leaves as the bytes 00 00 00 14.
uint32_t swap_bytes(uint32_t word) { return __builtin_bswap32(word); }

// Tries the host's addresses in turn until a monitor answers, or `breaker` breaks it off.
sts_status ask(const std::string& host, uint16_t monitor_port, const pm_message& request,
               pm_message& reply, IpAddress& answering, const WaitBreaker* breaker = nullptr) {
  const std::vector<IpAddress> addresses = resolve_host(host);
  if (addresses.empty()) return sts::rvs::NOSUCHNODE;
  for (const IpAddress& address : addresses) {
    // A break during a connect or a receive looks like a failure of that address; this check then
    // keeps the loop from trying the next.
    if (breaker && breaker->broken()) break;
    // Each address gets its own 15 seconds, so a host with two silent addresses can take 30.
    const Deadline deadline = deadline_in(kAnswerTimeLimit);
    std::error_code error;
    const Socket socket = Socket::connect(address, monitor_port, deadline, error, breaker);
    if (error || !pm_send(socket, request)) continue;
    // Any well-formed reply ends the search, even a refusal, which the caller has to interpret.
    if (std::optional<pm_message> answer = pm_receive(socket, deadline, breaker)) {
      reply = std::move(*answer);
      answering = address;
      return sts::OK;
    }
  }
  return sts::rvs::PMCONFAILED;
}

sts_status change_registration(PmType type, uint16_t monitor_port, std::string_view database,
                               uint16_t port) {
  // For port 7421 and process 1234 the payload is "tcp-7421 1234".
  const pm_message request{type, std::string(database),
                           fmt::format("{} {}", pm_address(port), process_id())};
  pm_message reply;
  IpAddress answering;
  if (const sts_status status = ask("", monitor_port, request, reply, answering); failed(status)) {
    return status;
  }
  switch (reply.type) {
    case PmType::kDone:
      return sts::OK;
    case PmType::kNameInUse:
      return sts::pm::NAMEINUSE;
    case PmType::kNotRegistered:
      return sts::pm::NOTREGISTERED;
    case PmType::kDisabled:
      return sts::pm::DISABLED;
    // Also catches numbers outside PmType, since pm_receive casts the type without checking it.
    default:
      return sts::pm::REFUSED;
  }
}

}  // namespace

std::string pm_file_path(std::string_view directory, std::string_view monitor,
                         std::string_view extension) {
  return fmt::format("{}/{}.{}{}", directory, monitor, SysInfoNodeName(), extension);
}

bool pm_send(const Socket& socket, const pm_message& message) {
  const PmHeader header{swap_bytes(static_cast<uint32_t>(message.type)),
                        swap_bytes(static_cast<uint32_t>(message.payload.size())),
                        NameField::of(message.name)};
  return socket.send(bytes_of(header), text_bytes(message.payload));
}

std::optional<pm_message> pm_receive(const Socket& socket, Deadline deadline,
                                     const WaitBreaker* breaker) {
  PmHeader header;
  if (!socket.receive(mutable_bytes_of(header), deadline, breaker)) return std::nullopt;
  const uint32_t length = swap_bytes(header.payload_length);
  // Checked before the allocation, so a peer's length cannot ask for more than 256 bytes.
  if (length > kMaxPayloadLength) return std::nullopt;
  ByteVector payload(length);
  if (!socket.receive(payload, deadline, breaker)) return std::nullopt;
  return pm_message{static_cast<PmType>(swap_bytes(header.type)), std::string(header.name.view()),
                    std::string(terminated_text(payload))};
}

bool pm_message_arrived(const Socket& socket) {
  const size_t readable = socket.readable_bytes();
  // The socket was reported readable, so no bytes means the end of the stream.
  if (readable == 0) return true;
  PmHeader header;
  // Peeking leaves the header in place for pm_receive.
  if (readable < sizeof header || socket.peek(mutable_bytes_of(header)) < sizeof header) {
    return false;
  }
  const uint32_t length = swap_bytes(header.payload_length);
  // An oversized length counts as arrived because pm_receive refuses it without waiting for the
  // payload. Otherwise a length of 10 needs 50 readable bytes.
  return length > kMaxPayloadLength || readable >= sizeof header + length;
}

std::string pm_address(uint16_t port) { return fmt::format("{}{}", kTcpPrefix, port); }

std::optional<uint16_t> pm_address_port(std::string_view address) {
  if (!address.starts_with(kTcpPrefix)) return std::nullopt;
  uint16_t port = 0;
  const auto [end, error] =
      std::from_chars(address.begin() + kTcpPrefix.size(), address.end(), port);
  // Refuses "tcp-", "tcp-70000" (too large for the type), "tcp-7421x" (text left over) and
  // "tcp-0".
  if (error != std::errc() || end != address.end() || port == 0) return std::nullopt;
  return port;
}

std::optional<uint16_t> pm_configured_port() {
  const std::optional<std::string> addresses = rvs_getenv_registry("RAVONEL_PORTMON_ADDR");
  if (!addresses) {
    return service_port(rvs_getenv_registry("RAVONEL_PORTMON_NAME").value_or(kDefaultServiceName))
        .value_or(kDefaultPortmonPort);
  }
  for (std::string_view rest = *addresses;;) {
    const size_t separator = rest.find(':');
    // For the last entry `separator` is npos, and substr then takes all that is left. With
    // "abc:tcp-7421" the first round finds no port and the second returns 7421.
    if (const std::optional<uint16_t> port = pm_address_port(rest.substr(0, separator)))
      return port;
    // A variable that is set but has no TCP entry does not fall back to the default port.
    if (separator == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

sts_status pm_lookup(const std::string& host, uint16_t monitor_port, std::string_view database,
                     ServerLocation& location, const WaitBreaker* breaker) {
  pm_message reply;
  // `ask` fills in the address as soon as a monitor answers, before the reply is judged, so
  // `location` is complete only when the result is OK.
  const sts_status status = ask(host, monitor_port, {PmType::kLookup, std::string(database)}, reply,
                                location.address, breaker);
  if (failed(status)) return status;
  if (reply.type == PmType::kDisabled) return sts::rvs::CONNECTREJECT;
  if (reply.type != PmType::kAddress) return sts::rvs::NOSUCHSERVER;
  const std::optional<uint16_t> port = pm_address_port(reply.payload);
  // An address that cannot be read counts as a failure of the monitor, not as a missing server.
  if (!port) return sts::rvs::PMCONFAILED;
  location.port = *port;
  return sts::OK;
}

sts_status pm_register(uint16_t monitor_port, std::string_view database, uint16_t port) {
  return change_registration(PmType::kRegister, monitor_port, database, port);
}

sts_status pm_unregister(uint16_t monitor_port, std::string_view database, uint16_t port) {
  return change_registration(PmType::kUnregister, monitor_port, database, port);
}

}  // namespace rv
