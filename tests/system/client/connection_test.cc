/*
 * Checks what clients experience when they connect, log in, lose their rights or lose the server,
 * each time against a real server. The first group runs the census program as a separate process,
 * because a database gets its meta-schema from the first client that connects. The login tests
 * switch SECURITY on and work from two sides: a plain connection changes accounts through rvs_
 * calls, while Client sessions show which answer and which state follow. The remaining tests use
 * the people fixture and lead contexts through their states, from a failed connect to a refused
 * release.
 */
#include <signal.h>

#include <thread>

#include "rpc/calls/base.h"
#include "rpc/calls/users.h"
#include "runtime/sysinfo.h"
#include "support/sql_client.h"
#include "system/client/people_fixture.h"

namespace rv::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The expression has to match the whole output, and that includes standard error, so a message
// from the library makes it fail as well. Ids may differ from one database to the next, but the
// counts are fixed: whoever adds a class or attribute to the meta-schema has to change them here,
// and the 10 classes that the reader counts further down.
const auto kWholeMetaSchema = MatchesRegex(
    "RvClass [0-9]+ has 10\nRvAttribute [0-9]+ has 20\n"
    "RvRelationship [0-9]+ has 31\nRvType [0-9]+ has 7\n");

// The exit status is dropped without loss: a census that fails exits at once, so its output lacks
// lines and does not match.
std::string census(TestServer& server) {
  return server.installation().run({"client_census", server.name()}).output;
}

TEST(FirstConnect, MakesAMetaSchemaThatSurvivesARestart) {
  TestServer server;
  const std::string first = census(server);
  EXPECT_THAT(first, kWholeMetaSchema);
  server.restart();
  // The output contains the ids of the classes, so equal text means the same meta-schema and not a
  // second one with the same counts.
  EXPECT_EQ(census(server), first);
}

TEST(FirstConnect, ProcessesThatRaceGetOneMetaSchema) {
  TestServer server;
  const Installation& home = server.installation();
  const auto output = [&](size_t racer) { return home.path("racer" + std::to_string(racer)); };
  std::vector<std::unique_ptr<Process>> racers;
  // None is waited for until all four have been started, so that their first connects can overlap.
  while (racers.size() < 4) {
    racers.push_back(home.spawn({"client_census", server.name()}, output(racers.size())));
  }
  for (const auto& racer : racers) EXPECT_EQ(racer->wait(), 0);

  const std::string settled = census(server);
  EXPECT_THAT(settled, kWholeMetaSchema);
  // Each racer has to have seen the very ids that are in the database now; a racer that had worked
  // with a meta-schema of its own would print others.
  for (size_t i = 0; i < racers.size(); ++i) EXPECT_EQ(file_text(output(i)), settled);
}

TEST(FirstConnect, ACreationThatIsKilledIsDoneByTheNextConnect) {
  TestServer server;
  const Installation& home = server.installation();
  // Each victim lives a little longer than the last, so the kills fall all over the creation.
  for (std::chrono::microseconds life(500);; life += life / 8) {
    // All victims share one database, so each finds what the one before left behind. Their lives
    // last 500, 562, 632 microseconds and so on, an eighth more each time in whole microseconds.
    const auto victim = home.spawn({"client_census", server.name()}, home.path("victims"));
    std::this_thread::sleep_for(life);
    victim->signal(SIGKILL);
    // Any other status means that the census ended before the signal came. It then has to have
    // succeeded, and since its connect has finished the creation, there is nothing left to
    // interrupt.
    if (const int status = victim->wait(); status != -SIGKILL) {
      ASSERT_EQ(status, 0) << file_text(home.path("victims"));
      break;
    }
  }
  EXPECT_THAT(census(server), kWholeMetaSchema);
}

// Binds another value to a key of the database's root dictionary.
void rebind_root_value(TestServer& server, std::string_view key, oid_t value) {
  // A plain connection is used because it still works while the stored version is a wrong one,
  // when a Client is refused; otherwise the value could not be put back. Unbinding and binding
  // share one transaction, so the key is not missing in between for others. A failed ASSERT leaves
  // only this function, and the caller goes on.
  const ConnectionPtr link = server.connect();
  tid_t tid = 0;
  ASSERT_EQ(rvs_tran_start_ctx(link.get(), tid_t{0}, &tid, 0u), sts::OK);
  oid_t old = 0;
  ASSERT_EQ(rvs_dict_unbind_ctx(link.get(), tid, 0, text_bytes(key), &old, -1), sts::OK);
  ASSERT_EQ(rvs_dict_bind_ctx(link.get(), tid, 0, value, text_bytes(key), -1), sts::OK);
  ltime committed = 0;
  ASSERT_EQ(rvs_tran_commit_ctx(link.get(), tid, &committed), sts::OK);
}

TEST(FirstConnect, AnotherVersionOfTheStoredFormatsIsRefused) {
  TestServer server;
  EXPECT_THAT(census(server), kWholeMetaSchema);
  // One key gets a lower number (8 for 9) and the other a higher one (8 for 7), so neither an
  // older nor a newer format may pass. `kept` has to equal what the library expects, or the census
  // after the restoration fails.
  const struct {
    const char* key;
    oid_t kept;
    oid_t other;
  } kVersions[] = {{"dump-version", 9, 8}, {"meta-schema-version", 7, 8}};
  for (const auto& version : kVersions) {
    SCOPED_TRACE(version.key);
    rebind_root_value(server, version.key, version.other);
    for (const RvDataAccessMode mode : {DATA_MODIFICATION, DATA_READONLY, DATA_DEFINITION}) {
      // A new context for each mode, since the option is set before the connect and the checks
      // below expect a context that has never been connected.
      Client client;
      client.SetOption(RV_DATA_ACCESS_MODE, mode);
      EXPECT_ANSWER(client, RAVONEL_INCOMPVERSION,
                    RvCtxConnectDatabase(client, nullptr, server.name().c_str(), nullptr, nullptr));
      EXPECT_THAT(client.error(), HasSubstr("Version is incompatible"));
      EXPECT_EQ(client.state(), RV_STATE_INITED);
      // Starts at 0, so the value that stands for no connection has to come from the call.
      uint32_t id = 0;
      client.Check(RvCtxGetConnectionId(client, &id));
      EXPECT_EQ(id, 0xFFFFFFFFu);
    }
    // Restored before the next key is tried, so that each refusal has a single cause. The census
    // then shows that the refused connects have done no harm.
    rebind_root_value(server, version.key, version.kept);
    EXPECT_THAT(census(server), kWholeMetaSchema);
  }
}

TEST(Login, AReaderMayOnlyReadAndOnlyTheOldPasswordChangesThePassword) {
  TestServer server({.config = {{"SECURITY", "1"}}});
  // The first connect has to create the meta-schema, which a user with the right to read alone
  // could not do, so this client comes before the reader.
  const Client administrator(server.name());
  ASSERT_EQ(rvs_add_user_ctx(server.connect().get(), nullptr, "reader",
                             static_cast<uint32_t>(RpcAccess::kRead), "old"),
            sts::OK);
  Client client;
  const auto log_in = [&](const char* password) {
    return RvCtxConnectDatabase(client, nullptr, server.name().c_str(), "reader", password);
  };
  // The password is right, but the context has not asked for read-only access. The same password
  // is accepted once the mode is DATA_READONLY, which shows that the mode was the reason.
  EXPECT_ANSWER(client, RAVONEL_OPDENIED, log_in("old"));
  client.SetOption(RV_DATA_ACCESS_MODE, DATA_READONLY);
  client.Check(log_in("old"));
  client.BeginVersion();
  EXPECT_EQ(client.Count("RvClass"), 10u);
  client.EndVersion();

  // A wrong old password costs only this call: the session goes on and makes the change with the
  // right one.
  EXPECT_ANSWER(client, RAVONEL_OPDENIED, RvCtxSetOwnPassword(client, "guess", "new"));
  client.Check(RvCtxSetOwnPassword(client, "old", "new"));
  client.Check(RvCtxDisconnectDatabase(client));
  // The context still has its read-only mode from before, so the password alone decides between
  // these two logins.
  EXPECT_ANSWER(client, RAVONEL_OPDENIED, log_in("old"));
  client.Check(log_in("new"));
}

// Whoever takes the name of a dropped user later, the sessions of the dropped one are over.
TEST(Login, ASessionEndsWithTheAccountItLoggedInTo) {
  TestServer server({.config = {{"SECURITY", "1"}}});
  const Client administrator(server.name());
  const ConnectionPtr admin = server.connect();
  const auto add_bob = [&](const char* password) {
    ASSERT_EQ(rvs_add_user_ctx(admin.get(), nullptr, "bob",
                               static_cast<uint32_t>(RpcAccess::kUpdate), password),
              sts::OK);
  };
  add_bob("old");
  Client bob;
  bob.Check(RvCtxConnectDatabase(bob, nullptr, server.name().c_str(), "bob", "old"));
  // An empty transaction is enough to show that the server still accepts the session.
  bob.Begin();
  bob.Abort();
  // Other changes of the account leave its sessions alone.
  ASSERT_EQ(rvs_set_user_passwd_ctx(admin.get(), nullptr, "bob", "older"), sts::OK);
  bob.Begin();
  bob.Abort();

  ASSERT_EQ(rvs_drop_user_ctx(admin.get(), nullptr, "bob"), sts::OK);
  add_bob("new");
  // The name exists again and has the same rights, but the session belongs to the account that was
  // dropped. Both ways to begin work are tried, a transaction and a version access.
  EXPECT_ANSWER(bob, RAVONEL_OPDENIED, RvCtxStartTransaction(bob, 0));
  EXPECT_ANSWER(bob, RAVONEL_OPDENIED, RvCtxStartVersionAccess(bob, nullptr));

  // A fresh login under the same name works, so the refusals above concern the old session and not
  // the new account.
  Client again;
  again.Check(RvCtxConnectDatabase(again, nullptr, server.name().c_str(), "bob", "new"));
  again.Begin();
  again.Abort();
}

// A secured database with one Pt object, its owner's session, and an administrator's connection.
struct SecuredPoint {
  explicit SecuredPoint(int32_t lock_wait) {
    // With a limited wait, a lock that some session failed to give up makes the owner's next
    // statement fail instead of blocking the test. The members below are already initialized when
    // this body runs.
    owner.SetOption(RV_LOCK_WAIT_TIME, lock_wait);
    owner.Run("CREATE CLASS Pt (num INTEGER)", "COMMIT");
    owner.Run("INSERT INTO Pt VALUES (1)", "COMMIT");
  }
  void add_writer(const char* name, const char* password) const {
    ASSERT_EQ(rvs_add_user_ctx(admin.get(), nullptr, name,
                               static_cast<uint32_t>(RpcAccess::kUpdate), password),
              sts::OK);
  }

  // The order matters: the server has to run before the owner and the administrator connect, and
  // it is destroyed after them. The tests take this struct apart with `auto& [server, owner,
  // admin]`, so another member, or another order, means changing each of them.
  TestServer server{{.config = {{"SECURITY", "1"}}}};
  SqlClient owner{server.name()};
  const ConnectionPtr admin = server.connect();
};

// A session whose account loses the right to write can still end its transaction, so that the
// locks it holds go with it rather than with its connection.
TEST(Login, ASessionThatLosesTheRightToWriteCanStillAbort) {
  SecuredPoint db(2000);
  auto& [server, owner, admin] = db;
  db.add_writer("wil", "pw");
  SqlClient wil;
  wil.Check(RvCtxConnectDatabase(wil, nullptr, server.name().c_str(), "wil", "pw"));
  wil.Begin();
  // This takes the write lock on the only Pt object, which the owner will need later.
  wil.Run("UPDATE Pt SET num = 2");
  ASSERT_EQ(
      rvs_grant_user_priv_ctx(admin.get(), nullptr, "wil", static_cast<uint32_t>(RpcAccess::kRead)),
      sts::OK);

  EXPECT_ANSWER(wil, RAVONEL_OPDENIED, wil.TryRun("UPDATE Pt SET num = 3"));
  wil.Check(RvCtxAbortTransaction(wil));
  EXPECT_EQ(wil.state(), RV_STATE_CONNECTED);
  // Needs the lock that wil held. His connection is still open, so the lock can only have gone
  // with the abort.
  owner.Run("UPDATE Pt SET num = 4", "COMMIT");
  EXPECT_EQ(owner.QueryIntegers("SELECT num FROM Pt"), Integers{4});
}

// An abort, the end of a version access and the close of a stream give up only what the session
// holds, so they are the session's to make after its account has been dropped (and its name taken
// again): the client and the server agree that nothing is left.
TEST(Login, ASessionOfADroppedAccountCanStillGiveUpWhatItHolds) {
  TestServer server({.config = {{"SECURITY", "1"}}});
  SqlClient owner(server.name());
  owner.SetOption(RV_LOCK_WAIT_TIME, 1000);
  owner.Run("CREATE CLASS Pt (num INTEGER)", "COMMIT");
  // Three objects, so that a stream which has delivered one of them is not at its end.
  owner.Run("INSERT INTO Pt VALUES (1)", "INSERT INTO Pt VALUES (1)", "INSERT INTO Pt VALUES (1)",
            "COMMIT");
  const ConnectionPtr admin = server.connect();
  const auto add_jo = [&] {
    ASSERT_EQ(rvs_add_user_ctx(admin.get(), nullptr, "jo",
                               static_cast<uint32_t>(RpcAccess::kUpdate), "pw"),
              sts::OK);
  };
  for (const bool taken_again : {false, true}) {
    SCOPED_TRACE(taken_again ? "dropped and added again" : "dropped");
    add_jo();
    SqlClient jo;
    jo.Check(RvCtxConnectDatabase(jo, nullptr, server.name().c_str(), "jo", "pw"));
    jo.Begin();
    jo.Run("UPDATE Pt SET num = 2");
    // The session sees its own uncommitted change, so it does hold a transaction with locks on all
    // three objects when the account is dropped.
    EXPECT_EQ(jo.QueryIntegers("SELECT num FROM Pt"), Integers({2, 2, 2}));
    // One object at a time, so that the server's enumeration is still open when it is closed.
    RvCtxHandle stream = 0;
    jo.Check(RvCtxOpenInstancesStream(jo, &stream, "Pt", 1));
    RvOid first = 0;
    jo.Check(RvCtxNextObject(jo, stream, &first));
    ASSERT_EQ(rvs_drop_user_ctx(admin.get(), nullptr, "jo"), sts::OK);
    if (taken_again) {
      add_jo();
    }

    jo.Check(RvCtxCloseStream(jo, stream));
    // The drop has aborted the transaction already.
    EXPECT_ANSWER(jo, RAVONEL_TRANABORTED, RvCtxAbortTransaction(jo));
    // Starts at 1, so that the 0 expected below has to come from the call.
    RvBoolean in_progress = 1;
    jo.Check(RvCtxIsTransactionInProgress(jo, &in_progress));
    EXPECT_EQ(in_progress, 0u);
    owner.Run("UPDATE Pt SET num = 4", "COMMIT");
    EXPECT_EQ(owner.QueryIntegers("SELECT num FROM Pt"), Integers({4, 4, 4}));
    EXPECT_ANSWER(jo, RAVONEL_OPDENIED, RvCtxStartTransaction(jo, 0));
    // Only the second round leaves an account named jo behind. It is removed so that add_jo can
    // succeed again after the loop.
    if (taken_again) {
      ASSERT_EQ(rvs_drop_user_ctx(admin.get(), nullptr, "jo"), sts::OK);
    }
  }

  // The same for a version access.
  add_jo();
  Client reader;
  reader.Check(RvCtxConnectDatabase(reader, nullptr, server.name().c_str(), "jo", "pw"));
  reader.BeginVersion();
  EXPECT_EQ(reader.Count("Pt"), 3u);
  ASSERT_EQ(rvs_drop_user_ctx(admin.get(), nullptr, "jo"), sts::OK);
  reader.EndVersion();
  EXPECT_EQ(reader.state(), RV_STATE_CONNECTED);
}

// The drop of an account ends its sessions' transactions at once, as an administrator's abort
// does, so that nobody waits for the locks of a session that can no longer commit.
TEST(Login, TheDropOfAnAccountAbortsItsTransactions) {
  SecuredPoint db(200);
  auto& [server, owner, admin] = db;
  db.add_writer("bob", "pw1");
  Client bob;
  bob.Check(RvCtxConnectDatabase(bob, nullptr, server.name().c_str(), "bob", "pw1"));
  bob.Begin();
  RvCtxHandle stream = 0;
  bob.Check(RvCtxOpenInstancesStream(bob, &stream, "Pt", 1));
  RvOid object = 0;
  bob.Check(RvCtxNextObject(bob, stream, &object));
  bob.Check(RvCtxCloseStream(bob, stream));
  bob.Check(RvCtxLockObjects(bob, 1, object, RVWRITE));
  tid_t listed = 0;
  ASSERT_EQ(rvs_tran_enum_active_ctx(admin.get(), &listed), sts::OK);
  // The owner has committed everything, so the transaction that is listed here is bob's.
  ASSERT_NE(listed, 0u);

  ASSERT_EQ(rvs_drop_user_ctx(admin.get(), nullptr, "bob"), sts::OK);
  // bob has made no call since the drop, so an empty list means that the server has ended his
  // transaction by itself.
  listed = 0;
  ASSERT_EQ(rvs_tran_enum_active_ctx(admin.get(), &listed), sts::OK);
  EXPECT_EQ(listed, 0u);
  // The same object is locked while bob is still connected and has not yet been told of the abort.
  owner.Begin();
  owner.Check(RvCtxLockObjects(owner, 1, object, RVWRITE));
  owner.Run("UPDATE Pt SET num = 2", "COMMIT");
  EXPECT_EQ(owner.QueryIntegers("SELECT num FROM Pt"), Integers{2});

  EXPECT_ANSWER(bob, RAVONEL_OPDENIED, RvCtxLockObjects(bob, 1, object, RVREAD));
  EXPECT_ANSWER(bob, RAVONEL_TRANABORTED, RvCtxAbortTransaction(bob));
  EXPECT_EQ(bob.state(), RV_STATE_CONNECTED);
}

// With or without changes to send, a commit after the drop of the account learns the same: it is
// denied, the transaction stays to be aborted, and the abort says that it was.
TEST(Login, EveryFirstCallAfterTheDropOfAnAccountEndsAlike) {
  SecuredPoint db(200);
  auto& [server, owner, admin] = db;
  const struct {
    const char* name;
    bool with_change;
  } kCommits[] = {{"commit without changes", false}, {"commit with a change", true}};
  for (const auto& commit : kCommits) {
    SCOPED_TRACE(commit.name);
    // The previous round has dropped bob, so the name is free for a new account.
    db.add_writer("bob", "pw1");
    Client bob;
    bob.Check(RvCtxConnectDatabase(bob, nullptr, server.name().c_str(), "bob", "pw1"));
    bob.Begin();
    if (commit.with_change) bob.Create("Pt");
    ASSERT_EQ(rvs_drop_user_ctx(admin.get(), nullptr, "bob"), sts::OK);

    EXPECT_ANSWER(bob, RAVONEL_OPDENIED, bob.TryCommit());
    // The denied commit does not end the transaction on the client's side; only the abort takes
    // the context back to CONNECTED.
    EXPECT_EQ(bob.state(), RV_STATE_TRANSACTION);
    EXPECT_ANSWER(bob, RAVONEL_TRANABORTED, RvCtxAbortTransaction(bob));
    EXPECT_EQ(bob.state(), RV_STATE_CONNECTED);
  }
  // The one object is the point that SecuredPoint inserted; the one that bob created in the second
  // round has not been stored.
  EXPECT_EQ(owner.QueryIntegers("SELECT COUNT(*) FROM Pt"), Integers{1});
}

using ConnectionTest = PeopleTest;

TEST_F(ConnectionTest, AFailedConnectLeavesTheContextUsable) {
  Client client;
  EXPECT_ANSWER(client, RAVONEL_NOSUCHDB, RvCtxConnectDatabase(client, "", "other", "", ""));
  // The host was given as an empty string, and the message names this machine instead.
  EXPECT_THAT(client.error(), HasSubstr("\"other\" not found on host \"" + SysInfoNodeName()));
  EXPECT_EQ(client.state(), RV_STATE_INITED);
  client.Connect(server_.name());
  // The connect mode cannot be changed while the context is connected.
  EXPECT_ANSWER(client, RAVONEL_INVALOP, RvCtxSetConnectionOption(client, RV_CONNECT_MODE, 1));
}

// Tools set this flag before they connect; it is kept in every state and changes nothing else.
TEST_F(ConnectionTest, TheToolFlagIsKeptInEveryState) {
  Client client;
  const auto flag = [&] {
    // No test value is -1, so a call that left the variable alone would be noticed.
    int32_t value = -1;
    client.Check(RvCtxGetConnectionOption(client, RV_TOOL_FLAG, &value));
    return value;
  };
  const auto implicit_sql = [&] {
    int32_t value = -1;
    client.Check(RvCtxGetConnectionOption(client, RV_SQL_IMPLICIT_TRANSACTIONS, &value));
    return value;
  };
  // Another option is read before and after, to show that setting the flag does not spill over
  // into it.
  const int32_t implicit_before = implicit_sql();
  client.SetOption(RV_TOOL_FLAG, 0);
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(implicit_sql(), implicit_before);
  client.Connect(server_.name());
  client.SetOption(RV_TOOL_FLAG, 1);
  EXPECT_EQ(flag(), 1);
  client.Begin();
  client.SetOption(RV_TOOL_FLAG, 0);
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(client.Class("Person"), person_class_);
  EXPECT_EQ(implicit_sql(), implicit_before);
}

TEST_F(ConnectionTest, TheLossOfTheServerIsReportedAndCanBeRecoveredFrom) {
  const RvOid person = StorePeople(1)[0];
  client_.Begin();
  client_.Set(person, "age", 50);
  server_.kill();

  EXPECT_ANSWER(client_, RAVONEL_CONNLOST, client_.TryCommit());
  EXPECT_THAT(client_.error(), AllOf(HasSubstr(server_.name()), HasSubstr(SysInfoNodeName())));
  // The loss is reported by each further call, the abort included, until the context is
  // disconnected.
  EXPECT_ANSWER(client_, RAVONEL_CONNLOST, RvCtxAbortTransaction(client_));
  EXPECT_ANSWER(client_, RAVONEL_CONNLOST, RvCtxStartTransaction(client_, 0));
  // The status is not checked, as the server is gone; what counts is that the context is back in
  // INITED and can connect again.
  RvCtxDisconnectDatabase(client_);
  ASSERT_EQ(client_.state(), RV_STATE_INITED);

  server_.start();
  client_.Connect(server_.name());
  client_.Begin();
  // The person was stored before the crash and is still there, while the age of 50, whose commit
  // failed, is not.
  EXPECT_EQ(client_.Integer(person, "age"), 0);
}

TEST_F(ConnectionTest, EveryDataAccessModeFindsTheSchemaAfterASwitch) {
  for (const RvDataAccessMode mode :
       {DATA_MODIFICATION_NOCHECK, DATA_DEFINITION, DATA_READONLY, DATA_MODIFICATION}) {
    SCOPED_TRACE(mode);
    client_.SetOption(RV_DATA_ACCESS_MODE, mode);
    client_.BeginVersion();
    EXPECT_EQ(client_.Class("Person"), person_class_);
    client_.EndVersion();
    if (mode == DATA_READONLY) {
      // This mode has no transactions, so the part of the test that writes is left out.
      EXPECT_ANSWER(client_, RAVONEL_TRANSNOTALLOWED, RvCtxStartTransaction(client_, 0));
      continue;
    }
    client_.Begin();
    client_.Create("Company");  // without its title
    // With the check, the missing title makes the commit fail and the transaction stays open, so
    // it has to be aborted. DATA_MODIFICATION_NOCHECK commits the same object, and nothing remains
    // to abort.
    const bool checked = mode != DATA_MODIFICATION_NOCHECK;
    EXPECT_ANSWER(client_, checked ? RAVONEL_NONULLVALUE : RAVONEL_SUCCESS, client_.TryCommit());
    if (checked) client_.Abort();
  }
}

// A context is freed only once it is back in INITED; a refusal touches nothing, so the work of a
// busy context, its stream and its locks are still there to be finished.
TEST_F(ConnectionTest, FreeingABusyContextIsRefusedAndKeepsItsWork) {
  const RvOid person = StorePeople(1)[0];
  Client busy(server_.name());
  busy.Begin();
  busy.Set(person, "age", 41);
  busy.Lock(person, RVWRITE);
  RvCtxHandle stream = 0;
  busy.Check(RvCtxOpenInstancesStream(busy, &stream, "Person", 1));
  EXPECT_ANSWER(busy, RAVONEL_INVALCONNECTIONSTATE, RvCtxDisconnectDatabase(busy));

  EXPECT_EQ(RvCtxFreeContext(busy), RAVONEL_INVALOP);
  // The message can be read both without a context and from the one that was refused.
  EXPECT_THAT(RvCtxError(nullptr), HasSubstr("(STREAMMODIFCONTEXT)"));
  EXPECT_THAT(busy.error(), HasSubstr("\"RvCtxFreeContext\" is not allowed in this context "
                                      "(STREAMMODIFCONTEXT)"));
  EXPECT_EQ(busy.state(), RV_STATE_STREAMMODIFCONTEXT);
  // With no time to wait, the request fails at once if the lock is taken. WAITTIME therefore
  // proves that the refused release has left the lock of `busy` in place.
  client_.SetOption(RV_LOCK_WAIT_TIME, 0);
  client_.Begin();
  RvLock mode = RVWRITE;
  EXPECT_ANSWER(client_, RAVONEL_WAITTIME, RvCtxLockNumObjects(client_, 1, &person, &mode));
  client_.Abort();

  RvOid next = 0;
  uint32_t count = 1;
  busy.Check(RvCtxNextObjects(busy, stream, &next, &count));
  // The stream opened before the refusal still delivers its object.
  EXPECT_EQ(next, person);
  busy.Check(RvCtxCloseStream(busy, stream));
  busy.Commit();
  busy.BeginVersion();
  // A version access keeps a context busy just as a transaction does, and its reads go on after
  // the refusal.
  EXPECT_EQ(RvCtxFreeContext(busy), RAVONEL_INVALOP);
  EXPECT_EQ(busy.state(), RV_STATE_VERSIONMODE);
  EXPECT_EQ(busy.Integer(person, "age"), 41);
  busy.EndVersion();
  EXPECT_ANSWER(busy, RAVONEL_SUCCESS, RvCtxDisconnectDatabase(busy));

  // The wait time is still 0, so this succeeds only because `busy` has already given up its lock.
  client_.Begin();
  client_.Lock(person, RVWRITE);
}

TEST_F(ConnectionTest, EventsReachTheSubscriber) {
  // Bit 40 lies beyond the first 32, so a mask cut to 32 bits on its way would lose the event.
  constexpr RvEvent kWanted = RvEvent{1} << 40;
  RvEvent triggered = 0;
  EXPECT_ANSWER(client_, RAVONEL_NOEVENTACTIVE, RvCtxEventWait(client_, 0, &triggered));
  client_.Check(RvCtxEventSubscribe(client_, kWanted));
  EXPECT_ANSWER(client_, RAVONEL_TIMEOUT, RvCtxEventWait(client_, 0, &triggered));

  Client notifier(server_.name());
  // Two events are sent, bits 40 and 0. Only the first was subscribed to, so `triggered` has to
  // equal kWanted without the extra bit.
  notifier.Check(RvCtxEventNotify(notifier, kWanted | 1));
  client_.Check(RvCtxEventWait(client_, -1, &triggered));
  EXPECT_EQ(triggered, kWanted);
  client_.Check(RvCtxEventUnsubscribe(client_));
}

}  // namespace
}  // namespace rv::test
