// Requests and replies on the wire. rpc/README.md draws the layouts.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rpc/call.h"
#include "runtime/bytes.h"

namespace rv {

struct RpcOutcome {
  sts_status error = sts::OK;   // a failure when the function was not run
  sts_status status = sts::OK;  // the function's own
  uint32_t number = 0;          // the function's
};

// The client's side.

// Replaces `message` by a request; `number` 0 calls by name. False when the request, or the reply
// that it allows, would be larger than any message.
bool rpc_encode_request(ByteVector& message, const RpcSignature& function, uint32_t number,
                        std::span<const rvs_rpc_arg> args);

// Copies the results to `args`. Nothing for a reply that does not fit the request.
std::optional<RpcOutcome> rpc_decode_reply(Bytes message, const RpcSignature& function,
                                           std::span<const rvs_rpc_arg> args);

// The server's side of one call after another. Nothing that a peer sends is trusted: once both
// steps of decoding have succeeded, every argument points at as many elements as it counts.
class RpcRequest {
 public:
  // Reads which function is called. The message must be aligned to eight bytes and last until the
  // reply is encoded.
  bool decode_header(MutableBytes message);
  uint32_t number() const { return number_; }
  std::string_view name() const { return name_; }  // when the number is 0

  // Checks the rest against the function's signature, and makes zeroed room for its results.
  bool decode_arguments(const RpcSignature& function);
  const rvs_rpc_arg* arguments() const { return args_.data(); }

  // Results are included unless the outcome has an error.
  void encode_reply(ByteVector& message, const RpcOutcome& outcome);

 private:
  bool make_room_for_results(size_t size);

  MutableBytes message_;
  uint32_t number_ = 0;
  std::string_view name_;
  std::span<const RpcShape> shapes_;
  std::array<rvs_rpc_arg, kRpcMaxArguments> args_;
  std::array<size_t, kRpcMaxArguments> filled_{};
  ByteVector results_;
};

// What a link must be able to carry: the largest payload with its headers.
size_t rpc_message_limit();

}  // namespace rv
