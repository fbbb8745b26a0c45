// Failures that reach an application named for what happened, with the state they leave.

#include <gmock/gmock.h>

#include <functional>

#include "rpc/calls/base.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(Failures, AFullDatafileIsToldAsSuch) {
  TestServer server({.config = {{"AUTOEXTEND", "0"}}, .datafile_size = "4M"});
  SqlClient sql(server.name());
  sql.Run("CREATE CLASS Item (body STRING)", "COMMIT");
  const std::string body(100'000, 'x');
  sts_status failure = RAVONEL_SUCCESS;
  for (int i = 0; i < 200 && RV_SUCCEEDED(failure); ++i) {
    sql.Begin();
    sql.Set(sql.Create("Item"), "body", body);
    failure = sql.TryCommit();
  }
  ASSERT_FALSE(RV_SUCCEEDED(failure)) << "the datafile did not fill";
  EXPECT_NE(failure, sts_status{RAVONEL_SYSTEMERROR});
  EXPECT_THAT(sql.error(), HasSubstr("space"));
}

// A query first asks the server how many objects it may meet; when that finds the transaction gone,
// as after a deadlock, the statement says why rather than that there is no transaction.
TEST(Failures, AQueryTellsWhyItsTransactionEnded) {
  TestServer server;
  SqlClient sql(server.name());
  sql.Run("CREATE CLASS Pt (num INTEGER)", "COMMIT");
  for (const char* query : {"DELETE FROM Pt", "UPDATE Pt SET num = 2", "SELECT num FROM Pt"}) {
    SCOPED_TRACE(query);
    sql.Run("INSERT INTO Pt VALUES (1)");
    uint32_t tid = 0;
    sql.Check(RvCtxGetTransactionId(sql, &tid));
    ASSERT_EQ(rvs_tran_abort_ctx(server.connect().get(), tid), sts::OK);

    EXPECT_ANSWER(sql, RAVONEL_TRANABORTED, sql.TryRun(query));
    EXPECT_EQ(sql.state(), RV_STATE_CONNECTED);
  }
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Pt"), Integers{0});
}

// An object that is not there is named, however the call reaches it.
TEST(Failures, AMissingObjectIsNamed) {
  TestServer server;
  SqlClient sql(server.name());
  sql.Run("CREATE CLASS Pt (num INTEGER)", "COMMIT");
  sql.BeginVersion();
  constexpr RvOid kMissing = 0x7777;
  const RvOid several[] = {kMissing, kMissing + 1};
  int32_t num = 0;
  uint32_t size = sizeof num;
  RvOid class_id = 0;
  const std::pair<const char*, std::function<sts_status()>> calls[] = {
      {"one", [&] { return RvCtxLoadNumObjects(sql, 1, several, 0); }},
      {"several", [&] { return RvCtxLoadNumObjects(sql, 2, several, 0); }},
      {"listed", [&] { return RvCtxLoadObjects(sql, 1, kMissing); }},
      {"value",
       [&] { return RvCtxGetValue(sql, kMissing, "num", nullptr, &num, nullptr, &size, nullptr); }},
      {"class", [&] { return RvCtxGetObjectClass(sql, &class_id, kMissing); }},
  };
  for (const auto& [call, run] : calls) {
    EXPECT_ANSWER(sql, RAVONEL_OBJECTNOTFOUND, run()) << call;
    EXPECT_THAT(sql.error(), HasSubstr("0x7777 not found")) << call;
  }
}

}  // namespace
}  // namespace rv::test
