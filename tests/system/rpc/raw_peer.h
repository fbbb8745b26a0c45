// For tests that speak the protocols themselves.

#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "platform/socket.h"
#include "rpc/transport/handshake.h"
#include "rpc/transport/link.h"
#include "rpc/transport/message.h"
#include "support/process.h"
#include "support/statuses.h"

namespace rv::test {

inline Socket dial(uint16_t port, const std::string& host = "127.0.0.1") {
  std::error_code error;
  Socket socket = Socket::connect(resolve_host(host).at(0), port, deadline_in(kPatience), error);
  EXPECT_FALSE(error) << error.message();
  return socket;
}

// Whether the other side closes the link, whatever it sends first.
inline bool is_hung_up_on(const Socket& socket) {
  const Deadline deadline = deadline_in(std::chrono::seconds(8));
  for (uint8_t ignored[256]; socket.receive_some(ignored, deadline) > 0;) {
  }
  return std::chrono::steady_clock::now() < deadline;
}

// A link to a server's port that has come as far as `rvs_connect` goes: `expected` is the answer
// to opening the surface.
inline Link logged_in_link(uint16_t port, std::string_view database, std::string_view surface,
                           sts_status expected = sts::OK) {
  Link link(dial(port));
  link.send(bytes_of(rvs_connect_block{}));
  const auto answer = link.receive(kHandshakeMessageLimit);
  EXPECT_TRUE(answer);
  if (answer) {
    EXPECT_OK(load<rvs_connect_block>(*answer).status);
  }

  NameField names[] = {NameField::of(database), NameField::of(surface)};
  const rvs_rpc_arg args[] = {{1, &names[0]}, {1, &names[1]}};
  ByteVector message;
  rpc_encode_request(message, rpc_open_surface_ctx.signature(), 0, args);
  link.send(message);
  const auto reply = link.receive(kHandshakeMessageLimit);
  EXPECT_TRUE(reply);
  if (reply) {
    EXPECT_STATUS(rpc_decode_reply(*reply, rpc_open_surface_ctx.signature(), args).value().status,
                  expected);
  }
  return link;
}

// Frames that no peer may send, before the handshake and after the login, and `request` (of less
// than a kilobyte) in a frame that promises more: each on a link of its own, which the server at
// `port` has to close.
template <class LoggedIn>
void expect_broken_frames_hung_up_on(uint16_t port, LoggedIn logged_in, Bytes request) {
  for (const net_frame frame :
       {net_frame{0xBAD, 0}, net_frame{net_frame::kMagic, 1 << 20},
        net_frame{net_frame::kMagic, 0xFFFFFFFF}, net_frame{net_frame::kMagic, 0},
        net_frame{net_frame::kSwappedMagic, sizeof(rvs_connect_block)}}) {
    const Socket stranger = dial(port);
    stranger.send(bytes_of(frame));
    EXPECT_TRUE(is_hung_up_on(stranger)) << std::hex << frame.magic << " " << frame.length;
  }
  const Link huge = logged_in();
  huge.socket().send(bytes_of(net_frame{net_frame::kMagic, 0xFFFFFFFF}));
  EXPECT_TRUE(is_hung_up_on(huge.socket()));
  constexpr uint32_t kPromised = 1024;
  ASSERT_LT(request.size(), kPromised);
  const Link truncated = logged_in();
  truncated.socket().send(bytes_of(net_frame{net_frame::kMagic, kPromised}), request);
  truncated.socket().stop_sending();
  EXPECT_TRUE(is_hung_up_on(truncated.socket()));
}

}  // namespace rv::test
