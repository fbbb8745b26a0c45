// Stream sockets: TCP over IPv4 and IPv6, and sockets named by a path on this host.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace rv {

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

inline Deadline deadline_in(std::chrono::milliseconds time) {
  return std::chrono::steady_clock::now() + time;
}

// An IPv6 address, or an IPv4 address in its mapped form.
struct IpAddress {
  std::array<uint8_t, 16> bytes{};
  uint32_t scope = 0;

  bool operator==(const IpAddress& other) const { return bytes == other.bytes; }
  bool is_v4() const;
  bool is_loopback() const;
  std::string text() const;
};

// The addresses of a name or of a numeric address; none when it is unknown. The empty name stands
// for the loopback addresses.
std::vector<IpAddress> resolve_host(const std::string& host);

// The TCP port of a name in the system's list of services.
std::optional<uint16_t> service_port(const std::string& name);

// Owns an open descriptor.
class Descriptor {
 public:
  explicit Descriptor(int number = -1) : number_(number) {}
  Descriptor(Descriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
  Descriptor& operator=(Descriptor other) noexcept {
    std::swap(number_, other.number_);
    return *this;
  }
  ~Descriptor();

  explicit operator bool() const { return number_ >= 0; }
  int number() const { return number_; }

 private:
  int number_;
};

// Ends, from any thread and for good, the waits to which it is given: a connect or a receive that
// waits for a peer then ends at once, as if its deadline had passed.
class WaitBreaker {
 public:
  WaitBreaker();

  void break_off() const;
  bool broken() const;
  int number() const { return event_.number(); }  // readable once broken off

 private:
  Descriptor event_;
};

// One end of a connection. Sends are not delayed, and a closed peer raises no signal.
class Socket {
 public:
  Socket() = default;
  explicit Socket(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

  // These give a closed socket and set `error` when they fail; a connect that `breaker` breaks
  // off fails with operation_canceled.
  static Socket connect(const IpAddress& address, uint16_t port, Deadline deadline,
                        std::error_code& error, const WaitBreaker* breaker = nullptr);
  static Socket connect_path(const std::string& path, std::error_code& error);

  explicit operator bool() const { return static_cast<bool>(descriptor_); }
  int number() const { return descriptor_.number(); }

  // Sends both parts whole, as one write. False when the link is lost.
  bool send(std::span<const uint8_t> first, std::span<const uint8_t> second = {}) const;

  // Receives at least one byte; 0 when the link is closed or lost, the deadline has passed or
  // `breaker` has broken the wait off.
  size_t receive_some(std::span<uint8_t> room, Deadline deadline = kNoDeadline,
                      const WaitBreaker* breaker = nullptr) const;
  bool receive(std::span<uint8_t> whole, Deadline deadline = kNoDeadline,
               const WaitBreaker* breaker = nullptr) const;
  // Without waiting, and leaving the bytes to be received: what is there now.
  size_t peek(std::span<uint8_t> room) const;
  size_t readable_bytes() const;

  // The peer reads the end of the stream, and may still answer.
  void stop_sending() const;
  // From any thread; ends a send or receive in progress.
  void shutdown() const;

  void enable_keepalive() const;

  // For TCP sockets.
  IpAddress local_address() const;
  IpAddress peer_address() const;
  bool peer_is_local() const;
  // The account that owns the other end, when that is an open socket on this host.
  std::optional<std::string> peer_account() const;

  // The other end of a TCP connection that is open on this host: who owns it, and the number by
  // which its process's descriptor names it (see process_holds_socket).
  struct LocalPeer {
    uint32_t user_id;
    uint64_t inode;
  };
  std::optional<LocalPeer> local_peer() const;

  // For sockets named by a path: the user that the other end runs as.
  std::optional<uint32_t> peer_user_id() const;

 private:
  Descriptor descriptor_;
};

class Listener {
 public:
  // On every address of the host, of both families. Port 0 takes any free one.
  std::error_code open(uint16_t port);
  // Replaces what a former listener left at the path. Only the owner and the group may connect.
  std::error_code open_path(const std::string& path);

  uint16_t port() const;
  int number() const { return descriptor_.number(); }

  // Waits for the next connection; a closed socket once `stop` has been called.
  Socket accept() const;

  // From any thread. Later connects are refused.
  void stop();

 private:
  Descriptor descriptor_;
  std::atomic<bool> stopped_ = false;
};

// The positions of the descriptors that can be read without waiting, have lost their peer or, for
// a listener, have a connection to accept (or have been stopped); none once the deadline passes.
std::vector<size_t> ready_to_read(std::span<const int> descriptors, Deadline deadline);

// Tells one thread which of many sockets have lost their peer, without reading from them.
class HangupWatcher {
 public:
  HangupWatcher();

  // Each socket is reported once, under its non-zero `id`; closing it ends the watch.
  void watch(const Socket& socket, uint32_t id) const;

  // Waits for the next hangup; nothing once `stop` has been called.
  std::optional<uint32_t> next() const;
  void stop() const;

 private:
  Descriptor poller_;
  Descriptor stop_event_;
};

}  // namespace rv
