#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

namespace rv {
namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr size_t kV4Size = 4;
constexpr uint8_t kV4LoopbackNetwork = 127;
constexpr size_t kLookupBufferSize = 16384;

std::error_code last_error() { return {errno, std::generic_category()}; }

void set_option(int socket, int level, int option, int value) {
  setsockopt(socket, level, option, &value, sizeof value);
}

// An address and port in the system's form.
struct Endpoint {
  Endpoint() = default;
  Endpoint(const IpAddress& address, uint16_t port) {
    if (address.is_v4()) {
      v4 = {.sin_family = AF_INET, .sin_port = htons(port)};
      std::memcpy(&v4.sin_addr, &address.bytes[kMappedPrefix.size()], kV4Size);
      size = sizeof v4;
    } else {
      v6 = {.sin6_family = AF_INET6, .sin6_port = htons(port), .sin6_scope_id = address.scope};
      std::memcpy(&v6.sin6_addr, address.bytes.data(), address.bytes.size());
    }
  }

  static Endpoint local(int socket) {
    Endpoint endpoint;
    getsockname(socket, &endpoint.any, &endpoint.size);
    return endpoint;
  }
  static Endpoint peer(int socket) {
    Endpoint endpoint;
    getpeername(socket, &endpoint.any, &endpoint.size);
    return endpoint;
  }

  uint16_t port() const { return ntohs(any.sa_family == AF_INET ? v4.sin_port : v6.sin6_port); }

  IpAddress address() const {
    IpAddress address;
    if (any.sa_family == AF_INET) {
      std::ranges::copy(kMappedPrefix, address.bytes.begin());
      std::memcpy(&address.bytes[kMappedPrefix.size()], &v4.sin_addr, kV4Size);
    } else if (any.sa_family == AF_INET6) {
      std::memcpy(address.bytes.data(), &v6.sin6_addr, address.bytes.size());
      address.scope = v6.sin6_scope_id;
    }
    return address;
  }

  union {
    sockaddr_in6 v6{};
    sockaddr_in v4;
    sockaddr any;
  };
  socklen_t size = sizeof v6;
};

// A socket address holds about a hundred characters, so a longer path is reached through a
// descriptor of its directory.
struct PathEndpoint {
  explicit PathEndpoint(std::string path) {
    if (const size_t slash = path.rfind('/');
        path.size() >= sizeof address.sun_path && slash != std::string::npos) {
      directory = Descriptor(::open(path.substr(0, slash).c_str(), O_PATH | O_CLOEXEC));
      path = "/proc/self/fd/" + std::to_string(directory.number()) + path.substr(slash);
    }
    fits = path.size() < sizeof address.sun_path;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
  }

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }

  Descriptor directory;
  sockaddr_un address{.sun_family = AF_UNIX};
  bool fits;
};

// False when the deadline passes or the breaker breaks the wait off first.
bool await(int socket, short event, Deadline deadline, const WaitBreaker* breaker = nullptr) {
  using std::chrono::milliseconds;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    const int timeout = deadline == kNoDeadline
                            ? -1
                            : static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    pollfd requests[] = {{.fd = socket, .events = event},
                         {.fd = breaker ? breaker->number() : -1, .events = POLLIN}};
    const int ready = poll(requests, breaker ? 2 : 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && requests[1].revents == 0 && requests[0].revents != 0;
  }
}

// Asks the kernel about the TCP socket that leads from `source` to `target`.
std::optional<Socket::LocalPeer> socket_owner(const Endpoint& source, const Endpoint& target) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  const bool v4 = source.address().is_v4();
  const size_t skip = v4 ? kMappedPrefix.size() : 0;
  const size_t size = v4 ? kV4Size : sizeof(in6_addr);
  request.header = {sizeof request, SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST};
  request.body.sdiag_family = v4 ? AF_INET : AF_INET6;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.id.idiag_sport = htons(source.port());
  request.body.id.idiag_dport = htons(target.port());
  request.body.id.idiag_if = source.address().scope;
  std::memcpy(request.body.id.idiag_src, source.address().bytes.data() + skip, size);
  std::memcpy(request.body.id.idiag_dst, target.address().bytes.data() + skip, size);
  std::ranges::fill(request.body.id.idiag_cookie, INET_DIAG_NOCOOKIE);

  struct {
    nlmsghdr header;
    inet_diag_msg body;
  } reply{};
  const Descriptor kernel(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!kernel || send(kernel.number(), &request, sizeof request, 0) < 0 ||
      recv(kernel.number(), &reply, sizeof reply, 0) != sizeof reply ||
      reply.header.nlmsg_type != SOCK_DIAG_BY_FAMILY) {
    return std::nullopt;
  }
  // A socket that its process has closed is reported as the superuser's, and without an exact match
  // the answer may describe a listener.
  if (reply.body.idiag_state != TCP_ESTABLISHED || reply.body.idiag_inode == 0) return std::nullopt;
  return Socket::LocalPeer{reply.body.idiag_uid, reply.body.idiag_inode};
}

}  // namespace

bool IpAddress::is_v4() const {
  return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin());
}

bool IpAddress::is_loopback() const {
  if (is_v4()) return bytes[kMappedPrefix.size()] == kV4LoopbackNetwork;
  return std::memcmp(bytes.data(), &in6addr_loopback, bytes.size()) == 0;
}

std::string IpAddress::text() const {
  char text[INET6_ADDRSTRLEN];
  return is_v4() ? inet_ntop(AF_INET, &bytes[kMappedPrefix.size()], text, sizeof text)
                 : inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
}

std::vector<IpAddress> resolve_host(const std::string& host) {
  if (host.empty()) return {resolve_host("127.0.0.1").at(0), resolve_host("::1").at(0)};
  const addrinfo hints{.ai_socktype = SOCK_STREAM};
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<IpAddress> addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    Endpoint endpoint;
    std::memcpy(&endpoint.v6, entry->ai_addr, std::min(entry->ai_addrlen, endpoint.size));
    addresses.push_back(endpoint.address());
  }
  freeaddrinfo(found);
  return addresses;
}

std::optional<uint16_t> service_port(const std::string& name) {
  servent entry;
  servent* found = nullptr;
  std::vector<char> buffer(kLookupBufferSize);
  getservbyname_r(name.c_str(), "tcp", &entry, buffer.data(), buffer.size(), &found);
  if (!found) return std::nullopt;
  return ntohs(static_cast<uint16_t>(found->s_port));
}

Descriptor::~Descriptor() {
  if (number_ >= 0) close(number_);
}

WaitBreaker::WaitBreaker() : event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!event_) throw std::system_error(last_error(), "eventfd");
}

// The count is never read back, so that every later wait sees it too.
void WaitBreaker::break_off() const { eventfd_write(event_.number(), 1); }

bool WaitBreaker::broken() const {
  pollfd request{.fd = event_.number(), .events = POLLIN};
  return poll(&request, 1, 0) > 0;
}

Socket Socket::connect(const IpAddress& address, uint16_t port, Deadline deadline,
                       std::error_code& error, const WaitBreaker* breaker) {
  if (breaker && breaker->broken()) {
    error = std::make_error_code(std::errc::operation_canceled);
    return {};
  }
  const Endpoint endpoint(address, port);
  Descriptor descriptor(
      socket(endpoint.any.sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int number = descriptor.number();
  if (!descriptor ||
      (::connect(number, &endpoint.any, endpoint.size) != 0 && errno != EINPROGRESS)) {
    error = last_error();
    return {};
  }
  int outcome = ETIMEDOUT;
  socklen_t size = sizeof outcome;
  if (await(number, POLLOUT, deadline, breaker)) {
    getsockopt(number, SOL_SOCKET, SO_ERROR, &outcome, &size);
  } else if (breaker && breaker->broken()) {
    outcome = ECANCELED;
  }
  error = {outcome, std::generic_category()};
  if (error) return {};
  fcntl(number, F_SETFL, 0);
  set_option(number, IPPROTO_TCP, TCP_NODELAY, 1);
  return Socket(std::move(descriptor));
}

Socket Socket::connect_path(const std::string& path, std::error_code& error) {
  const PathEndpoint endpoint(path);
  Descriptor descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!endpoint.fits) {
    error = std::make_error_code(std::errc::filename_too_long);
  } else if (!descriptor ||
             ::connect(descriptor.number(), endpoint.get(), sizeof endpoint.address) != 0) {
    error = last_error();
  } else {
    error = {};
  }
  return error ? Socket() : Socket(std::move(descriptor));
}

bool Socket::send(std::span<const uint8_t> first, std::span<const uint8_t> second) const {
  while (!first.empty() || !second.empty()) {
    iovec parts[] = {{const_cast<uint8_t*>(first.data()), first.size()},
                     {const_cast<uint8_t*>(second.data()), second.size()}};
    const msghdr message{.msg_iov = parts, .msg_iovlen = std::size(parts)};
    const ssize_t sent = second.empty() ? ::send(number(), first.data(), first.size(), MSG_NOSIGNAL)
                                        : sendmsg(number(), &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const size_t of_first = std::min<size_t>(sent, first.size());
    first = first.subspan(of_first);
    second = second.subspan(sent - of_first);
  }
  return true;
}

size_t Socket::receive_some(std::span<uint8_t> room, Deadline deadline,
                            const WaitBreaker* breaker) const {
  if ((deadline != kNoDeadline || breaker) && !await(number(), POLLIN, deadline, breaker)) return 0;
  for (;;) {
    const ssize_t received = recv(number(), room.data(), room.size(), 0);
    if (received >= 0) return received;
    if (errno != EINTR) return 0;
  }
}

size_t Socket::peek(std::span<uint8_t> room) const {
  for (;;) {
    const ssize_t received = recv(number(), room.data(), room.size(), MSG_PEEK | MSG_DONTWAIT);
    if (received >= 0) return received;
    if (errno != EINTR) return 0;
  }
}

size_t Socket::readable_bytes() const {
  int readable = 0;
  return ioctl(number(), FIONREAD, &readable) == 0 && readable > 0 ? readable : 0;
}

bool Socket::receive(std::span<uint8_t> whole, Deadline deadline,
                     const WaitBreaker* breaker) const {
  while (!whole.empty()) {
    const size_t received = receive_some(whole, deadline, breaker);
    if (received == 0) return false;
    whole = whole.subspan(received);
  }
  return true;
}

void Socket::stop_sending() const { ::shutdown(number(), SHUT_WR); }

void Socket::shutdown() const { ::shutdown(number(), SHUT_RDWR); }

void Socket::enable_keepalive() const { set_option(number(), SOL_SOCKET, SO_KEEPALIVE, 1); }

IpAddress Socket::local_address() const { return Endpoint::local(number()).address(); }

IpAddress Socket::peer_address() const { return Endpoint::peer(number()).address(); }

bool Socket::peer_is_local() const {
  const IpAddress peer = peer_address();
  return peer.is_loopback() || peer == local_address();
}

std::optional<uint32_t> Socket::peer_user_id() const {
  ucred peer;
  socklen_t size = sizeof peer;
  if (::getsockopt(number(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}

std::optional<Socket::LocalPeer> Socket::local_peer() const {
  if (!peer_is_local()) return std::nullopt;
  return socket_owner(Endpoint::peer(number()), Endpoint::local(number()));
}

std::optional<std::string> Socket::peer_account() const {
  const std::optional<LocalPeer> peer = local_peer();
  if (!peer) return std::nullopt;
  passwd entry;
  passwd* found = nullptr;
  std::vector<char> buffer(kLookupBufferSize);
  getpwuid_r(peer->user_id, &entry, buffer.data(), buffer.size(), &found);
  return found ? found->pw_name : std::to_string(peer->user_id);
}

std::error_code Listener::open(uint16_t port) {
  Endpoint endpoint(IpAddress{}, port);
  Descriptor descriptor(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (descriptor) {
    set_option(descriptor.number(), IPPROTO_IPV6, IPV6_V6ONLY, 0);
  } else {
    endpoint = Endpoint(resolve_host("0.0.0.0").at(0), port);
    descriptor = Descriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!descriptor) return last_error();
  }
  set_option(descriptor.number(), SOL_SOCKET, SO_REUSEADDR, 1);
  set_option(descriptor.number(), IPPROTO_TCP, TCP_NODELAY, 1);  // accepted sockets inherit it
  if (bind(descriptor.number(), &endpoint.any, endpoint.size) != 0 ||
      listen(descriptor.number(), SOMAXCONN) != 0) {
    return last_error();
  }
  descriptor_ = std::move(descriptor);
  return {};
}

std::error_code Listener::open_path(const std::string& path) {
  const PathEndpoint endpoint(path);
  if (!endpoint.fits) return std::make_error_code(std::errc::filename_too_long);
  Descriptor descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  unlink(path.c_str());
  if (!descriptor || bind(descriptor.number(), endpoint.get(), sizeof endpoint.address) != 0 ||
      chmod(path.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) != 0 ||
      listen(descriptor.number(), SOMAXCONN) != 0) {
    return last_error();
  }
  descriptor_ = std::move(descriptor);
  return {};
}

uint16_t Listener::port() const { return Endpoint::local(descriptor_.number()).port(); }

Socket Listener::accept() const {
  while (!stopped_) {
    Descriptor accepted(accept4(descriptor_.number(), nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted) return Socket(std::move(accepted));
    // Out of descriptors or memory: the connection stays queued until others have ended.
    if (!stopped_ && errno != EINTR && errno != ECONNABORTED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return {};
}

void Listener::stop() {
  stopped_ = true;
  ::shutdown(descriptor_.number(), SHUT_RDWR);
}

std::vector<size_t> ready_to_read(std::span<const int> descriptors, Deadline deadline) {
  std::vector<pollfd> requests;
  for (const int descriptor : descriptors) requests.push_back({.fd = descriptor, .events = POLLIN});
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = poll(requests.data(), requests.size(),
                           static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    std::vector<size_t> positions;
    for (size_t at = 0; ready > 0 && at < requests.size(); ++at) {
      if (requests[at].revents != 0) positions.push_back(at);
    }
    return positions;
  }
}

HangupWatcher::HangupWatcher()
    : poller_(epoll_create1(EPOLL_CLOEXEC)), stop_event_(eventfd(0, EFD_CLOEXEC)) {
  epoll_event stop{.events = EPOLLIN, .data = {.u32 = 0}};
  if (epoll_ctl(poller_.number(), EPOLL_CTL_ADD, stop_event_.number(), &stop) != 0) {
    throw std::system_error(last_error(), "epoll");
  }
}

void HangupWatcher::watch(const Socket& socket, uint32_t id) const {
  epoll_event hangup{.events = EPOLLRDHUP | EPOLLONESHOT, .data = {.u32 = id}};
  epoll_ctl(poller_.number(), EPOLL_CTL_ADD, socket.number(), &hangup);
}

std::optional<uint32_t> HangupWatcher::next() const {
  epoll_event event{};
  while (epoll_wait(poller_.number(), &event, 1, -1) < 0 && errno == EINTR) {
  }
  const uint32_t id = event.data.u32;
  if (id == 0) return std::nullopt;
  return id;
}

void HangupWatcher::stop() const { eventfd_write(stop_event_.number(), 1); }

}  // namespace rv
