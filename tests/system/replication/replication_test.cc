// A master and its replica, each served by its own server, and rv_replicate between them.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "rpc/calls/base.h"
#include "rpc/calls/monitor.h"
#include "rpc/calls/oos.h"
#include "rpc/calls/operator.h"
#include "rpc/calls/replication.h"
#include "rpc/calls/users.h"
#include "rpc/records/words.h"
#include "rpc/records/write_stream_writer.h"
#include "rpc/server_state.h"
#include "rpc/transport/portmon_protocol.h"
#include "runtime/bytes.h"
#include "support/managed_installation.h"
#include "support/sql_client.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr uint32_t kLinkFailed = 3;

std::string host_name() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// What a client can read of a database's managed objects, large values, users and snapshots.
using Dump = std::map<std::string, std::string>;

// The first few entries in which two dumps differ.
std::vector<std::string> differences(const Dump& a, const Dump& b) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : a) {
    const auto other = b.find(key);
    if (other == b.end() || other->second != value) keys.push_back(key);
  }
  for (const auto& [key, value] : b) {
    if (!a.contains(key)) keys.push_back(key + " (replica only)");
  }
  if (keys.size() > 5) keys.resize(5);
  return keys;
}

constexpr char kPeople[] =
    "CREATE CLASS Person (name VARCHAR(20), age INTEGER);\nCOMMIT;\n"
    "INSERT INTO Person VALUES ('Ada', 36);\nINSERT INTO Person VALUES ('Bob', 40);\nCOMMIT;\n";

class Replication : public testing::Test {
 protected:
  explicit Replication(const Variables& variables = {}) : home_(variables) {}

  // Both databases are made, started, and have the meta-schema.
  void create(const std::string& options = "") {
    for (const char* database : {"main", "copy"}) {
      home_.ok(sts_format("rv_server -d %s create %s", database, options));
      home_.ok(sts_format("rv_server -d %s -s init", database));
      home_.ok(sts_format("rv_sql -d %s", database));
    }
  }

  std::string establish(const std::string& mode = "retry") {
    return home_.ok("rv_replicate -d main -v establish -r copy@" + host_ + " -m " + mode);
  }

  std::string info(const std::string& database) {
    return home_.shell("rv_replicate -d " + database + " info").output;
  }

  [[nodiscard]] bool reaches(const std::string& database, const std::string& state) {
    return eventually([&] { return info(database).find(":" + state) != std::string::npos; });
  }

  std::string sql(const std::string& database, const std::string& script) {
    return home_.ok("rv_sql -d " + database, script);
  }

  ConnectionPtr connect(const std::string& database) {
    ConnectionPtr connection;
    EXPECT_OK(rvs_connect({.database = database}, connection));
    return connection;
  }

  // The low bits of the flags are the state of the link.
  uint32_t link_state(const std::string& database) {
    char room[kReplicaNameSize] = {};
    OutBuffer<char> partner(room);
    uint32_t flags = 0, open = 0, no_retry = 0;
    EXPECT_OK(
        rvs_mob_replicate_info_ctx(connect(database).get(), partner, &flags, &open, &no_retry));
    return flags;
  }

  // The replica of a master, or the master of a replica, as the database names it.
  std::string partner(const std::string& database) {
    char room[kReplicaNameSize] = {};
    OutBuffer<char> name(room);
    uint32_t flags = 0, open = 0, no_retry = 0;
    EXPECT_OK(rvs_mob_replicate_info_ctx(connect(database).get(), name, &flags, &open, &no_retry));
    return room;
  }

  // Committing ones too.
  std::vector<tid_t> live_transactions(const std::string& database) {
    ConnectionPtr monitor;
    EXPECT_OK(rvs_connect({.database = database, .surface = kMonitorSurface}, monitor));
    MON_TRAN_SUMMARY summary{};
    std::vector<MON_TRAN> room(16);
    OutBuffer<MON_TRAN> transactions(room);
    EXPECT_OK(rvs_monitor_tran_overview_ctx(monitor.get(), &summary, nullptr, transactions));
    std::vector<tid_t> live;
    for (const MON_TRAN& tran : transactions.filled()) live.push_back(tran.tid);
    return live;
  }

  std::string log(const std::string& database) {
    return file_text(home_.path("log/" + database + ".log"));
  }

  pid_t server_pid(const std::string& database) {
    const std::string text = log(database);
    const std::regex started("process (\\d+)");
    std::string last;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), started);
         it != std::sregex_iterator(); ++it) {
      last = (*it)[1];
    }
    return last.empty() ? 0 : std::stoi(last);
  }

  // kill -9, all at once, and waits until they are gone.
  void kill_servers(const std::vector<std::string>& databases) {
    std::vector<pid_t> servers;
    for (const std::string& database : databases) servers.push_back(server_pid(database));
    for (const pid_t server : servers) ASSERT_EQ(::kill(server, SIGKILL), 0);
    for (const pid_t server : servers) {
      ASSERT_TRUE(eventually([&] { return ::kill(server, 0) != 0; }));
    }
  }

  // Replicated, with two people; the master is killed while the commit of a third, transaction
  // `tid`, waits for the replica, which is down.
  void kill_master_while_a_commit_waits(tid_t& tid) {
    create();
    establish("retry");
    ASSERT_TRUE(reaches("main", "Connected"));
    sql("main", kPeople);
    home_.ok("rv_server -d copy -s stop -f");
    const auto waiting = spawn_sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
    ASSERT_TRUE(reaches("main", "Connecting"));
    std::vector<tid_t> live;
    ASSERT_TRUE(eventually([&] { return (live = live_transactions("main")).size() == 1; }));
    tid = live.front();
    kill_servers({"main"});
    waiting->wait();
  }

  // An rv_sql that runs in the background.
  std::unique_ptr<Process> spawn_sql(const std::string& database, const std::string& script) {
    const std::string input = home_.path(database + "-" + std::to_string(++scripts_) + ".sql");
    std::ofstream(input) << script;
    return home_.spawn({"rv_sql", "-d", database}, input + ".out", input);
  }

  Dump dump(const std::string& database) {
    const ConnectionPtr link = connect(database);
    Dump dump;
    tid_t ignored = 0;
    uint32_t word = 0;
    oid_t last = 0;
    EXPECT_OK(rvs_mob_repl_info_ctx(link.get(), &ignored, &word, &word, &last, &word));
    ByteVector room(1 << 16);
    for (oid_t oid = 1; oid <= last; ++oid) {
      if (const std::optional<std::string> image = read_image(link.get(), oid, room)) {
        dump[sts_format("object %u", oid)] = *image;
      }
    }
    uint32_t stream = 0;
    EXPECT_OK(rvs_stime_enum_start_ctx(link.get(), 0, &stream));
    char name_room[64];
    OutBuffer<char> name(name_room);
    for (ltime time = 0; succeeded(rvs_stime_enum_ctx(link.get(), stream, name, &time));) {
      dump["snapshot " + std::string(name_room, name.size())] = std::to_string(time);
    }
    rvs_stime_enum_end_ctx(link.get(), stream);
    NameField user{};
    uint32_t privileges = 0, system = 0;
    for (uint32_t users = 0;
         succeeded(rvs_user_enum_ctx(link.get(), &users, &user, &privileges, &system));) {
      dump["user " + std::string(user.view())] = std::to_string(privileges);
    }
    return dump;
  }

  // The object's image or large value, or why it has none; nothing for a missing object.
  static std::optional<std::string> read_image(rvs_connection* link, oid_t oid, ByteVector& room) {
    std::string bytes;
    std::string kind = "object";
    oid_t class_id = 0;
    for (uint32_t total = 0;;) {
      OutBuffer<uint8_t> window(room);
      const auto offset = static_cast<uint32_t>(bytes.size());
      sts_status status =
          rvs_mob_read_ctx(link, 0, oid, 0, &class_id, window, &total, offset, 0, false, -1);
      if (failed(status) && status != sts::rvs::OBJTOOBIG) {
        kind = "value";
        status = rvs_mob_read_attvalue_ctx(link, 0, 0, oid, window, &total, offset, -1);
      }
      if (status == sts::rvs::OBJNOTFOUND) return std::nullopt;
      if (failed(status) && status != sts::rvs::OBJTOOBIG) return sts_msg(status);
      bytes.append(as_text(window.filled()));
      if (window.empty() || bytes.size() >= total) break;
    }
    return sts_format("%s of class %u: ", kind, class_id) + bytes;
  }

  ManagedInstallation home_;
  const std::string host_ = host_name();
  int scripts_ = 0;
};

TEST_F(Replication, TheReplicaFollowsItsMasterUntilDisestablished) {
  create();
  EXPECT_THAT(establish(), HasSubstr("Master database main connecting with replica copy at host"));
  ASSERT_TRUE(reaches("main", "Connected"));
  EXPECT_THAT(info("main"), ContainsRegex("Master database main at time [0-9]+\nReplica Database "
                                          ".*\ncopy@" +
                                          host_ + " +:Connected +:Retry +: +0:"));
  EXPECT_THAT(info("copy"), ContainsRegex("Replica database copy at time [0-9]+\nMaster Database "
                                          ".*\nmain@" +
                                          host_ + " +:Connected +:"));
  // Again, in other letters: nothing changes.
  home_.ok("rv_replicate -d main establish -r COPY@" + host_);
  EXPECT_THAT(home_.refused("rv_replicate -d copy establish -r main@" + host_),
              HasSubstr("INVREPLSTATE"));
  EXPECT_THAT(log("copy"), HasSubstr("Invalid state REPLICA DATABASE for establishing"));

  // A client of the replica learns of the master's schema changes.
  SqlClient reader("copy", DATA_READONLY);
  reader.BeginVersion();
  EXPECT_THAT(reader.TryRun("SELECT name FROM Person"), Not(sts::OK));
  reader.EndVersion();

  sql("main", kPeople);
  sql("main",
      "UPDATE Person SET age = 37 WHERE name = 'Ada';\nDELETE FROM Person WHERE name = 'Bob';\n"
      "COMMIT;\n");
  EXPECT_THAT(sql("copy", "SELECT name, age FROM Person;\n"),
              ContainsRegex("Ada +37 \n1 Person object"));

  // Clients only read a replica, in versions too.
  EXPECT_THAT(sql("copy", "INSERT INTO Person VALUES ('Eve', 1);\nCOMMIT;\n"),
              HasSubstr("TRANSDISABLED"));
  reader.BeginVersion();
  EXPECT_EQ(reader.QueryStrings("SELECT name FROM Person"), Strings{"Ada"});
  reader.EndVersion();
  const ConnectionPtr link = connect("copy");
  tid_t tid = 0;
  EXPECT_STATUS(rvs_tran_start_ctx(link.get(), 0, &tid, 0), sts::rvs::TRANDISABLED);
  EXPECT_STATUS(rvs_tran_start_ctx(link.get(), 0, &tid, kRpcSystemPriority),
                sts::rvs::TRANDISABLED);
  EXPECT_STATUS(rvs_mob_repl_set_ctx(link.get(), "intruder"), sts::rvs::INVREPLSTATE);

  home_.ok("rv_replicate -d main disestablish");
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));
  EXPECT_THAT(info("copy"), HasSubstr("Database copy not replicated\n"));
  sql("copy", "INSERT INTO Person VALUES ('Eve', 1);\nCOMMIT;\n");
}

TEST_F(Replication, TheManagerRefusesWhatTheServerCouldNotUse) {
  create();
  const struct {
    std::string arguments;
    std::string complaint;
  } kRefusals[] = {
      {"establish", "Usage: establish -r <replicadb@host>"},
      {"establish -m noretry", "Usage: establish -r"},
      {"establish -r copy -m sometimes", "Usage: establish -r"},
      {"establish -r copy@" + host_ + ":7421", "Usage: establish -r"},
      {"establish -r 9copy", "Database name must be only letters and digits"},
  };
  for (const auto& refusal : kRefusals) {
    EXPECT_THAT(home_.refused("rv_replicate -d main " + refusal.arguments),
                HasSubstr(refusal.complaint));
  }
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));
  EXPECT_THAT(home_.refused("rv_replicate -d main disestablish"), HasSubstr("INVREPLSTATE"));
  const ConnectionPtr link = connect("main");
  for (const std::string_view name : {"copy", "copy@"}) {
    EXPECT_STATUS(rvs_mob_set_replicate_ctx(link.get(), name, 1, 0), sts::rvs::INVDATABASENAME);
  }
  const std::string too_long = "copy@" + std::string(kReplicaNameSize, 'h');
  EXPECT_STATUS(rvs_mob_set_replicate_ctx(link.get(), too_long, 1, 0), sts::rvs::INVREPLNAME);

  // Without a host the replica is on this one.
  home_.ok("rv_replicate -d main establish -r copy -m NoRetry");
  ASSERT_TRUE(reaches("main", "Connected"));
  EXPECT_THAT(info("main"), ContainsRegex("copy@" + host_ + " +:Connected +:Noretry +:"));
}

TEST_F(Replication, AStoppedReplicaGetsTheCommitOnceWhenItIsBack) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);

  home_.ok("rv_server -d copy -s stop -f");
  const auto waiting = spawn_sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
  ASSERT_TRUE(reaches("main", "Connecting"));
  EXPECT_TRUE(waiting->running());
  EXPECT_TRUE(
      eventually([&] { return log("main").find("Reconnecting to replica") != std::string::npos; }));

  home_.ok("rv_server -d copy -s start");
  EXPECT_EQ(waiting->wait(), 0);
  ASSERT_TRUE(reaches("main", "Connected"));
  EXPECT_THAT(sql("copy", "SELECT name FROM Person WHERE name = 'Cy';\n"),
              HasSubstr("\n1 Person object"));
  EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());
}

// A master that starts again before its replica has seen the end of its earlier link is refused
// until the replica does, and then replicates as before.
TEST_F(Replication, AMasterWaitsForItsReplicaToLetGoOfAnEarlierLink) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  home_.ok("rv_server -d main -s stop");
  ASSERT_TRUE(reaches("copy", "Not Connected"));

  // The link of the master's earlier run, as the replica holds it until it sees it end.
  ConnectionPtr earlier;
  ASSERT_OK(rvs_connect({.database = "copy", .mode = kReplicatorConnectMode}, earlier));
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(eventually(
      [&] { return log("main").find("still holds the link of an earlier") != std::string::npos; }));
  EXPECT_THAT(log("main"), Not(HasSubstr("Replication synchronize failed")));

  earlier.reset();
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
  EXPECT_THAT(sql("copy", "SELECT name FROM Person WHERE name = 'Cy';\n"),
              HasSubstr("\n1 Person object"));
}

// The earlier link may still commit the transaction that the master was waiting for when it was
// killed, after the master has started again and been refused: the master may decide that
// transaction's outcome only once the replica has let the earlier link go.
TEST_F(Replication, AKilledMasterTakesTheOutcomeThatItsEarlierLinkLeftOnTheReplica) {
  tid_t waiting = 0;
  ASSERT_NO_FATAL_FAILURE(kill_master_while_a_commit_waits(waiting));

  // The earlier link, as the replica holds it until it sees it end.
  home_.ok("rv_server -d copy -s start");
  ConnectionPtr earlier;
  ASSERT_OK(rvs_connect({.database = "copy", .mode = kReplicatorConnectMode}, earlier));
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(eventually(
      [&] { return log("main").find("still holds the link of an earlier") != std::string::npos; }));
  // Its last commit, which carries the master's transaction id, arrives only now.
  uint32_t replicated = waiting;
  ltime time = 0;
  ASSERT_OK(rvs_stime_declare_ctx(earlier.get(), "late", &time, -1, &replicated));
  earlier.reset();

  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  EXPECT_THAT(log("main"), Not(HasSubstr("Replication synchronize failed")));
  EXPECT_THAT(sql("main", "SELECT name FROM Person WHERE name = 'Cy';\n"),
              HasSubstr("\n1 Person object"));
  sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
  EXPECT_THAT(sql("copy", "SELECT name FROM Person WHERE name = 'Di';\n"),
              HasSubstr("\n1 Person object"));
}

// Disestablishing while the comparison waits for the replica to let go of the earlier link decides
// nothing from what that comparison read, since the earlier link may still commit there: the
// transaction stays prepared, and replicating again settles it as the replica's records then show.
TEST_F(Replication, DisestablishingWhileTheReplicaHoldsAnEarlierLinkKeepsWhatWasLeftPrepared) {
  tid_t waiting = 0;
  ASSERT_NO_FATAL_FAILURE(kill_master_while_a_commit_waits(waiting));
  home_.ok("rv_server -d copy -s start");
  ConnectionPtr earlier;
  ASSERT_OK(rvs_connect({.database = "copy", .mode = kReplicatorConnectMode}, earlier));
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(eventually(
      [&] { return log("main").find("still holds the link of an earlier") != std::string::npos; }));

  const ProgramResult ended = home_.shell("rv_replicate -d main disestablish");
  EXPECT_EQ(ended.status, 0) << ended.output;
  EXPECT_THAT(ended.output, HasSubstr("Warning: Database main keeps the transactions that it left "
                                      "prepared, with their locks"));
  EXPECT_THAT(log("main"), ContainsRegex(sts_format("Transaction %u is kept prepared: nothing here "
                                                    "shows whether replica database copy@",
                                                    waiting)));
  // The earlier link commits it on the replica after all.
  uint32_t replicated = waiting;
  ltime time = 0;
  ASSERT_OK(rvs_stime_declare_ctx(earlier.get(), "late", &time, -1, &replicated));
  earlier.reset();

  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  EXPECT_THAT(sql("main", "SELECT name FROM Person WHERE name = 'Cy';\n"),
              HasSubstr("\n1 Person object"));
  sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
  EXPECT_THAT(sql("copy", "SELECT name FROM Person WHERE name = 'Di';\n"),
              HasSubstr("\n1 Person object"));
}

// A transaction kept prepared holds back the commits that need its locks: the transaction manager
// shows it as prepared, so that the operator finds why they wait, and refuses to abort it, as that
// would guess the replica's outcome.
TEST_F(Replication, TheOperatorSeesATransactionKeptPreparedAndCannotDropIt) {
  tid_t kept = 0;
  ASSERT_NO_FATAL_FAILURE(kill_master_while_a_commit_waits(kept));
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Connecting"));
  home_.ok("rv_replicate -d main disestablish");
  const auto blocked = spawn_sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
  ASSERT_TRUE(eventually([&] {
    return home_.ok("rv_connection -d main list").find(sts_format(":%8u:", kept)) !=
           std::string::npos;
  }));

  // No client has it: the tools name the replica that settles it, where its client would be.
  const std::string replica = partner("main");
  ASSERT_TRUE(replica.starts_with("copy@")) << replica;
  const std::string replica_host = replica.substr(std::size("copy@") - 1);
  const std::string state = "prepared, kept with its locks until replicating to replica database " +
                            replica + " again settles it";
  const std::string listed = home_.ok("rv_transaction -d main list");
  EXPECT_THAT(listed, HasSubstr(sts_format("\n%-10u:0      :%-21s:copy            :0     :   0:",
                                           kept, replica_host)));
  EXPECT_THAT(listed, HasSubstr(sts_format("Transaction %u is %s\n", kept, state)));
  EXPECT_THAT(listed, Not(HasSubstr("None")));
  const std::string described = home_.ok(sts_format("rv_transaction -d main describe -t %u", kept));
  EXPECT_THAT(described, HasSubstr(sts_format(" Transaction Id: %u\n", kept)));
  EXPECT_THAT(described,
              HasSubstr("\nClient hostname: " + replica_host + "\n       username: copy\n"));
  EXPECT_THAT(described, HasSubstr("\n    Commit time: 0\n"));
  EXPECT_THAT(described, ContainsRegex("\n         Create: [1-9][0-9]*\n"));
  EXPECT_THAT(described, HasSubstr("\n          State: " + state + "\n"));
  // The monitor has a row for it too, which the waiter's row names as the one it waits for; its
  // count of active transactions is that of its rows.
  const std::string monitored = home_.ok("rv_transaction -d main monitor -r 1");
  EXPECT_THAT(monitored, ContainsRegex(sts_format("\n%8u:.*:copy    : +0:", kept))) << monitored;
  EXPECT_THAT(monitored, ContainsRegex(sts_format("\n *[0-9]+:( *[0-9]+:)?%8u:", kept)));
  EXPECT_THAT(monitored, HasSubstr("\nActive Transaction:    2\n"));

  const ProgramResult abort = home_.shell(sts_format("rv_transaction -d main abort -t %u", kept));
  EXPECT_EQ(abort.status, 1) << abort.output;
  EXPECT_THAT(abort.output, HasSubstr("-RVS-E-REPLICAPREPARED"));
  EXPECT_THAT(abort.output, HasSubstr(sts_format(
                                "Error: Transaction %u was not aborted: it is %s\n", kept, state)));
  EXPECT_THAT(log("main"), HasSubstr(sts_format("Transaction %u is not aborted: it is kept "
                                                "prepared, as nothing here shows whether replica "
                                                "database %s",
                                                kept, replica)));
  EXPECT_TRUE(blocked->running());

  // Its replica settles it, although a transaction that began before the replication waits for
  // it; that one is aborted at its commit, as it has not recorded its changes for the replica.
  home_.ok("rv_server -d copy -s start");
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  EXPECT_THAT(log("main"), HasSubstr(sts_format("Transaction %u is dropped, as replica database "
                                                "copy@",
                                                kept)));
  blocked->wait();
  EXPECT_THAT(file_text(home_.path(sts_format("main-%d.sql.out", scripts_))),
              HasSubstr("TRANABORTED"));
  EXPECT_THAT(home_.ok("rv_transaction -d main list"), HasSubstr("Active Tranactions: None"));
  sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
  EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());
}

// A restarted master that cannot be brought into step with its replica keeps the transaction that
// was waiting for the replica; disestablishing ends it, as the replica never had it.
struct Command {
  std::string line;
  std::string input;
};
class OutOfStep : public Replication, public testing::WithParamInterface<std::vector<Command>> {};

TEST_P(OutOfStep, DisestablishingAFailedMasterEndsTheTransactionLeftWaiting) {
  tid_t waiting = 0;
  ASSERT_NO_FATAL_FAILURE(kill_master_while_a_commit_waits(waiting));
  for (const Command& command : GetParam()) home_.ok(command.line, command.input);
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Failed"));
  home_.ok("rv_replicate -d main disestablish");
  const auto later = spawn_sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
  EXPECT_TRUE(eventually([&] { return !later->running(); }));
  EXPECT_THAT(sql("main", "SELECT name FROM Person ORDER BY name;\n"),
              ContainsRegex("Ada +\nBob +\nDi +\n3 Person object"));
}

INSTANTIATE_TEST_SUITE_P(
    Replica, OutOfStep,
    testing::Values(
        // It goes its own way.
        std::vector<Command>{
            {"rv_server -d copy -s start"},
            {"rv_replicate -d copy disestablish"},
            {"rv_sql -d copy", "INSERT INTO Person VALUES ('Stray', 1);\nCOMMIT;\n"}},
        // It is made again from nothing.
        std::vector<Command>{{"rv_server -d copy -s init"}, {"rv_sql -d copy"}}));

// A replica that its master cannot tell of the end of the replication stays marked as one, and
// refuses its clients' transactions: the manager says so, and how to release it; a replica that is
// told is released, and nothing is said.
TEST_F(Replication, DisestablishingWhileTheReplicaIsAwaySaysHowToReleaseIt) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  home_.ok("rv_server -d copy -s stop -f");
  const ProgramResult away = home_.shell("rv_replicate -d main disestablish");
  EXPECT_EQ(away.status, 0) << away.output;
  EXPECT_THAT(away.output,
              ContainsRegex("Warning: Replica database copy@\\S+ could not be asked whether it "
                            "still takes itself for the replica of main .*: if `rv_replicate -d "
                            "copy info` says so, it refuses its clients' transactions until "
                            "`rv_replicate -d copy disestablish` releases it"));

  home_.ok("rv_server -d copy -s start");
  EXPECT_THAT(info("copy"), HasSubstr("Replica database copy"));
  EXPECT_THAT(
      home_.shell("rv_sql -d copy", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n").output,
      HasSubstr("TRANSDISABLED"));
  home_.ok("rv_replicate -d copy disestablish");
  EXPECT_THAT(info("copy"), HasSubstr("Database copy not replicated"));

  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  const ProgramResult told = home_.shell("rv_replicate -d main disestablish");
  EXPECT_EQ(told.status, 0);
  EXPECT_THAT(told.output, Not(HasSubstr("Warning")));
  EXPECT_THAT(info("copy"), HasSubstr("Database copy not replicated"));
}

TEST_F(Replication, WithoutRetryAStoppedReplicaFailsAndTheCommitReturns) {
  create();
  establish("noretry");
  ASSERT_TRUE(reaches("main", "Connected"));
  home_.ok("rv_server -d copy -s stop -f");
  sql("main", kPeople);
  EXPECT_EQ(link_state("main"), kLinkFailed);
  EXPECT_THAT(log("main"), HasSubstr("Replication failed with replica database copy@"));
  // The master goes on alone, and may be replicated again.
  sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
  EXPECT_THAT(sql("main", "SELECT name FROM Person;\n"), HasSubstr("3 Person object"));
}

TEST_F(Replication, AFailedReplicationCanBeEstablishedAgain) {
  create();
  home_.ok("rv_server -d copy -s stop -f");
  establish("noretry");
  ASSERT_TRUE(eventually([&] { return link_state("main") == kLinkFailed; }));
  home_.ok("rv_replicate -d main disestablish");
  EXPECT_EQ(link_state("main"), 0u);

  home_.ok("rv_server -d copy -s start");
  establish();
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  EXPECT_THAT(sql("copy", "SELECT name FROM Person;\n"), HasSubstr("\n2 Person object"));
}

TEST_F(Replication, AReplicaWithACommitOfItsOwnFails) {
  create();
  sql("copy", "CREATE CLASS Stray (name VARCHAR(20));\nCOMMIT;\n");
  establish();
  ASSERT_TRUE(reaches("main", "Failed"));
  EXPECT_THAT(log("main"), HasSubstr("Replication synchronize failed with replica database copy@"));
  // Nothing is committed that the replica would miss.
  EXPECT_THAT(sql("main", "CREATE CLASS Lost (name VARCHAR(20));\nCOMMIT;\n"),
              HasSubstr("TRANSDISABLED"));
  home_.ok("rv_replicate -d main disestablish");
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));
  sql("main", "CREATE CLASS Kept (name VARCHAR(20));\nCOMMIT;\n");
}

TEST_F(Replication, TheReplicaHoldsWhatTheMasterHolds) {
  create("-s");
  // A call that the replica refuses ends the replication instead of holding the commit.
  establish("noretry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main",
      "CREATE CLASS Named (name VARCHAR(40));\n"
      "CREATE CLASS Person UNDER Named (age INTEGER NOT NULL, notes STRING);\nCOMMIT;\n"
      "CREATE INDEX by_age ON Person (age);\nCOMMIT;\n"
      "INSERT INTO Person (name, age) VALUES ('Ada', 36);\n"
      "INSERT INTO Person (name, age) VALUES ('Bob', 40);\nCOMMIT;\n"
      "ALTER CLASS Person ADD ATTRIBUTE city STRING DEFAULT 'London';\nCOMMIT;\n"
      "UPDATE Person SET age = 41 WHERE name = 'Bob';\nCOMMIT;\n");

  {
    Client client("main", DATA_DEFINITION);
    client.Begin();
    const RvOid node = client.DefineClass("Node");
    client.DefineAttribute(node, "label", RV_STRING);
    client.DefineAttribute(node, "notes", RV_TEXT);
    client.DefineRelationship({node, "children"}, {node, "parent", false, 0, 1});
    client.Commit();
  }
  SqlClient client("main");
  client.Begin();
  const RvOid root = client.Create("Node");
  Oids children;
  for (int i = 0; i < 20'000; ++i) children.push_back(client.Create("Node"));
  client.Commit();
  // One change of 20,000 successors, of an object that the replica has already.
  client.Begin();
  for (const RvOid child : children) client.Link(root, "children", child);
  client.Commit();

  // Linked to one, then to another, in the transaction that makes it. The query has the server
  // see the first link.
  client.Begin();
  const RvOid moved = client.Create("Node");
  client.Link(children[0], "children", moved);
  EXPECT_EQ(client.QueryStrings("SELECT label FROM Node WHERE label = 'none'"), Strings{});
  client.Unlink(children[0], "children", moved);
  client.Link(children[1], "children", moved);
  client.Commit();

  // Large values: written, shortened, deleted; and one made and deleted at once.
  const auto set_notes = [&](RvOid object, const std::string& text) {
    client.Check(RvCtxSetValue(client, object, "notes", RV_TEXT, text.c_str(), 0));
  };
  std::string large(200'000, 'a');
  large.replace(100'000, 100'000, 100'000, 'b');
  client.Begin();
  set_notes(root, large);
  set_notes(children[2], large);
  client.Commit();
  client.Begin();
  // Cut short where it stands, past the 'a's.
  client.Check(RvCtxSetListElements(client, root, "notes", RV_TEXT, "c", 1, 120'000, true));
  set_notes(children[2], "short");
  set_notes(children[3], large);
  set_notes(children[3], "gone");
  client.Commit();
  client.Begin();
  client.Remove(children[4]);
  client.Commit();

  home_.ok("rv_user -d main add -u bob -r", "pw\npw\n");
  home_.ok("rv_user -d main grant -u bob");
  home_.ok("rv_version -d main declare -n before");
  home_.ok("rv_version -d main declare -n after");
  home_.ok("rv_version -d main drop -n before");

  EXPECT_THAT(info("main"), HasSubstr(":Connected "));
  const Dump master = dump("main");
  EXPECT_GT(master.size(), 20'000u);
  EXPECT_THAT(differences(master, dump("copy")), IsEmpty());
  EXPECT_EQ(master.count("user bob"), 1u);
  EXPECT_EQ(master.count("snapshot AFTER"), 1u);

  Client replica("copy", DATA_READONLY);
  replica.BeginVersion();
  // One of them is gone.
  EXPECT_EQ(replica.Successors(root, "children").size(), 19'999u);
  EXPECT_EQ(replica.Successors(children[1], "children"), Oids{moved});
  EXPECT_EQ(replica.String(root, "notes"), large.substr(0, 120'000) + "c");
  EXPECT_EQ(replica.String(children[2], "notes"), "short");
  for (const char* database : {"main", "copy"}) {
    EXPECT_THAT(sql(database, "SELECT name, age, city FROM Person WHERE age > 40;\n"),
                ContainsRegex("Bob +41 +London"))
        << database;
  }
}

// A master aborts at commit what its records could not tell the replica.
TEST_F(Replication, ATransactionThatTheReplicaCouldNotRepeatIsAborted) {
  create();
  {
    SqlClient early("main", DATA_DEFINITION);
    early.Begin();
    early.Run("CREATE CLASS Early (name VARCHAR(8))");
    const auto establishing =
        home_.spawn({"rv_replicate", "-d", "main", "establish", "-r", "copy@" + host_},
                    home_.path("establish.out"));
    ASSERT_TRUE(eventually([&] {
      return log("main").find("Waiting for 1 active transactions") != std::string::npos;
    }));
    EXPECT_THAT(early.TryCommit(), Not(sts::OK)) << "it began before the replication";
    EXPECT_THAT(early.error(), HasSubstr("TRANABORTED"));
    EXPECT_EQ(establishing->wait(), 0);
  }
  ASSERT_TRUE(reaches("main", "Connected"));

  // A chunk that fails after its first record has written it.
  const ConnectionPtr link = connect("main");
  tid_t tid = 0;
  ASSERT_STATUS(rvs_tran_start_ctx(link.get(), 0, &tid, 0), sts::rvs::REPLICATED);
  oid_t made[1] = {};
  OutBuffer<oid_t> ids(made);
  ASSERT_OK(rvs_mob_allocate_ctx(link.get(), tid, ids));
  ByteVector attributes, relationships;
  append_words(attributes, {kAttributeTag, 0});
  append_words(relationships, {kRelationshipTag, 0});
  WriteStreamWriter records;
  sql("main", kPeople);
  const oid_t person = 4097;
  records.id(made[0]).id(person).part(attributes).part(relationships);
  records.id(0xFFFFFF00).id(person).part(attributes).part(relationships);
  uint32_t stream = 0;
  ASSERT_OK(rvs_mob_write_many_start_ctx(link.get(), tid, &stream, -1));
  EXPECT_STATUS(rvs_mob_create_many_ctx(link.get(), stream, records.bytes(), true),
                sts::rvs::INVOBJID);
  ltime time = 0;
  EXPECT_STATUS(rvs_tran_commit_ctx(link.get(), tid, &time), sts::rvs::TRANABORTED);
  EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());
}

// A duplicate key ends a replicated transaction, which a replica could not repeat in part, and the
// client is told of the key as it is without replication.
TEST_F(Replication, ADuplicateKeyIsToldAsSuchAndEndsTheTransaction) {
  create();
  establish();
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main",
      "CREATE CLASS Tag (name VARCHAR(8) NOT NULL);\nCREATE UNIQUE INDEX TagName ON Tag (name);\n"
      "COMMIT;\nINSERT INTO Tag VALUES ('a');\nCOMMIT;\n");
  const auto insert_duplicate = [&](SqlClient& client) {
    client.Run("INSERT INTO Tag VALUES ('a')");
    return client.TryRun("COMMIT");
  };
  {
    SqlClient replicated("main");
    EXPECT_ANSWER(replicated, RAVONEL_INDEXKEYEXISTS, insert_duplicate(replicated));
    EXPECT_THAT(replicated.error(), HasSubstr("TagName"));
    EXPECT_EQ(replicated.state(), RV_STATE_CONNECTED);
    replicated.Run("INSERT INTO Tag VALUES ('b')", "COMMIT");
  }
  EXPECT_THAT(sql("copy", "SELECT name FROM Tag ORDER BY name;\n"), ContainsRegex("a +\nb +\n"));
  EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());

  // Without replication the same commit fails as clearly, and the transaction can be mended.
  home_.ok("rv_replicate -d main disestablish");
  SqlClient alone("main");
  EXPECT_ANSWER(alone, RAVONEL_INDEXKEYEXISTS, insert_duplicate(alone));
  EXPECT_THAT(alone.error(), HasSubstr("TagName"));
  EXPECT_EQ(alone.state(), RV_STATE_TRANSACTION);
}

// Servers whose commit records wait for as long as the test holds them, on a disk of the test's own
// that also tells which transactions a master has prepared.
class HeldRecords : public Replication {
 protected:
  HeldRecords() : Replication({{"LD_PRELOAD", RAVONEL_HELD_RECORDS_PRELOAD}}) {}

  // The list changes at once, so that a server never finds it empty on the way.
  void hold(const std::vector<std::string>& databases) {
    const std::string list = home_.path("held_records");
    {
      std::ofstream next(list + ".next");
      for (const std::string& database : databases) next << server_pid(database) << '\n';
    }
    std::filesystem::rename(list + ".next", list);
  }
  void release() { std::filesystem::remove(home_.path("held_records")); }

  // Prepared, and synced, since the test last asked.
  int prepared(const std::string& database) {
    const std::string mark = sts_format("prepared %d ", server_pid(database));
    const std::string text = file_text(home_.path("commit_records"));
    int count = 0;
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += mark.size()) ++count;
    return count;
  }

  int count(const std::string& database, const std::string& class_name) {
    std::smatch found;
    const std::string listed = sql(database, "SELECT * FROM " + class_name + ";\n");
    return std::regex_search(listed, found, std::regex("\n([0-9]+) " + class_name + " object"))
               ? std::stoi(found[1])
               : 0;
  }
};

// The replica commits a transaction only once the master has the record of the one before: a
// master that ends between its replica's commit and its own record can then leave only one
// transaction that the replica has and it has not, which the comparison at its restart learns of.
TEST_F(HeldRecords, AReplicaCommitsNothingAfterATransactionThatTheMasterHasNotRecorded) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  // Of a class of its own, so that the second does not wait for the first's locks.
  sql("main", "CREATE CLASS Note (line VARCHAR(20));\nCOMMIT;\n");
  const int before = prepared("main");

  // The first waits for the replica, and the second for the first.
  hold({"copy"});
  const auto first = spawn_sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
  ASSERT_TRUE(eventually([&] { return prepared("main") == before + 1; }));
  const auto second = spawn_sql("main", "INSERT INTO Note VALUES ('later');\nCOMMIT;\n");
  ASSERT_TRUE(eventually([&] { return prepared("main") == before + 2; }));
  // The replica commits the first, and the master does not get to write that it did.
  hold({"copy", "main"});
  hold({"main"});
  ASSERT_TRUE(eventually([&] { return count("copy", "Person") == 3; }));
  // The second's changes reach the replica, which may not commit them yet.
  ASSERT_TRUE(
      eventually([&] { return count("copy", "Note") == 1 || !live_transactions("copy").empty(); }));
  ASSERT_NO_FATAL_FAILURE(kill_servers({"main"}));
  first->wait();
  second->wait();
  release();

  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  EXPECT_THAT(log("main"), Not(HasSubstr("Replication synchronize failed")));
  for (const char* database : {"main", "copy"}) {
    EXPECT_EQ(count(database, "Person"), 3) << database;
    EXPECT_EQ(count(database, "Note"), 0) << database;
  }
  EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());
}

// A replica that does not answer holds up the end of its replication only so long: the replicator
// then breaks the link off, and the commit that waited completes on the master alone.
TEST_F(HeldRecords, DisestablishingBreaksOffAReplicaThatDoesNotAnswer) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  hold({"copy"});
  const auto waiting = spawn_sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
  ASSERT_TRUE(eventually([&] { return !live_transactions("copy").empty(); }));

  const auto ending =
      home_.spawn({"rv_replicate", "-d", "main", "disestablish"}, home_.path("disestablish.out"));
  EXPECT_EQ(ending->wait(), 0) << file_text(home_.path("disestablish.out"));
  EXPECT_THAT(log("main"),
              ContainsRegex("Replica database copy@.* has not answered for 30 seconds: "
                            "the link to it is broken off"));
  EXPECT_EQ(waiting->wait(), 0);
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));
  EXPECT_EQ(count("main", "Person"), 3);
  release();
  EXPECT_TRUE(eventually([&] { return count("copy", "Person") == 3; }));
}

// How the replica holds back a commit of its master's: its server is down, or its commit record
// waits on its disk.
enum class SlowReplica { kStopped, kRecording };

// How the replica is slow, and the option that stops the master at once.
struct AtOnce {
  SlowReplica replica;
  const char* option;
};

class StopAtOnce : public HeldRecords, public testing::WithParamInterface<AtOnce> {};

// A master stopped at once while a commit waits for its replica cannot tell whether the replica has
// it: the commit is neither told to its client nor made on the master alone, and the next start
// settles it with the replica, which both then hold or both lack.
TEST_P(StopAtOnce, LeavesTheWaitingCommitToTheComparisonAtTheNextStart) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  const int before = prepared("main");
  if (GetParam().replica == SlowReplica::kStopped) {
    home_.ok("rv_server -d copy -s stop -f");
  } else {
    hold({"copy"});
  }
  const auto waiting = spawn_sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
  const std::string answer = home_.path(sts_format("main-%d.sql.out", scripts_));
  ASSERT_TRUE(eventually([&] { return prepared("main") == before + 1; }));
  if (GetParam().replica == SlowReplica::kRecording) {
    ASSERT_TRUE(eventually([&] { return !live_transactions("copy").empty(); }));
  }

  EXPECT_THAT(home_.ok(std::string("rv_server -d main -s stop ") + GetParam().option),
              ContainsRegex("Warning: Database main left the commits that waited for replica "
                            "database copy@.* prepared, as at a crash \\(1\\): their clients were "
                            "not told that they committed"));
  waiting->wait();
  EXPECT_THAT(file_text(answer), Not(HasSubstr("Transaction committed")));
  if (GetParam().replica == SlowReplica::kStopped) {
    home_.ok("rv_server -d copy -s start");
  } else {
    release();
  }
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  EXPECT_THAT(log("main"), Not(HasSubstr("Replication synchronize failed")));
  const int people = count("main", "Person");
  EXPECT_EQ(count("copy", "Person"), people);
  if (GetParam().replica == SlowReplica::kStopped) {
    EXPECT_EQ(people, 2);
  }
  sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
  EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replica, StopAtOnce,
    testing::Values(AtOnce{SlowReplica::kStopped, "-f"}, AtOnce{SlowReplica::kRecording, "-f"},
                    AtOnce{SlowReplica::kStopped, "-k"}, AtOnce{SlowReplica::kRecording, "-k"}),
    [](const testing::TestParamInfo<AtOnce>& at_once) {
      return std::string(at_once.param.replica == SlowReplica::kStopped ? "StoppedReplica"
                                                                        : "RecordingReplica") +
             (at_once.param.option == std::string_view("-k") ? "Kill" : "Force");
    });

// Bits of the server's DBG_FLAGS: the master ends just before, or just after, the replica commits.
constexpr uint32_t kCrashBeforeReplicaCommit = 0x10000;
constexpr uint32_t kCrashAfterReplicaCommit = 0x20000;

class MasterCrash : public Replication, public testing::WithParamInterface<uint32_t> {
 protected:
  void set_debug_flags(uint32_t flags) {
    const std::string path = home_.path("config/main.cfg");
    std::string text = std::regex_replace(file_text(path), std::regex(" DBG_FLAGS: [0-9]+\n"), "");
    if (flags != 0) text += sts_format(" DBG_FLAGS: %u\n", flags);
    std::ofstream(path) << text;
  }

  // Replicated in `mode`, with two people; the master ends, at the moment of the parameter, in the
  // commit of a third.
  void end_the_master_in_a_commit(const std::string& mode) {
    create();
    establish(mode);
    ASSERT_TRUE(reaches("main", "Connected"));
    sql("main", kPeople);
    set_debug_flags(GetParam());
    home_.ok("rv_server -d main -s stop");
    home_.ok("rv_server -d main -s start");
    ASSERT_TRUE(reaches("main", "Connected"));
    const pid_t master = server_pid("main");
    spawn_sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n")->wait();
    ASSERT_TRUE(eventually([&] { return ::kill(master, 0) != 0; }));
    set_debug_flags(0);
  }

  // Both hold the third person exactly when the replica committed it before the master ended, and
  // the two go on together.
  void expect_both_to_hold_what_the_replica_committed() {
    const std::string expected =
        GetParam() == kCrashAfterReplicaCommit ? "\n1 Person" : "\n0 Person";
    EXPECT_THAT(log("main"),
                ContainsRegex(GetParam() == kCrashAfterReplicaCommit
                                  ? "Transaction [0-9]+ is committed, as replica database copy@"
                                  : "Transaction [0-9]+ is dropped, as replica database copy@"));
    for (const char* database : {"main", "copy"}) {
      EXPECT_THAT(sql(database, "SELECT name FROM Person WHERE name = 'Cy';\n"),
                  HasSubstr(expected))
          << database;
    }
    sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
    EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());
  }
};

TEST_P(MasterCrash, LeavesTheTransactionOnBothSidesOrOnNeither) {
  ASSERT_NO_FATAL_FAILURE(end_the_master_in_a_commit("retry"));
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Connected"));
  expect_both_to_hold_what_the_replica_committed();
}

// Without retries a master that starts while its replica is down goes on alone, and cannot tell
// whether the replica committed the transaction that it left prepared: it keeps that one, with its
// locks, says so at each start, and settles it when it is the replica's master again.
TEST_P(MasterCrash, AMasterThatCannotReachItsReplicaKeepsWhatItLeftPrepared) {
  ASSERT_NO_FATAL_FAILURE(end_the_master_in_a_commit("noretry"));

  home_.ok("rv_server -d copy -s stop -f");
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(eventually([&] {
    return log("main").find(
               "is kept prepared: nothing here shows whether replica database copy@") !=
           std::string::npos;
  }));
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));
  EXPECT_THAT(sql("main", "SELECT name FROM Person;\n"), HasSubstr("\n2 Person object"));
  home_.ok("rv_server -d main -s stop");
  EXPECT_THAT(home_.ok("rv_server -d main -s start"),
              ContainsRegex("Warning: Database main keeps transaction [0-9]+ prepared, with its "
                            "locks, as nothing shows whether replica database copy@\\S+ "
                            "committed it"));

  home_.ok("rv_server -d copy -s start");
  establish("noretry");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  expect_both_to_hold_what_the_replica_committed();
}

// A master that starts again while its replica is away, and is disestablished before it could
// compare itself with the replica, cannot tell whether the replica committed what it left prepared:
// it keeps that, says so, and replicating to the replica again settles it.
TEST_P(MasterCrash, DisestablishingBeforeAnyComparisonKeepsWhatItLeftPrepared) {
  ASSERT_NO_FATAL_FAILURE(end_the_master_in_a_commit("retry"));
  home_.ok("rv_server -d copy -s stop -f");
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Connecting"));

  const ProgramResult ended = home_.shell("rv_replicate -d main disestablish");
  EXPECT_EQ(ended.status, 0) << ended.output;
  EXPECT_THAT(ended.output, HasSubstr("Warning: Database main keeps the transactions that it left "
                                      "prepared, with their locks"));
  EXPECT_THAT(log("main"),
              HasSubstr("is kept prepared: nothing here shows whether replica database copy@"));
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));

  home_.ok("rv_server -d copy -s start");
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  expect_both_to_hold_what_the_replica_committed();
}

// A database that keeps what it left prepared as a master waits for its own replica to settle it,
// and refuses to be the replica of another master meanwhile.
TEST_P(MasterCrash, ADatabaseThatKeepsPreparedTransactionsFollowsNoOtherMaster) {
  ASSERT_NO_FATAL_FAILURE(end_the_master_in_a_commit("noretry"));
  home_.ok("rv_server -d copy -s stop -f");
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(eventually([&] {
    return log("main").find("is kept prepared: nothing here shows") != std::string::npos;
  }));
  home_.ok("rv_server -d main -s stop");
  home_.ok("rv_server -d main -s start");
  home_.ok("rv_server -d copy -s start");
  home_.ok("rv_replicate -d copy disestablish");

  home_.ok("rv_replicate -d copy establish -r main@" + host_);
  ASSERT_TRUE(reaches("copy", "Failed")) << log("copy");
  EXPECT_THAT(log("copy"), HasSubstr("-RVS-E-REPLICAPREPARED, The database keeps transactions "
                                     "prepared that only its own replica can settle"));
  EXPECT_THAT(log("main"), HasSubstr("refused: this database keeps transactions prepared ("));
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));
}

// Only the replica that a transaction left prepared was sent to can tell what became of it: while
// one waits, the master replicates to no other, and says which one to replicate to.
TEST_P(MasterCrash, AMasterThatKeepsPreparedTransactionsReplicatesToNoOtherReplica) {
  ASSERT_NO_FATAL_FAILURE(end_the_master_in_a_commit("noretry"));
  home_.ok("rv_server -d copy -s stop -f");
  home_.ok("rv_server -d other create");
  home_.ok("rv_server -d other -s init");
  home_.ok("rv_sql -d other");
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(eventually([&] {
    return log("main").find("is kept prepared: nothing here shows") != std::string::npos;
  }));
  // A restart forgets no replica that a transaction waits for.
  home_.ok("rv_server -d main -s stop");
  home_.ok("rv_server -d main -s start");

  const ProgramResult refused = home_.shell("rv_replicate -d main establish -r other@" + host_);
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_THAT(refused.output, ContainsRegex("Error: Database main keeps transactions prepared "
                                            "that wait for replica database copy@\\S+: "
                                            "replicate to that database"));
  EXPECT_THAT(log("main"), ContainsRegex("Replication with replica database other@\\S+ refused: "
                                         "this database keeps transactions prepared \\([0-9]+\\) "
                                         "that wait for replica database copy@"));
  EXPECT_THAT(info("main"), HasSubstr("Database main not replicated\n"));
  EXPECT_THAT(info("other"), HasSubstr("Database other not replicated\n"));

  home_.ok("rv_server -d copy -s start");
  establish("noretry");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  expect_both_to_hold_what_the_replica_committed();
}

// A master whose replica went its own way after the crash cannot be brought into step, and keeps
// what it left prepared; disestablishing then takes the outcome that the replica's records show:
// committed when the replica committed it.
TEST_P(MasterCrash, DisestablishingAFailedMasterTakesTheReplicasOutcome) {
  ASSERT_NO_FATAL_FAILURE(end_the_master_in_a_commit("retry"));

  ASSERT_TRUE(reaches("copy", "Not Connected"));
  home_.ok("rv_replicate -d copy disestablish");
  sql("copy", "INSERT INTO Person VALUES ('Stray', 1);\nCOMMIT;\n");
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Failed")) << log("main");
  home_.ok("rv_replicate -d main disestablish");
  const std::string expected = GetParam() == kCrashAfterReplicaCommit ? "\n1 Person" : "\n0 Person";
  EXPECT_THAT(sql("main", "SELECT name FROM Person WHERE name = 'Cy';\n"), HasSubstr(expected));
  // And its locks are gone.
  sql("main", "UPDATE Person SET age = 51 WHERE name = 'Ada';\nCOMMIT;\n");
}

INSTANTIATE_TEST_SUITE_P(Replica, MasterCrash,
                         testing::Values(kCrashBeforeReplicaCommit, kCrashAfterReplicaCommit));

// A commit that waits for the replica holds its connection until the replica answers: a graceful
// stop is refused, saying what a forced one does, and so is a kill of that connection, saying why;
// neither changes anything, and the commit completes once the replica is back.
TEST_F(Replication, ACommitThatWaitsForTheReplicaKeepsItsConnectionAndTheOperatorIsToldWhy) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  home_.ok("rv_server -d copy -s stop -f");
  const auto waiting = spawn_sql("main", "INSERT INTO Person VALUES ('Cy', 50);\nCOMMIT;\n");
  const std::string answer = home_.path(sts_format("main-%d.sql.out", scripts_));
  std::vector<tid_t> live;
  ASSERT_TRUE(eventually([&] { return (live = live_transactions("main")).size() == 1; }));

  const ProgramResult stop = home_.shell("rv_server -d main -s stop");
  EXPECT_EQ(stop.status, 1) << stop.output;
  EXPECT_THAT(stop.output, HasSubstr("-RVS-E-NONEXCLUSIVE"));
  EXPECT_THAT(stop.output, ContainsRegex("Error: Database main was not stopped: other clients are "
                                         "connected to it .*\nEnd them, or stop it with -f, "
                                         "which ends their connections: a commit that waits for "
                                         "replica database copy@\\S+ is then left prepared"));
  const ProgramResult kill = home_.shell(sts_format("rv_connection -d main kill -t %u", live[0]));
  EXPECT_EQ(kill.status, 1) << kill.output;
  EXPECT_THAT(kill.output, HasSubstr("-RVS-E-COMMITWAITSREPLICA"));
  EXPECT_THAT(log("main"),
              ContainsRegex("Connection [0-9]+ \\(.*\\) is not killed: the commit of "
                            "its transaction [0-9]+ waits for replica database copy@"));

  // A selection of several goes past the one that waits, and names it.
  const ConnectionPtr idle = connect("main");
  ltime now = 0;
  ASSERT_OK(rvs_time_ctx(idle.get(), &now));
  const ProgramResult several = home_.shell("rv_connection -d main -v kill -n " + host_);
  EXPECT_EQ(several.status, 1) << several.output;
  EXPECT_THAT(several.output,
              ContainsRegex(sts_format("Error: Connection [0-9]+ \\(host \\S+, user \\S+, pid "
                                       "[0-9]+\\) was not killed: the commit of its transaction "
                                       "%u waits for the replica to answer",
                                       live[0])));
  // Only what was killed is said to be: the selection as a whole was not.
  EXPECT_THAT(several.output,
              HasSubstr("main: 1 of the connections [ host=" + host_ + " ] killed"));
  EXPECT_THAT(several.output, Not(HasSubstr("connection [ host=" + host_ + " ] killed")));
  EXPECT_FALSE(succeeded(rvs_time_ctx(idle.get(), &now)));
  EXPECT_TRUE(waiting->running());

  home_.ok("rv_server -d copy -s start");
  EXPECT_EQ(waiting->wait(), 0);
  EXPECT_THAT(file_text(answer), HasSubstr("Transaction committed"));
  EXPECT_EQ(sql("main", "SELECT name FROM Person;\n"), sql("copy", "SELECT name FROM Person;\n"));
}

// A connect to a replica whose server does not answer carries nothing: a stop, graceful or forced,
// breaks it off at once, and says so.
TEST_F(Replication, AStopBreaksOffTheConnectToAReplicaThatDoesNotAnswer) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  const pid_t replica = server_pid("copy");
  for (const char* mode : {"", " -f"}) {
    SCOPED_TRACE(mode);
    home_.ok("rv_server -d main -s stop -f");
    ASSERT_EQ(::kill(replica, SIGSTOP), 0);
    // Each start begins a log of its own.
    home_.ok("rv_server -d main -s start");
    ASSERT_TRUE(eventually([&] {
      return log("main").find("Connecting to replica database copy@") != std::string::npos;
    }));
    home_.ok(std::string("rv_server -d main -s stop") + mode);
    const std::string stopped = log("main");
    ASSERT_EQ(::kill(replica, SIGCONT), 0);
    EXPECT_THAT(stopped, ContainsRegex("The connect to replica database copy@\\S+ is broken off"));
    EXPECT_THAT(stopped, HasSubstr("SHUTDOWN COMPLETED"));
    home_.ok("rv_server -d main -s start");
    ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  }
}

// Whether the process holds a TCP socket in `state` (as the kernel numbers the states) whose peer
// is at `port`.
constexpr int kEstablished = 1;
constexpr int kSynSent = 2;

bool holds_tcp_socket(pid_t process, uint16_t port, int state) {
  std::set<std::string> sockets;
  std::error_code error;
  for (const auto& descriptor :
       std::filesystem::directory_iterator(sts_format("/proc/%d/fd", process), error)) {
    const std::string target = std::filesystem::read_symlink(descriptor.path(), error).string();
    if (target.starts_with("socket:[")) sockets.insert(target.substr(8, target.size() - 9));
  }
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream lines(sts_format("/proc/%d/net/%s", process, table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, peer, st, queues, timer, retransmits, user, timeout, inode;
      fields >> slot >> local >> peer >> st >> queues >> timer >> retransmits >> user >> timeout >>
          inode;
      const size_t colon = peer.find(':');
      if (colon != std::string::npos && std::stoi(st, nullptr, 16) == state &&
          std::stoi(peer.substr(colon + 1), nullptr, 16) == port && sockets.contains(inode)) {
        return true;
      }
    }
  }
  return false;
}

// A port monitor paused for the length of a scope.
class PausedPortMonitor {
 public:
  explicit PausedPortMonitor(Installation& installation) : monitor_(installation.portmon()) {
    monitor_.signal(SIGSTOP);
  }
  ~PausedPortMonitor() { resume(); }
  void resume() {
    if (std::exchange(paused_, false)) monitor_.signal(SIGCONT);
  }

 private:
  Process& monitor_;
  bool paused_ = true;
};

// A replicator that looks the replica's server up at a port monitor that does not answer (one
// stopped, as one on a host that is away) waits for nothing that a stop waits for: the stop breaks
// the look-up off at once, says so, and goes on while that monitor is still silent.
TEST_F(Replication, AStopBreaksOffTheLookUpOfTheReplicaAtAPortMonitorThatDoesNotAnswer) {
  create();
  const ConnectionPtr objects = connect("main");
  ConnectionPtr operating;
  ASSERT_OK(rvs_connect({.database = "main", .surface = kOperatorSurface}, operating));
  const pid_t master = server_pid("main");
  {
    PausedPortMonitor paused(home_);
    ASSERT_OK(rvs_mob_set_replicate_ctx(objects.get(), "copy@" + host_ + '\0', 1, 0));
    ASSERT_TRUE(
        eventually([&] { return holds_tcp_socket(master, home_.portmon_port(), kEstablished); }));
    const sts_status stop =
        rvs_shutdown_ctx(operating.get(), static_cast<uint32_t>(ShutdownMode::kForce));
    EXPECT_TRUE(stop == sts::OK || stop == sts::rvs::DISCONNECT) << sts_msg(stop);
    // Only the server's own farewell to that monitor is left.
    ASSERT_TRUE(eventually([&] {
      return log("main").find("SOM environment shutdown completed") != std::string::npos;
    }));
    const std::string stopped = log("main");
    EXPECT_THAT(stopped, ContainsRegex("The look-up of replica database copy@\\S+ at the port "
                                       "monitor of its host is broken off"));
    EXPECT_THAT(stopped, Not(HasSubstr("Waiting for the replicator")));
  }
  ASSERT_TRUE(
      eventually([&] { return log("main").find("SHUTDOWN COMPLETED") != std::string::npos; }));
  // The replication stays established, and goes on at the next start.
  home_.ok("rv_server -d main -s start");
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
}

// A replica's host that drops the connect to its server (here a queue of connections that is
// full) holds nothing that a stop waits for either.
TEST_F(Replication, AStopBreaksOffTheConnectToAReplicaServerThatTakesNoConnection) {
  create();
  home_.ok("rv_server -d copy -s stop");
  // The queue holds one connection, which is never accepted; the host drops those that follow.
  const Descriptor full(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int both_families = 0;
  setsockopt(full.number(), IPPROTO_IPV6, IPV6_V6ONLY, &both_families, sizeof both_families);
  sockaddr_in6 address{.sin6_family = AF_INET6};
  socklen_t size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  ASSERT_EQ(bind(full.number(), generic, size), 0);
  ASSERT_EQ(listen(full.number(), 0), 0);
  ASSERT_EQ(getsockname(full.number(), generic, &size), 0);
  const uint16_t port = ntohs(address.sin6_port);
  std::error_code error;
  const Socket queued = Socket::connect(resolve_host("127.0.0.1").at(0), port,
                                        deadline_in(std::chrono::seconds(10)), error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_OK(pm_register(home_.portmon_port(), "copy", port));

  establish("retry");
  const pid_t master = server_pid("main");
  ASSERT_TRUE(eventually([&] { return holds_tcp_socket(master, port, kSynSent); }));
  home_.ok("rv_server -d main -s stop");
  ASSERT_TRUE(
      eventually([&] { return log("main").find("SHUTDOWN COMPLETED") != std::string::npos; }));
  const std::string stopped = log("main");
  EXPECT_THAT(stopped, ContainsRegex("The connect to replica database copy@\\S+ is broken off "
                                     "before its server took the connection"));
  EXPECT_THAT(stopped, Not(HasSubstr("Waiting for the replicator")));
  EXPECT_OK(pm_unregister(home_.portmon_port(), "copy", port));
}

// Which server is killed under a writer, and which starts first again.
struct Kill {
  std::vector<std::string> killed;
  std::vector<std::string> started;
};

class KilledUnderLoad : public Replication, public testing::WithParamInterface<Kill> {
 protected:
  uint32_t people(const std::string& database) {
    std::smatch found;
    const std::string listed = sql(database, "SELECT name FROM Person;\n");
    return std::regex_search(listed, found, std::regex("\n([0-9]+) Person object"))
               ? std::stoul(found[1])
               : 0;
  }
};

TEST_P(KilledUnderLoad, TheMasterComesBackToItsReplicaAndTheTwoHoldTheSame) {
  create();
  establish("retry");
  ASSERT_TRUE(reaches("main", "Connected"));
  sql("main", kPeople);
  std::string script;
  for (int i = 0; i < 40; ++i)
    script += sts_format("INSERT INTO Person VALUES ('W%d', %d);\nCOMMIT;\n", i, i);
  const auto writer = spawn_sql("main", script);
  ASSERT_TRUE(eventually([&] { return people("main") >= 5; }));
  ASSERT_NO_FATAL_FAILURE(kill_servers(GetParam().killed));
  for (const std::string& database : GetParam().started)
    home_.ok("rv_server -d " + database + " -s start");
  writer->wait();
  ASSERT_TRUE(reaches("main", "Connected")) << log("main");
  EXPECT_THAT(log("main"), Not(HasSubstr("Replication synchronize failed")));
  EXPECT_THAT(differences(dump("main"), dump("copy")), IsEmpty());
  // And they go on together.
  sql("main", "INSERT INTO Person VALUES ('Di', 60);\nCOMMIT;\n");
  EXPECT_THAT(sql("copy", "SELECT name FROM Person WHERE name = 'Di';\n"),
              HasSubstr("\n1 Person object"));
}

INSTANTIATE_TEST_SUITE_P(Replication, KilledUnderLoad,
                         testing::Values(Kill{{"main"}, {"main"}}, Kill{{"copy"}, {"copy"}},
                                         Kill{{"main", "copy"}, {"copy", "main"}},
                                         Kill{{"main", "copy"}, {"main", "copy"}}),
                         [](const testing::TestParamInfo<Kill>& kill) {
                           std::string name;
                           for (const std::string& database : kill.param.killed)
                             name += database == "main" ? "Master" : "Replica";
                           name += "Killed";
                           if (kill.param.killed.size() > 1)
                             name += kill.param.started.front() == "main" ? "MasterFirst"
                                                                          : "ReplicaFirst";
                           return name;
                         });

}  // namespace
}  // namespace rv::test
