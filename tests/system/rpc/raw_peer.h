// For tests that speak the protocols themselves.

#pragma once

#include <gtest/gtest.h>

#include "platform/socket.h"
#include "support/process.h"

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

}  // namespace rv::test
