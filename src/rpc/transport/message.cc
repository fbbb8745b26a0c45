/*
 * Encodes and decodes the two messages of a remote call. A request has an in part with one 8-byte
 * slot per argument and the buffers that only go in, then an in-out part with the buffers that go
 * both ways, then a trailer; a reply has a header, the outgoing buffers and the trailer. Both
 * sides walk the arguments in the same order and take modes and directions from the function's
 * shapes, which must therefore agree. On the server, decode_header() comes first, then
 * decode_arguments(), then encode_reply().
 */
#include "rpc/transport/message.h"

#include "rpc/connection.h"
#include "rpc/name_field.h"
#include "rpc/transport/link.h"

namespace rv {
namespace {

constexpr size_t kAlignment = 8;
constexpr uint32_t kTrailer = 0xF1E2C3D4;

// Room for headers, slots and padding beside the largest payload.
constexpr size_t kEnvelopeSize = 4096;
// Half of the envelope is left to headers, slots and the trailer.
constexpr size_t kMaxBuffersSize = kRpcMaxMessageSize + kEnvelopeSize / 2;

// Each `length` is that of its part, header included.
struct InPartHeader {
  static constexpr uint32_t kMagic = 0x1234ABCD;
  uint32_t magic, length, function, argument_count;
};
struct InOutPartHeader {
  static constexpr uint32_t kMagic = 0x8765FE12;
  uint32_t magic, length, state, reserved;
};
struct ReplyHeader {
  static constexpr uint32_t kMagic = 0x13578642;
  uint32_t magic, length;
  sts_status error, status;
  uint32_t function, reserved;
};

// The slot of a record or array holds its element count and this bit, or 0 for null.
constexpr uint64_t kPresent = uint64_t{1} << 32;

bool is_buffer(const RpcShape& shape) { return shape.mode != RpcMode::kValue; }

// For these the caller gives only a capacity, so the reply carries the actual count ahead of the
// elements. The other outgoing buffers return with the count they had in the request.
bool is_out_buffer(const RpcShape& shape) {
  return shape.mode == RpcMode::kArray && shape.direction == RpcDirection::kOut;
}

// The space a buffer takes in a message: 3 elements of 4 bytes occupy 16 bytes, not 12.
size_t padded_size(const RpcShape& shape, uint64_t count) {
  return align_up(count * shape.element_size, kAlignment);
}

MutableBytes elements(const RpcShape& shape, const rvs_rpc_arg& arg, uint64_t count) {
  return {static_cast<uint8_t*>(arg.data), count * shape.element_size};
}

// Buffers that go both ways count towards both sums, as they travel in the request and again in
// the reply.
bool fits_a_message(std::span<const RpcShape> shapes, std::span<const rvs_rpc_arg> args) {
  size_t in = 0;
  size_t out = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!is_buffer(shapes[i]) || !args[i].data) continue;
    // Bounding the count first keeps the multiplication in padded_size() from overflowing.
    if (args[i].value > kMaxBuffersSize) return false;
    if (shapes[i].goes_in()) in += padded_size(shapes[i], args[i].value);
    if (shapes[i].goes_out()) out += padded_size(shapes[i], args[i].value);
  }
  return in <= kMaxBuffersSize && out <= kMaxBuffersSize;
}

void write_buffers(ByteWriter& out, RpcDirection direction, std::span<const RpcShape> shapes,
                   std::span<const rvs_rpc_arg> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!is_buffer(shapes[i]) || shapes[i].direction != direction || !args[i].data) continue;
    out.write_bytes(elements(shapes[i], args[i], args[i].value));
    out.align(kAlignment);
  }
}

// Takes a message apart from the front; a piece that is not there is null.
class Cutter {
 public:
  explicit Cutter(MutableBytes bytes) : rest_(bytes) {}

  uint8_t* cut(size_t size) {
    if (size > rest_.size()) return nullptr;
    // Returns the start of the old remainder while rest_ moves past the piece.
    return std::exchange(rest_, rest_.subspan(size)).data();
  }
  template <class T>
  std::optional<T> read() {
    const uint8_t* piece = cut(sizeof(T));
    if (!piece) return std::nullopt;
    return load<T>({piece, sizeof(T)});
  }
  size_t remaining() const { return rest_.size(); }

 private:
  MutableBytes rest_;
};

}  // namespace

size_t rpc_message_limit() { return kRpcMaxMessageSize + kEnvelopeSize; }

bool rpc_encode_request(ByteVector& message, const RpcSignature& function, uint32_t number,
                        std::span<const rvs_rpc_arg> args) {
  if (!fits_a_message(function.shapes, args)) return false;
  message.clear();
  ByteWriter out(message);
  out.write(InPartHeader{InPartHeader::kMagic, 0, number, static_cast<uint32_t>(args.size())});
  if (number == 0) out.write(NameField::of(function.name));
  for (size_t i = 0; i < args.size(); ++i) {
    // A present array of no elements is thus 0x100000000 and stays distinct from null, which is 0;
    // one of 10 elements is 0x10000000A.
    const uint64_t buffer_slot = args[i].data ? kPresent | args[i].value : 0;
    out.write(is_buffer(function.shapes[i]) ? buffer_slot : args[i].value);
  }
  write_buffers(out, RpcDirection::kIn, function.shapes, args);
  const size_t in_length = out.position();
  // The lengths are known only after the buffers are written, so both headers go out with 0 and
  // are patched. Without arguments, a numbered function gives 16 bytes for each part and 4 for the
  // trailer, 36 in all.
  out.patch(offsetof(InPartHeader, length), static_cast<uint32_t>(in_length));

  out.write(InOutPartHeader{InOutPartHeader::kMagic});
  write_buffers(out, RpcDirection::kInOut, function.shapes, args);
  out.patch(in_length + offsetof(InOutPartHeader, length),
            static_cast<uint32_t>(out.position() - in_length));
  out.write(kTrailer);
  return true;
}

std::optional<RpcOutcome> rpc_decode_reply(Bytes message, const RpcSignature& function,
                                           std::span<const rvs_rpc_arg> args) {
  if (message.size() < sizeof(ReplyHeader) + sizeof kTrailer) return std::nullopt;
  const auto header = load<ReplyHeader>(message);
  if (header.magic != ReplyHeader::kMagic || header.length != message.size() - sizeof kTrailer ||
      load<uint32_t>(message, header.length) != kTrailer) {
    return std::nullopt;
  }
  ByteReader in(message.first(header.length).subspan(sizeof header));
  // A reply with a failed error carries no buffers, so the header must then be all there is before
  // the trailer.
  for (size_t i = 0; i < args.size() && succeeded(header.error); ++i) {
    const RpcShape& shape = function.shapes[i];
    if (!shape.goes_out() || !args[i].data) continue;
    uint64_t count = args[i].value;
    if (is_out_buffer(shape)) {
      if (in.remaining() < sizeof count) return std::nullopt;
      count = in.read<uint64_t>();
    }
    // The count from the peer is held against the caller's capacity before it is multiplied or
    // used to write into the caller's memory.
    if (count > args[i].value || padded_size(shape, count) > in.remaining()) return std::nullopt;
    const MutableBytes target = elements(shape, args[i], count);
    // Consumes the padding as well, but copies only the elements.
    store_bytes(target, 0, in.read_bytes(padded_size(shape, count)).first(target.size()));
    if (is_out_buffer(shape)) *args[i].filled = count;
  }
  if (!in.at_end()) return std::nullopt;
  return RpcOutcome{header.error, header.status, header.function};
}

bool RpcRequest::decode_header(MutableBytes message) {
  message_ = message;
  // Until decode_arguments() has set the shapes again, encode_reply() finds no arguments and
  // writes a bare header.
  shapes_ = {};
  Cutter in(message);
  const auto header = in.read<InPartHeader>();
  if (!header || header->magic != InPartHeader::kMagic) return false;
  number_ = header->function;
  // Number 0 means that the function is called by name, and the name follows the header.
  if (number_ != 0) return true;
  const uint8_t* name = in.cut(sizeof(NameField));
  if (name) name_ = terminated_text({name, sizeof(NameField)});
  return name != nullptr;
}

bool RpcRequest::decode_arguments(const RpcSignature& function) {
  const std::span<const RpcShape> shapes = function.shapes;
  const auto header = load<InPartHeader>(message_);
  if (header.argument_count != shapes.size() || header.length > message_.size()) return false;
  Cutter in(message_.first(header.length));
  if (!in.cut(sizeof header + (number_ == 0 ? sizeof(NameField) : 0))) return false;
  const uint8_t* slots = in.cut(shapes.size() * sizeof(uint64_t));

  Cutter in_out(message_.subspan(header.length));
  const auto second = in_out.read<InOutPartHeader>();
  // Both lengths and the trailer must add up to exactly the message, so no stray bytes can hide
  // between or behind the parts.
  if (!slots || !second || second->magic != InOutPartHeader::kMagic ||
      size_t{header.length} + second->length + sizeof kTrailer != message_.size()) {
    return false;
  }

  // Where each result that only goes out will lie in results_.
  std::array<std::optional<size_t>, kRpcMaxArguments> result_offsets;
  size_t results_size = 0;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const auto slot = load<uint64_t>({slots + i * sizeof(uint64_t), sizeof(uint64_t)});
    filled_[i] = 0;
    args_[i] = {slot, nullptr, &filled_[i]};
    if (!is_buffer(shapes[i]) || slot == 0) continue;
    // The exclusive or removes the presence bit. A slot that lacks the bit gains it instead: 5
    // becomes 0x100000005, a count meant to fail the size check.
    const uint64_t count = args_[i].value = slot ^ kPresent;
    if (count > kMaxBuffersSize || (shapes[i].mode == RpcMode::kRecord && count != 1)) return false;
    const size_t size = padded_size(shapes[i], count);
    if (shapes[i].goes_in()) {
      // Incoming arguments point straight into the message, so its bytes must outlive the call;
      // those that go both ways are also updated there.
      args_[i].data = (shapes[i].goes_out() ? in_out : in).cut(size);
      if (!args_[i].data) return false;
    } else {
      // Only an offset is kept, since results_ is not allocated until the total is known and the
      // whole message has passed its checks.
      result_offsets[i] = results_size;
      results_size += size;
    }
  }
  if (in.remaining() != 0 || in_out.read<uint32_t>() != kTrailer || in_out.remaining() != 0 ||
      !make_room_for_results(results_size)) {
    return false;
  }
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (result_offsets[i]) args_[i].data = results_.data() + *result_offsets[i];
  }
  shapes_ = shapes;
  return fits_a_message(shapes, std::span(args_).first(shapes.size()));
}

bool RpcRequest::make_room_for_results(size_t size) {
  if (size > kMaxBuffersSize) return false;
  results_.assign(size + 1, 0);  // never empty, so that a buffer of no elements is not null
  return true;
}

void RpcRequest::encode_reply(ByteVector& message, const RpcOutcome& outcome) {
  message.clear();
  ByteWriter out(message);
  out.write(ReplyHeader{ReplyHeader::kMagic, 0, outcome.error, outcome.status, outcome.number});
  for (size_t i = 0; i < shapes_.size() && succeeded(outcome.error); ++i) {
    if (!shapes_[i].goes_out() || !args_[i].data) continue;
    // A function that never sets the filled count of an outgoing array returns no elements,
    // because decode_arguments() starts it at 0.
    const uint64_t count = is_out_buffer(shapes_[i]) ? filled_[i] : args_[i].value;
    if (is_out_buffer(shapes_[i])) out.write(count);
    out.write_bytes(elements(shapes_[i], args_[i], count));
    out.align(kAlignment);
  }
  out.patch(offsetof(ReplyHeader, length), static_cast<uint32_t>(out.position()));
  out.write(kTrailer);
  release_if_oversized(results_);
}

}  // namespace rv
