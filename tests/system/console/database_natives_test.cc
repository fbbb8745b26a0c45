// The console's natives for configuration files and whole databases, and for the datafiles,
// transactions, connections, replication and maintenance of a running server, beside the managers
// that show the same things.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "console_java.h"
#include "rpc/calls/base.h"
#include "runtime/bytes.h"
#include "runtime/sysinfo.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

// Each test sets up its databases with the command-line tools, runs one case of the Java class
// against them, and then holds the printed lines against files on disk or against what the tools
// list for the same objects. The installation belongs to the test, and all relative names in the
// helpers start at its home.
class DatabaseNatives : public testing::Test {
 protected:
  // Status 0, the final "done" and the absence of warnings are already checked in
  // run_console_case, so a call whose result is dropped is still a check.
  std::string java(const std::vector<std::string>& arguments) {
    return run_console_case(home_, "com.ravonel.test.DatabaseNatives", arguments);
  }

  void create(const std::string& database, const std::string& options = "") {
    home_.ok("rv_server -d " + database + " create " + options);
  }

  // The order is fixed: the database has to exist before its server starts, and the server has to
  // run before rv_sql connects. The name goes into a quoted SQL text as it is, so it must not hold
  // an apostrophe.
  void start_with_rows(const std::string& database, const std::string& person) {
    create(database);
    home_.ok("rv_server -d " + database + " -s init");
    home_.ok("rv_sql -d " + database,
             "CREATE CLASS Person (name VARCHAR(32));\nCOMMIT;\n"
             "INSERT INTO Person (name) VALUES ('" +
                 person + "');\nCOMMIT;\n");
  }

  bool exists(const std::string& relative) const { return fs::exists(home_.path(relative)); }

  void write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(home_.path(relative)).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before a tool or Java reads it.
    std::ofstream(home_.path(relative)) << text;
  }

  // The first submatches of `pattern` in `text`; the test fails without a match.
  // A pattern that begins with "\n" also matches on the first line.
  static std::vector<std::string> found(const std::string& text, const std::string& pattern) {
    // Callers index the result without asking for its size. After a failed match they get empty
    // strings instead of reading past the end; the highest index in use is 5.
    constexpr size_t kEnough = 8;
    // Has to be a variable, because the match holds iterators into it until the texts are copied
    // out.
    const std::string lines = "\n" + text;
    std::smatch match;
    if (!std::regex_search(lines, match, std::regex(pattern))) {
      ADD_FAILURE() << pattern << " is not in\n" << text;
      return std::vector<std::string>(kEnough);
    }
    // The first element is the whole match, so it is skipped and index 0 is the first group in
    // parentheses.
    return {match.begin() + 1, match.end()};
  }

  ManagedInstallation home_;
};

TEST_F(DatabaseNatives, ConfigurationFilesAndNamesThatWouldLeaveTheirDirectory) {
  create("db1", "-s");
  create("mydb1");
  // A datafile path that holds the word NAME, and a datafile that cannot be deleted.
  write("config/named.cfg", "# NAME: in a comment\nNAME: named\nPATH: " + home_.path("NAMEd") +
                                " 10M\n DATINITSIZ: 20 # NAME\n");
  write("config/broken.cfg", "NAME: broken\nPATH: " + home_.path("broken") + " 10M\n");
  // Makes broken.dat a directory with a file in it, which an ordinary file deletion cannot remove.
  // The configuration must then survive, as checked below.
  write("broken/broken.dat/in", "");
  const std::string output = java({"configfiles", home_.home()});
  EXPECT_THAT(output, HasSubstr("configured datafile 1 " + home_.path("datafiles/primary") +
                                " mirror null size 25600 "));
  // The copy of db1 beside it; nothing was written outside the configuration directory.
  EXPECT_TRUE(exists("config/db3.cfg"));
  EXPECT_THAT(file_text(home_.path("config/db3.cfg")), HasSubstr("\nNAME: db3\n"));
  // Names that lead out of their directory would have left their files at these places.
  EXPECT_FALSE(exists("x.cfg") || exists("datafiles/x.dat"));
  EXPECT_TRUE(exists("config/broken.cfg"));
  // Only the value of the NAME line may change. The comments with the same word and the path that
  // ends in NAMEd have to stay as they were.
  EXPECT_EQ(file_text(home_.path("config/copied.cfg")),
            "# NAME: in a comment\nNAME: copied\nPATH: " + home_.path("NAMEd") +
                " 10M\n DATINITSIZ: 20 # NAME\n");
}

TEST_F(DatabaseNatives, ARenamedDatabaseStartsWithItsRowsAndItsNeighbourKeepsItsLogs) {
  start_with_rows("db1", "Ada");
  start_with_rows("mydb1", "Bob");
  // Only the first two belong to db1. The others have db1 as the end of a longer name, or go on
  // after the extension with something other than a number, and must not move. Each file holds its
  // own name, so its text tells later where it came from.
  for (const char* file : {"db1.bjl", "db1.bjl_2", "mydb1.bjl", "mydb1.bjl_1", "mydb1.log_1",
                           "xdb1.log", "db1.logs", "db1.log_x"}) {
    write(std::string("log/") + file, std::string(file) + "\n");
  }
  // Kept for a comparison by beginning, as the neighbour's server runs on and may add to its log.
  const std::string neighbour_log = file_text(home_.path("log/mydb1.log"));

  java({"rename"});
  // The query needs no start of db2 before it: the renamed database is already running again, as
  // the list of two servers below confirms.
  EXPECT_THAT(home_.ok("rv_sql -d db2", "SELECT name FROM Person;\n"), HasSubstr("Ada"));
  EXPECT_THAT(home_.ok("rv_sql -d mydb1", "SELECT name FROM Person;\n"), HasSubstr("Bob"));
  EXPECT_THAT(home_.ok("rv_server list"), ContainsRegex("2 server\\(s\\) running\n"));
  EXPECT_THAT(home_.ok("rv_server list -s"), HasSubstr("0 server(s) offline"));
  for (const char* gone : {"config/db1.cfg", "datafiles/primary/db1.dat", "log/db1.log",
                           "log/db1.bjl", "log/db1.bjl_2"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  for (const char* kept : {"log/db2.bjl", "log/db2.bjl_2", "log/mydb1.bjl", "log/mydb1.bjl_1",
                           "log/mydb1.log_1", "log/xdb1.log", "log/db1.logs", "log/db1.log_x",
                           "datafiles/primary/mydb1.dat", "datafiles/primary/db2.dat"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  // The old name inside shows that this is the moved file and not a new one.
  EXPECT_EQ(file_text(home_.path("log/db2.bjl_2")), "db1.bjl_2\n");
  EXPECT_TRUE(file_text(home_.path("log/mydb1.log")).starts_with(neighbour_log));

  // The server is stopped before its database is removed; mydb1 goes on running and has to answer
  // afterwards.
  home_.ok("rv_server -d db2 -s stop");
  java({"remove", "db2"});
  EXPECT_FALSE(exists("datafiles/primary/db2.dat") || exists("log/db2.log") ||
               exists("log/db2.bjl"));
  EXPECT_THAT(home_.ok("rv_server list -s"), Not(HasSubstr("db2")));
  EXPECT_THAT(home_.ok("rv_sql -d mydb1", "SELECT name FROM Person;\n"), HasSubstr("Bob"));
  home_.ok("rv_server -d mydb1 -s stop");
}

TEST_F(DatabaseNatives, DatafilesTransactionsAndConnectionsAsTheManagersShowThem) {
  create("demo");
  home_.ok("rv_server -d demo -s init");
  ConnectionPtr client;
  ASSERT_OK(rvs_connect({.database = "demo", .surface = kBaseSurface}, client));
  tid_t tid = 0;
  // The transaction stays open with an object in it, so that the lists of transactions and
  // connections have an entry to show.
  ASSERT_OK(rvs_tran_start_ctx(client.get(), 0, &tid, 0));
  oid_t oid = 0;
  ASSERT_OK(rvs_obj_make_ctx(client.get(), tid, 0, ByteVector(100, 'x'), &oid, -1));
  // The tools are asked first, because the Java case aborts the transaction and its entry would
  // then be gone.
  const std::string files = home_.ok("rv_file -d demo list -w -k");
  const std::string transactions = home_.ok("rv_transaction -d demo list -w");
  const std::string connections = home_.ok("rv_connection -d demo list");

  const std::string output =
      java({"maintenance", "demo", home_.home(), std::to_string(tid), std::to_string(getpid())});
  // The groups are the path, the size, the space used and the high-water mark, as file[0] to
  // file[3].
  const auto file = found(output,
                          "\ndatafile 1 (\\S+) mirror null size (\\d+) used (\\d+) hwm "
                          "(\\d+) online mirror state null busy false level -1\n");
  EXPECT_EQ(file[0], home_.path("datafiles/primary"));
  // The tool has the high-water mark before the used space, so file[3] comes ahead of file[2]
  // here.
  EXPECT_THAT(files, ContainsRegex(" 1:" + file[0] + " *: *online: *" + file[1] + ": *" + file[3] +
                                   ": *" + file[2] + ":"));
  EXPECT_THAT(output, ContainsRegex("\ndatafile 2 " + home_.path("second") + " mirror " +
                                    home_.path("mirror") +
                                    " size 40960 used [0-9]+ hwm [0-9]+ "
                                    "online mirror state null busy false level -1\n"));
  const auto t = found(output, "\ntransaction " + std::to_string(tid) +
                                   " connection (\\d+) host (\\S*) user (\\S*) pid (\\d+) priority "
                                   "(\\d+) start (\\d+)\n");
  // The six values follow the transaction's number in the same order as in the Java line.
  EXPECT_THAT(transactions,
              ContainsRegex("\n" + std::to_string(tid) + " *:" + t[0] + " *:" + t[1] +
                            " *:" + t[2] + " *:" + t[3] + " *: *" + t[4] + ": *" + t[5] + ":"));
  // The number of calls is matched but not captured, and the tool's column is left open too, as
  // the two are taken at different times.
  const auto c = found(output, "\nconnection (\\d+) pid (\\d+) calls \\d+ function (\\S+)\n");
  // Ties the two Java lines together: the transaction has to name the connection that is listed.
  EXPECT_EQ(c[0], t[0]);
  EXPECT_THAT(connections, ContainsRegex("\n" + c[0] + " *:[^:]*:[^:]*:" + c[1] + " *: *[0-9]+: *" +
                                         std::to_string(tid) + ":[^:]*:" + c[2] + " *:"));

  // Aborted: the client can no longer commit.
  ltime time = 0;
  EXPECT_TRUE(failed(rvs_tran_commit_ctx(client.get(), tid, &time)));
  EXPECT_TRUE(exists("log/demo.log_1"));
}

TEST_F(DatabaseNatives, ARelativePathIsTheCallersOwnAsForTheTools) {
  create("demo");
  home_.ok("rv_server -d demo -s init");
  const std::string work = home_.path("work");
  fs::create_directories(work + "/sliced");
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is changed so that Java starts in it,
  // and put back before the checks.
  fs::current_path(work);
  const std::string output = java({"relative", "demo"});
  fs::current_path(before);
  // A server on another host does not share the caller's directory, so the path is refused there.
  // For the local server below, both paths are completed with the work directory.
  EXPECT_THAT(output, HasSubstr("thrown -ADM-F-RELATIVEPATH, The path second is relative, and the "
                                "server on host 192.0.2.1 cannot tell what it is relative to"));
  EXPECT_THAT(output, HasSubstr("The path mirror is relative"));
  EXPECT_THAT(output,
              HasSubstr("datafile 2 " + work + "/second mirror " + work + "/second_mirror size "));
  EXPECT_TRUE(fs::exists(work + "/slice.bkp"));
  EXPECT_FALSE(fs::is_empty(work + "/sliced"));
}

TEST_F(DatabaseNatives, ReplicationAsTheReplicationManagerShowsIt) {
  for (const char* database : {"main", "copy"}) {
    create(database);
    home_.ok(sts_format("rv_server -d %s -s init", database));
    home_.ok(sts_format("rv_sql -d %s", database));
  }
  // The retry mode is the no-retry flag.
  const std::string output = java({"replicate", "main", "copy"});
  // Both databases are on this machine, so each side has to name this host for its partner.
  const std::string host = SysInfoNodeName();
  EXPECT_THAT(output, HasSubstr("master role 2 partner copy at " + host +
                                " CONNECTED no retry true pending 0\n"));
  EXPECT_THAT(output, HasSubstr("replica role 3 partner main at " + host + " CONNECTED tm "));
  EXPECT_THAT(home_.ok("rv_replicate -d main info"),
              ContainsRegex("\ncopy@" + host + " +:Connected +:Noretry +: +0:"));
  EXPECT_THAT(home_.ok("rv_replicate -d copy info"),
              ContainsRegex("\nmain@" + host + " +:Connected +:"));
  // Only the master is named in this call, and it is the master that must then report no
  // replication.
  java({"unreplicate", "main"});
  EXPECT_THAT(home_.ok("rv_replicate -d main info"), HasSubstr("Database main not replicated\n"));
}

TEST_F(DatabaseNatives, ThePortMonitorRunningOrNot) {
  const std::string port = std::to_string(home_.portmon_port());
  std::string output = java({"portmon", port, "running"});
  // The second group is the monitor's log file, which has to exist; the first, its name, is only
  // matched.
  const auto monitor = found(output, "\nmonitor (\\S+) tcp " + port + " running log (\\S+)\n");
  EXPECT_TRUE(fs::exists(monitor[1])) << monitor[1];
  EXPECT_THAT(output, HasSubstr("\nregistered null\n"));
  // The registered names alone, as the monitor lists them.
  for (const char* database : {"demo", "beta"}) {
    create(database);
    home_.ok(std::string("rv_server -d ") + database + " -s init");
  }
  // The monitor may list the two in either order, but nothing else may stand beside them.
  EXPECT_THAT(java({"portmon", port, "running"}),
              ContainsRegex("\nregistered (demo:beta|beta:demo)\n"));
  home_.ok("rv_server -d demo -s stop -f");
  home_.ok("rv_server -d beta -s stop -f");
  // The servers are stopped first, then the monitor. The Java case still has to end normally and
  // report the state, as a stopped monitor is an answer and not an error.
  home_.stop_portmon();
  output = java({"portmon", port, "stopped"});
  EXPECT_THAT(output, HasSubstr("monitor rvtcp tcp " + port + " stopped"));
  EXPECT_THAT(output, HasSubstr("\nregistered null\n"));
}

}  // namespace
}  // namespace rv::test
