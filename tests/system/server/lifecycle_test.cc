/*
 * Starts, stops, crashes and reconfigures a real server and checks through fresh connections what
 * is left of its data. Each test owns a TestServer, commits objects through BaseClient, changes
 * the server's state and then reads the objects back or looks for a message in the log or in a
 * program's output. A client belongs to one run of the server, so the tests connect anew after
 * each restart. Settings are changed before the start that is meant to pick them up.
 */
#include <signal.h>

#include <filesystem>

#include "rpc/calls/operator.h"
#include "system/server/base_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Runs all the restarts on one server in turn, so each begins with what the previous one left.
TEST(Lifecycle, WhatIsCommittedSurvivesEveryKindOfRestart) {
  TestServer server;
  // The first object of a new database gets id 4097, the first above the reserved low ids.
  EXPECT_EQ(BaseClient(server).make_committed("first"), 4097u);
  const std::function<void()> restarts[] = {
      [&] { server.restart(); },
      [&] { server.crash_and_restart(); },
      [&] { server.stop(), server.start("FULL"); },
      [&] {
        server.stop();
        EXPECT_EQ(server.run("upgrade").status, 0);
        server.start("restart");
      },
  };
  for (const auto& restart : restarts) {
    BaseClient before(server);
    const oid_t oid = before.make_committed("kept");
    // Left open on purpose: the client is still connected and its transaction unfinished when the
    // restart comes, and the read afterwards must find the older, committed value.
    EXPECT_OK(before.write(before.begin(), oid, "never committed"));
    restart();
    EXPECT_EQ(BaseClient(server).read(oid), "kept");
    EXPECT_THAT(server.log(), HasSubstr("ENVLOADCOMPL"));
  }
  server.stop();
  EXPECT_THAT(server.log(), HasSubstr("Database testdb server SHUTDOWN COMPLETED on "));
  EXPECT_THAT(file_text(server.installation().path("log/testdb.log_1")), HasSubstr("(upgrade)"));
}

TEST(Lifecycle, OnlyAForcedShutdownOverrulesAClientAndNoneLosesData) {
  TestServer server;
  // Opens an operator connection for this one call and adds the wait bit to the mode.
  const auto shut_down = [&](ShutdownMode mode) {
    return rvs_shutdown_ctx(BaseClient(server, "", "", kOperatorSurface),
                            static_cast<uint32_t>(mode) | kShutdownWaitBit);
  };
  // Kept across both turns, so the second also checks the 500 objects of the first.
  std::map<oid_t, std::string> committed;
  for (const char* cache_pages : {"1250", "40000"}) {
    BaseClient client(server);
    const tid_t tid = client.begin();
    for (int i = 0; i < 500; ++i) {
      // The count in front makes each value distinct, and the lengths grow by 50: for i = 499 in
      // the first turn it is "499" and 24950 letters, 24953 bytes.
      const std::string value = std::to_string(committed.size()) + std::string(i * 50, 'v');
      committed[client.make(tid, value)] = value;
    }
    // The refusal must leave the client's transaction usable, which the commit on the next line
    // shows.
    EXPECT_STATUS(shut_down(ShutdownMode::kGraceful), sts::rvs::NONEXCLUSIVE);
    client.commit(tid);
    // Gives the forced shutdown an open change to discard. The object is the one with the lowest
    // id and is compared with its committed value below.
    EXPECT_OK(client.write(client.begin(), committed.begin()->first, "never committed"));
    EXPECT_OK(shut_down(ShutdownMode::kForce));
    EXPECT_EQ(server.wait_for_exit(), 0);

    server.set_config("CACHESIZ", cache_pages);
    server.start();
    BaseClient reader(server);
    for (const auto& [oid, value] : committed) ASSERT_EQ(reader.read(oid), value);
  }
  EXPECT_THAT(server.log(), HasSubstr("initially allocated to 312 MB"));
  EXPECT_OK(shut_down(ShutdownMode::kGraceful));
  EXPECT_EQ(server.wait_for_exit(), 0);
}

TEST(Lifecycle, ACrashRightAfterInitialisingStillReservesTheLowIds) {
  TestServer server;
  server.crash_and_restart();
  // At least, not exactly, 4097: the crash may cost some ids, but none of the reserved ones may be
  // handed out.
  EXPECT_GE(BaseClient(server).make_committed("x"), 4097u);
}

TEST(Lifecycle, ASecondServerTouchesNothingOfTheFirst) {
  TestServer server;
  const oid_t oid = BaseClient(server).make_committed("safe");
  // Each action on the running database has to fail, even destroy. The restart after the loop
  // makes the server read its files again, which would show damage that the running server had not
  // noticed.
  for (const char* action : {"start", "initialize", "destroy"}) {
    const ProgramResult second = server.run(action);
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.output, HasSubstr("NAMEINUSE"));
  }
  EXPECT_THAT(server.log(), HasSubstr("server ONLINE"));
  server.restart();
  EXPECT_EQ(BaseClient(server).read(oid), "safe");
}

TEST(Lifecycle, InitializeStartsAfreshAndDestroyLeavesNothing) {
  TestServer server;
  const oid_t oid = BaseClient(server).make_committed("old");
  server.stop();
  // Initialises over the files of the stopped server, so the old id must no longer be found.
  server.start("init");
  EXPECT_THAT(BaseClient(server).read(oid), HasSubstr("OBJNOTFOUND"));
  server.stop();

  // Without this, the check that the file is gone after destroy would also pass if the path were
  // wrong.
  ASSERT_TRUE(std::filesystem::exists(server.datafile_path()));
  EXPECT_EQ(server.run("destroy").status, 0);
  EXPECT_FALSE(std::filesystem::exists(server.datafile_path()));
  const ProgramResult start = server.run("start");
  EXPECT_EQ(start.status, 1);
  EXPECT_THAT(start.output, HasSubstr("Unable to restart database"));
  EXPECT_THAT(start.output, HasSubstr("NOFILES"));
}

TEST(Lifecycle, APreinitialisedServerServesOnlyItsOperator) {
  TestServer server({.config = {{"SECURITY", "1"}}, .action = "preinitialize"});
  EXPECT_STATUS(try_connect(server.request(kBaseSurface)), sts::rvs::SERVERPREINITED);
  EXPECT_STATUS(try_connect(server.request(kObjectStorageSurface)), sts::rvs::SERVERPREINITED);
  {
    BaseClient client(server, "", "", kOperatorSurface);
    // Starts at 1 so that the 0 expected below can only have come from the call.
    uint32_t word = 1;
    EXPECT_OK(rvs_time_ctx(client, &word));
    EXPECT_EQ(word, 0u);
    EXPECT_STATUS(rvs_tran_start_ctx(client, 0, &word, 0), sts::rvs::TRANDISABLED);
    EXPECT_THAT(client.read(100), HasSubstr("INVLTIME"));
  }
  server.stop();
  EXPECT_THAT(server.run("start").output, HasSubstr("PRE-INITIALIZED"));

  // Only the account that started it may restore a database into it.
  server.start("preinitialize", {"-sa", "somebody"});
  EXPECT_STATUS(try_connect(server.request(kOperatorSurface)), sts::rvs::OPDENIED);
}

TEST(Lifecycle, RefusesToStartWithAReason) {
  TestServer server({.action = ""});
  Installation& installation = server.installation();
  // Expects exit status 1 and the reason in the output; a refusal for some other reason does not
  // pass.
  const auto expect_refusal = [&](std::vector<std::string> command, const char* reason) {
    const ProgramResult result = installation.run(std::move(command));
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, HasSubstr(reason));
  };
  expect_refusal({"rvs"}, "Usage");
  expect_refusal({"rvs", "../testdb"}, "INVDATABASENAME");
  expect_refusal({"rvs", "testdb", "dance"}, "Unknown action");
  expect_refusal({"rvs", "testdb", "init", "-sa", std::string(32, 'a')}, "INVUSERNAMELEN");
  expect_refusal({"rvs", "absent"}, "absent.cfg");
  server.set_config("NAME", "other");
  expect_refusal({"rvs", "testdb", "init"}, "MISMATCHQUA");
  // Put back so that the next refusal comes from the port monitor and not from the name again.
  server.set_config("NAME", "testdb");
  installation.stop_portmon();
  expect_refusal({"rvs", "testdb", "init"}, "PMCONFAILED");
  // Several of the refused commands were init, and none may have created the data file before
  // giving up.
  EXPECT_FALSE(std::filesystem::exists(server.datafile_path()));
}

// In contrast to a shutdown, the exit status is 1 and the log has no word of a shutdown.
TEST(Lifecycle, AnInterruptEndsTheServerAtOnce) {
  TestServer server;
  kill(server.pid(), SIGINT);
  EXPECT_EQ(server.wait_for_exit(), 1);
  EXPECT_THAT(server.log(), Not(HasSubstr("SHUTDOWN")));
}

TEST(Lifecycle, FollowsItsConfiguration) {
  TestServer server({.config = {{"PAGESIZ", "2"}, {"DATIODIRECT", "1"}, {"DBG_FLAGS", "262144"}}});
  EXPECT_THAT(server.log(),
              HasSubstr("not enabled with 2 KB page size - minimum page size of 4 KB"));
  EXPECT_THAT(server.log(), HasSubstr("Direct I/O to datafiles disabled"));
  // 10000 bytes do not fit into one page of 2 KB, so the value needs several.
  const std::string value(10'000, 'v');
  const oid_t oid = BaseClient(server).make_committed(value);
  // Under this configuration even the first id is above 0xFB000000 = 4211081216, and the restart
  // below logs a warning about it.
  EXPECT_GT(oid, 0xFB000000);
  server.restart();
  EXPECT_THAT(server.log(), HasSubstr("SURROGTOOCLOSE"));
  EXPECT_EQ(BaseClient(server).read(oid), value);
}

}  // namespace
}  // namespace rv::test
