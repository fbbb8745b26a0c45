// Framed messages over a TCP connection.

#pragma once

#include <cstdint>
#include <optional>

#include "platform/socket.h"
#include "runtime/bytes.h"

namespace rv {

// Precedes every message on a link.
struct net_frame {
  static constexpr uint32_t kMagic = 0x010D060C;
  static constexpr uint32_t kSwappedMagic = 0x0C060D01;

  uint32_t magic;
  uint32_t length;  // of what follows
};

// One thread at a time sends and receives. A short message costs one system call each way.
class Link {
 public:
  enum class Failure { kNone, kClosed, kBadFrame, kOtherByteOrder };

  explicit Link(Socket socket) : socket_(std::move(socket)) {}

  const Socket& socket() const { return socket_; }

  bool send(Bytes message) const;
  // Messages that append_frame has laid one behind the other, in one go.
  bool send_frames(Bytes frames) const;

  // The next message, aligned to eight bytes and valid until the next receive. Nothing, with the
  // reason in failure(), when the link ends, the deadline passes or the frame is not one of at most
  // `limit` bytes; the link is then of no further use.
  std::optional<MutableBytes> receive(size_t limit, Deadline deadline = kNoDeadline);
  Failure failure() const { return failure_; }
  // Whether a whole message has arrived behind the one last handed out, so that the next receive
  // will not wait for the peer.
  bool holds_next_message() const;

 private:
  void discard_last_message();
  bool fill(size_t size, Deadline deadline);

  Socket socket_;
  ByteVector buffer_;
  size_t received_ = 0;  // bytes of the buffer that hold data
  size_t consumed_ = 0;  // of those, the frame that was last handed out
  Failure failure_ = Failure::kNone;
};

// Appends `message` to `frames`, behind its frame.
void append_frame(ByteVector& frames, Bytes message);

// Gives back the memory that one unusually large message has left in a connection's buffer.
void release_if_oversized(ByteVector& buffer);

}  // namespace rv
