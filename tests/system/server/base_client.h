// A connection to the base surface, with the steps that its tests keep taking.

#pragma once

#include <gmock/gmock.h>

#include "rpc/calls/base.h"
#include "support/server.h"
#include "support/statuses.h"

namespace rv::test {

inline constexpr int32_t kForever = -1;

class BaseClient {
 public:
  // Connects at once, so the server must already be running when a client is constructed.
  explicit BaseClient(const TestServer& server, const std::string& user = "",
                      const std::string& password = "", const char* surface = kBaseSurface)
      : connection_(server.connect(surface, user, password)) {}

  // Lets a client be passed straight to the rvs_ calls. The pointer belongs to connection_ and is
  // good only while the client lives; a temporary client lasts until the end of the full
  // expression, which covers one call.
  operator rvs_connection*() const { return connection_.get(); }

  // A failure is recorded without ending the test, and the caller then gets the initial 0.
  tid_t begin() {
    tid_t tid = 0;
    EXPECT_OK(rvs_tran_start_ctx(*this, 0, &tid, 0));
    return tid;
  }

  ltime commit(tid_t tid) {
    ltime time = 0;
    EXPECT_OK(rvs_tran_commit_ctx(*this, tid, &time));
    return time;
  }

  oid_t make(tid_t tid, std::string_view value) {
    oid_t oid = 0;
    EXPECT_OK(rvs_obj_make_ctx(*this, tid, 0, text_bytes(value), &oid, kForever));
    return oid;
  }

  oid_t make_committed(std::string_view value) {
    const tid_t tid = begin();
    const oid_t oid = make(tid, value);
    commit(tid);
    return oid;
  }

  // Hands back the status unchecked, because tests also use it for writes that must be refused.
  sts_status write(tid_t tid, oid_t oid, std::string_view value, int32_t wait = kForever) {
    return rvs_obj_write_ctx(*this, tid, oid, nullptr, text_bytes(value), 0, false, wait);
  }

  // The value, or the message of the failure.
  std::string read(oid_t oid, ltime time = 0, tid_t tid = 0) {
    // Room for 1 << 20 = 1048576 bytes; the text is copied out before the buffer goes.
    ByteVector room(1 << 20);
    OutBuffer<uint8_t> value(room);
    const sts_status status = rvs_obj_read_ctx(*this, tid, oid, time, nullptr, value, nullptr,
                                               nullptr, 0, 0, kForever, false);
    return succeeded(status) ? std::string(as_text(value.filled())) : sts_msg(status);
  }

  std::vector<tid_t> open_transactions() {
    std::vector<tid_t> tids;
    // Each call gets the previous id and replaces it with the next. Both a 0 and a failure end the
    // loop.
    for (tid_t tid = 0; succeeded(rvs_tran_enum_active_ctx(*this, &tid)) && tid != 0;)
      tids.push_back(tid);
    return tids;
  }

  // The lock mode in which anybody holds the object; 0 when nobody does.
  uint32_t lock_on(oid_t oid) {
    uint32_t mode = 0;
    EXPECT_OK(rvs_obj_lock_info_ctx(*this, oid, nullptr, &mode));
    return mode;
  }

 private:
  ConnectionPtr connection_;
};

// Only the status survives: the connection is released on return.
inline sts_status try_connect(const ConnectRequest& request) {
  ConnectionPtr connection;
  return rvs_connect(request, connection);
}

}  // namespace rv::test
