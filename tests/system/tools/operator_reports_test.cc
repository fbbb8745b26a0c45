// What the administration tools tell the operator when a database is not in the state that the
// command expects.

#include "rpc/calls/base.h"
#include "runtime/bytes.h"
#include "support/managed_installation.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class OperatorReports : public testing::Test {
 protected:
  void create(const std::string& options = "") {
    home_.ok("rv_server -d demo create " + options);
    home_.ok("rv_server -d demo -s init");
  }

  ConnectionPtr connect() {
    ConnectionPtr connection;
    EXPECT_OK(rvs_connect({.database = "demo", .surface = kBaseSurface}, connection));
    return connection;
  }

  // Commits objects, large ones first, until the datafiles take no more.
  void fill() {
    const ConnectionPtr client = connect();
    for (const size_t size : {100'000, 2'000}) {
      for (int attempt = 0; attempt < 1'000; ++attempt) {
        tid_t tid = 0;
        oid_t oid = 0;
        ltime time = 0;
        ASSERT_OK(rvs_tran_start_ctx(client.get(), 0, &tid, 0));
        if (failed(rvs_obj_make_ctx(client.get(), tid, 0, ByteVector(size, 'x'), &oid, -1)) ||
            failed(rvs_tran_commit_ctx(client.get(), tid, &time))) {
          (void)rvs_tran_abort_ctx(client.get(), tid);
          break;
        }
      }
    }
  }

  ManagedInstallation home_;
};

TEST_F(OperatorReports, AFullDatabaseSaysWhyItDoesNotStop) {
  create("-f 1M");
  home_.ok("rv_file -d demo autoextend -d");
  fill();

  for (const char* mode : {"", " -f"}) {
    EXPECT_THAT(home_.refused(std::string("rv_server -d demo -s stop") + mode),
                AllOf(HasSubstr("SHUTDOWNFULL"), Not(HasSubstr("shutting down")),
                      HasSubstr("Database demo was not stopped: every datafile is full"),
                      HasSubstr("or stop it with -k")));
  }
  home_.ok("rv_server -d demo info");
  home_.ok("rv_file -d demo -s extend -s 4M -f " + home_.path("datafiles/primary/demo.dat"));
  home_.ok("rv_server -d demo -s stop");
}

}  // namespace
}  // namespace rv::test
