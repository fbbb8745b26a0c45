// A database of the administration tools' tests, and a client of it.

#pragma once

#include "rpc/calls/base.h"
#include "runtime/bytes.h"
#include "support/managed_installation.h"
#include "support/statuses.h"

namespace rv::test {

// Holds an installation but no database: a test calls create() with the options it needs before it
// connects, because connect() and the helpers address "demo" by name.
class Managers : public testing::Test {
 protected:
  void create(const std::string& options = "") {
    home_.ok("rv_server -d demo create " + options);
    home_.ok("rv_server -d demo -s init");
  }

  ConnectionPtr connect(const std::string& user = "", const std::string& password = "") {
    ConnectionPtr connection;
    EXPECT_OK(rvs_connect(
        {.database = "demo", .user = user, .password = password, .surface = kBaseSurface},
        connection));
    return connection;
  }

  // Leaves the transaction open.
  static tid_t bind(rvs_connection* client, std::string_view key) {
    // The object and its binding belong to the returned transaction, so the caller decides their
    // fate by committing or aborting it.
    tid_t tid = 0;
    EXPECT_OK(rvs_tran_start_ctx(client, 0, &tid, 0));
    oid_t oid = 0;
    EXPECT_OK(rvs_obj_make_ctx(client, tid, 0, ByteVector(100'000, 'x'), &oid, -1));
    EXPECT_OK(rvs_dict_bind_ctx(client, tid, 0, oid, text_bytes(key), -1));
    return tid;
  }

  bool is_bound(std::string_view key) {
    oid_t oid = 0;
    // Asks over a new connection with transaction 0, so the answer doesn't come from within the
    // transaction that made the binding.
    return succeeded(rvs_dict_eval_ctx(connect().get(), 0, 0, 0, text_bytes(key), &oid, -1));
  }

  ManagedInstallation home_;
};

}  // namespace rv::test
