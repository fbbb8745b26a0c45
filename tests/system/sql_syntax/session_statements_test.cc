// SET, COMMIT, ROLLBACK, EVENT and DROP SELECTION.

#include <gtest/gtest.h>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

// Gives each test a server and a connected client of its own, so options, versions and selections
// made by one test cannot reach another.
class SqlSessionTest : public ::testing::Test {
 protected:
  // The class is committed but the row is not: the insert stays in the open transaction. A caller
  // that needs the row in a version must commit, and one that works in the same transaction need
  // not.
  void StoreOneRow() {
    client_.Run("CREATE CLASS T (a INTEGER)", "COMMIT", "INSERT INTO T VALUES (1)");
  }

  // Asks the connection itself, so a test can tell an option that took effect from one that the
  // statement merely reported.
  int32_t Option(RvConnectionOption option) {
    int32_t value = 0;
    client_.Check(RvCtxGetConnectionOption(client_, option, &value));
    return value;
  }

  // The server must stay declared before the client: it has to run before the client connects by
  // its name, and it is destroyed after the client.
  TestServer server_;
  SqlClient client_{server_.name()};
};

// The reported value is the one in force, not the one written. Quotas are kept between 50M and
// 4000M, a bare number counts as megabytes, and 0 gives 500M: thus 10K becomes 50M and 5000
// becomes 4000M.
TEST_F(SqlSessionTest, SetTellsWhatItHasSet) {
  struct Case {
    const char *text, *option, *value;
  };
  constexpr Case kCases[] = {
      {"SET EXPLAIN ON", "explain", "1"},
      {"SET EXPLAIN OFF", "explain", "0"},
      {"SET MEMORY_QUOTA 0", "memory_quota", "500M"},
      {"SET MEMORY_QUOTA 10K", "memory_quota", "50M"},
      {"SET MEMORY_QUOTA 5000", "memory_quota", "4000M"},
      {"SET MEMORY_QUOTA 64m", "memory_quota", "64M"},
      {"SET CURRENT_NAMESPACE a.Bc.d", "current_namespace", "a.Bc.d"},
      {"SET CURRENT_NAMESPACE DEFAULT", "current_namespace", "root"},
      {"SET OPTIMIZE RELATIONSHIP DIRECT", "optimize relationship", "1"},
      {"SET OPTIMIZE INDEX IGNORE", "optimize index", "2"},
      {"SET OPTIMIZE INDEX DEFAULT", "optimize index", "-2"},
      {"SET OPTIMIZE DEFAULT", "optimize", "0"},
      {"SET CONNECTION_OPTION LOCK_WAIT_TIME NO_WAIT", "lock_wait_time", "0"},
      {"SET CONNECTION_OPTION LOCK_WAIT_TIME DEFAULT", "lock_wait_time", "-1"},
      {"SET CONNECTION_OPTION LOCK_WAIT_TIME 30", "lock_wait_time", "30"},
      {"SET CONNECTION_OPTION LOCKING_POLICY ACCESS_FOR_UPDATE", "locking_policy", "1"},
      {"SET CONNECTION_OPTION DATA_ACCESS_MODE DATA_DEFINITION", "data_access_mode", "2"},
  };
  client_.Run("CREATE NAMESPACE a", "CREATE NAMESPACE a.Bc", "CREATE NAMESPACE a.Bc.d", "COMMIT");
  for (const Case& set : kCases) {
    SCOPED_TRACE(set.text);
    EXPECT_ANSWER(client_, RAVONEL_SUCCESS, client_.TryRun(set.text));
    EXPECT_EQ(client_.type(), RVSQL_SET_OPTION);
    EXPECT_EQ(client_.info(RVSQL_INFO_OPTION), set.option);
    EXPECT_EQ(client_.info(RVSQL_INFO_OPTION_VALUE), set.value);
  }
  // These rely on the order of the table: its last row for each of the three options decides what
  // is still set here.
  EXPECT_EQ(Option(RV_LOCK_WAIT_TIME), 30);
  EXPECT_EQ(Option(RV_LOCKING_POLICY), ACCESS_FOR_UPDATE);
  EXPECT_EQ(Option(RV_DATA_ACCESS_MODE), DATA_DEFINITION);
}

TEST_F(SqlSessionTest, ASetThatIsRefusedFails) {
  client_.Run("SET TRANSACTION READ WRITE 3");
  EXPECT_EQ(client_.info(RVSQL_INFO_PRIORITY), "3");
  EXPECT_FALSE(
      RV_SUCCEEDED(client_.TryRun("SET CONNECTION_OPTION DATA_ACCESS_MODE DATA_READONLY")));
  EXPECT_EQ(client_.type(), RVSQL_FAILED);

  client_.Run("ROLLBACK");
  // With the server gone the statement still parses, but the option cannot be set, and no value
  // may be reported for it.
  server_.kill();
  EXPECT_FALSE(RV_SUCCEEDED(client_.TryRun("SET MEMORY_QUOTA 100")));
  EXPECT_EQ(client_.info(RVSQL_INFO_OPTION_VALUE), "");
}

TEST_F(SqlSessionTest, ANamedVersionKeepsTheOldValues) {
  StoreOneRow();
  client_.Run("COMMIT VERSION before", "UPDATE T SET a = 2", "COMMIT");
  client_.Run("SET TRANSACTION READ ONLY before");
  EXPECT_EQ(client_.QueryIntegers("SELECT a FROM T"), Integers{1});

  // Leaves the read-only transaction, so that the next query sees the newest value, 2, in place of
  // the 1 that the version keeps.
  client_.Run("ROLLBACK");
  EXPECT_EQ(client_.QueryIntegers("SELECT a FROM T"), Integers{2});
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHVERSION, client_.TryRun("SET TRANSACTION READ ONLY after"));
}

TEST_F(SqlSessionTest, DropSelectionFreesOnlyTheOneItNames) {
  StoreOneRow();
  client_.Run("SELECT REF(t) FROM T t INTO first", "SELECT REF(t) FROM T t INTO second");
  for (const char* text : {"DROP SELECTION third", "DROP SELECTION \"\""}) {
    EXPECT_ANSWER(client_, RAVONEL_NOSUCHSELECTION, client_.TryRun(text));
  }

  client_.Run("DROP SELECTION first");
  EXPECT_EQ(client_.type(), RVSQL_DROP_SELECTION);
  EXPECT_EQ(client_.info(RVSQL_INFO_SELECTION), "first");
  RvCtxHandle selection = 0;
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHSELECTION, RvCtxSelectionGet(client_, &selection, "first"));
  // The other selection must still be usable as a source after the first is gone.
  EXPECT_EQ(client_.QueryIntegers("SELECT a FROM second"), Integers{1});
}

// The event numbers act as sets of bits. 4294967300 is 2^32 + 4, which shares no bit with 2, so
// the first wait times out; 4294967296 is 2^32 and does share one. If the sets were cut to 32
// bits, the second notification would be 0 and would not arrive.
TEST_F(SqlSessionTest, AnEventReachesThoseWhoSubscribed) {
  SqlClient notifier(server_.name());
  client_.Run("EVENT SUBSCRIBE 4294967300");
  notifier.Run("EVENT NOTIFY 2");
  EXPECT_ANSWER(client_, RAVONEL_TIMEOUT, client_.TryRun("EVENT WAIT 1"));

  notifier.Run("EVENT NOTIFY 4294967296");
  client_.Run("EVENT WAIT -1");
  EXPECT_EQ(client_.type(), RVSQL_EVENT);
  client_.Run("EVENT UNSUBSCRIBE");
}

}  // namespace
}  // namespace rv::test
