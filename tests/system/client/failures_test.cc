// Failures that reach an application named for what happened, with the state they leave.

#include <gmock/gmock.h>

#include <functional>

#include "rpc/calls/base.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// The server takes a failed commit's transaction out of its table, so the client's ends with it:
// the next statement runs in a transaction of its own rather than in one that the server has ended.
TEST(Failures, AFullDatafileIsToldAsSuchAndEndsTheTransaction) {
  TestServer server({.config = {{"AUTOEXTEND", "0"}}, .datafile_size = "4M"});
  SqlClient sql(server.name());
  sql.Run("CREATE CLASS Item (num INTEGER, body STRING)", "COMMIT");
  const std::string body(100'000, 'x');
  sts_status failure = RAVONEL_SUCCESS;
  int committed = 0;
  for (; committed < 200; ++committed) {
    sql.Begin();
    const RvOid item = sql.Create("Item");
    sql.Set(item, "num", int32_t{1});
    sql.Set(item, "body", body);
    if (failure = sql.TryCommit(); !RV_SUCCEEDED(failure)) break;
  }
  ASSERT_FALSE(RV_SUCCEEDED(failure)) << "the datafile did not fill";
  EXPECT_NE(failure, sts_status{RAVONEL_SYSTEMERROR});
  EXPECT_THAT(sql.error(), HasSubstr("space"));
  EXPECT_EQ(sql.state(), RV_STATE_CONNECTED);

  // Through SQL as through the calls: the failed commit is told once, and what follows works.
  const std::string inserts = "INSERT INTO Item VALUES (1, '" + body + "');\nCOMMIT;\n";
  const ProgramResult run = server.installation().run(
      {"rv_sql", "-d", server.name()},
      inserts + inserts + "INSERT INTO Item VALUES (2, 'small');\nCOMMIT;\n");
  EXPECT_THAT(run.output, HasSubstr("Not enough space in the remaining datafiles"));
  EXPECT_THAT(run.output, Not(HasSubstr("TRANABORTED")));
  EXPECT_THAT(run.output, Not(HasSubstr("NOTRANS")));
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Item WHERE num = 2"), Integers{1});
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Item WHERE num = 1"), Integers{committed});

  // The operator reads it in the log once, with what the datafile holds, however often it fails.
  const std::string log = server.log();
  const std::string line = "Database " + server.name() + " is out of datafile space";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_THAT(log.substr(first, log.find('\n', first) - first),
              AllOf(HasSubstr(server.datafile_path()), HasSubstr("autoextend off")));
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
