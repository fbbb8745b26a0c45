/*
 * Sends messages behind a magic and a length, and receives them through one buffer that may hold
 * several at once. received_ marks the end of the data and consumed_ the end of the frame last
 * handed out; each receive() first drops that frame, then reads only if the next one is
 * incomplete.
 */
#include "rpc/transport/link.h"

#include <algorithm>

namespace rv {
namespace {

constexpr size_t kInitialBufferSize = 4096;
constexpr size_t kKeptBufferSize = 4 << 20;

}  // namespace

void release_if_oversized(ByteVector& buffer) {
  // Assigning a new vector frees the memory, which clear() would keep.
  if (buffer.capacity() > kKeptBufferSize) buffer = ByteVector();
}

bool Link::send(Bytes message) const {
  const net_frame frame{net_frame::kMagic, static_cast<uint32_t>(message.size())};
  return socket_.send(bytes_of(frame), message);
}

bool Link::send_frames(Bytes frames) const { return socket_.send(frames); }

void append_frame(ByteVector& frames, Bytes message) {
  const net_frame frame{net_frame::kMagic, static_cast<uint32_t>(message.size())};
  const Bytes head = bytes_of(frame);
  frames.insert(frames.end(), head.begin(), head.end());
  frames.insert(frames.end(), message.begin(), message.end());
}

std::optional<MutableBytes> Link::receive(size_t limit, Deadline deadline) {
  const auto fail = [this](Failure failure) {
    failure_ = failure;
    return std::nullopt;
  };
  discard_last_message();
  if (!fill(sizeof(net_frame), deadline)) return fail(Failure::kClosed);
  const auto frame = load<net_frame>(buffer_);
  if (frame.magic == net_frame::kSwappedMagic) return fail(Failure::kOtherByteOrder);
  // The length is checked before any wait for the message, so an excessive one is refused at once.
  if (frame.magic != net_frame::kMagic || frame.length > limit) return fail(Failure::kBadFrame);
  if (!fill(sizeof frame + frame.length, deadline)) return fail(Failure::kClosed);
  // A length of 100 makes this 108; bytes beyond it belong to the next message.
  consumed_ = sizeof frame + frame.length;
  return MutableBytes(buffer_).subspan(sizeof frame, frame.length);
}

bool Link::holds_next_message() const {
  const Bytes rest = Bytes(buffer_).subspan(consumed_, received_ - consumed_);
  if (rest.size() < sizeof(net_frame)) return false;
  const auto frame = load<net_frame>(rest);
  return frame.magic == net_frame::kMagic && rest.size() - sizeof frame >= frame.length;
}

void Link::discard_last_message() {
  // With 300 bytes received and 108 consumed, the remaining 192 move to the front. The buffer may
  // be released only when nothing remains.
  store_bytes(buffer_, 0, Bytes(buffer_).subspan(consumed_, received_ - consumed_));
  received_ -= consumed_;
  consumed_ = 0;
  if (received_ == 0) release_if_oversized(buffer_);
}

// `size` counts from the start of the buffer, not from what has already arrived.
bool Link::fill(size_t size, Deadline deadline) {
  while (received_ < size) {
    // The buffer grows with what arrives, not with what a frame announces.
    if (received_ == buffer_.size()) buffer_.resize(std::max(kInitialBufferSize, 2 * received_));
    const size_t count = socket_.receive_some(MutableBytes(buffer_).subspan(received_), deadline);
    if (count == 0) return false;
    received_ += count;
  }
  return true;
}

}  // namespace rv
