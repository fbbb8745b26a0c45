#include "rpc/calls/base.h"
#include "rpc/transport/dozi_protocol.h"
#include "runtime/bytes.h"
#include "support/managed_installation.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

ConnectionPtr connect_to(const Installation& home, const char* surface = kOperatorSurface) {
  ConnectionPtr connection;
  EXPECT_OK(rvs_connect(
      {.database = "demo", .surface = surface, .portmon_port = home.portmon_port()}, connection));
  return connection;
}

void create_demo(ManagedInstallation& home, const std::string& options = "") {
  home.ok("rv_server -d demo create " + options);
  home.ok("rv_server -d demo -s init");
}

TEST(ServerManager, TakesADatabaseThroughItsLifeBesideAnother) {
  ManagedInstallation other;
  create_demo(other);

  ManagedInstallation home;
  EXPECT_THAT(home.ok("rv_server -d demo -v create -p 16 -c 1G -f 2048"),
              HasSubstr("Database demo configuration file created"));
  EXPECT_THAT(home.refused("rv_server -d demo -s start"), HasSubstr("demo start failed, see"));
  EXPECT_EQ(home.ok("rv_server -d demo -s -v init"), "Database demo initialize completed\n");
  EXPECT_THAT(home.ok("rv_server list"), ContainsRegex("1 server\\(s\\) running\n.*demo +X"));
  EXPECT_THAT(home.ok("rv_server list -s"), HasSubstr("0 server(s) offline"));
  EXPECT_THAT(home.ok("rv_server -d demo info"), HasSubstr("Page size: 16 Kbytes"));
  EXPECT_EQ(home.ok("rv_server -d demo info -t -p -V"), "9.1.11.0\n1024\n1\n");

  home.ok("rv_server -d demo -s stop");
  EXPECT_THAT(home.ok("rv_server list -s"), ContainsRegex("demo +Off +No +1024M +2G"));
  // The name of a database is blind to case, but its files keep the case that it was made in.
  home.ok("rv_server -d DEMO -s start");
  EXPECT_THAT(home.ok("rv_server list"), ContainsRegex("\ndemo +X"));
  EXPECT_FALSE(ft_filexists(home.path("log/DEMO.log")));
  home.ok("rv_server -d demo -s stop -k");
  home.ok("rv_server -d demo -s destroy");
  EXPECT_FALSE(ft_filexists(home.path("datafiles/primary/demo.dat")));
  other.ok("rv_server -d demo info");
}

TEST(ServerManager, ProtectsARunningDatabase) {
  ManagedInstallation home;
  create_demo(home);
  const ConnectionPtr client = connect_to(home, kObjectStorageSurface);

  EXPECT_THAT(home.refused("rv_server -d demo -s init"), HasSubstr("already running"));
  EXPECT_THAT(home.refused("rv_server -d demo@192.0.2.1 init"), HasSubstr("on host 192.0.2.1"));
  EXPECT_THAT(home.refused("rv_server -d DEMO create"), HasSubstr("already exists"));
  EXPECT_THAT(home.refused("rv_server -d demo stop"), HasSubstr("NONEXCLUSIVE"));
  ltime now;
  EXPECT_OK(rvs_time_ctx(client.get(), &now));

  home.ok("rv_server -d demo -s stop -f");
  EXPECT_STATUS(rvs_time_ctx(client.get(), &now), sts::rvs::DISCONNECT);
}

TEST(ServerManager, RefusesBadCommandLinesAndLeavesNothing) {
  ManagedInstallation home;
  const std::pair<const char*, const char*> cases[] = {
      {"-d a/../../x create", "only letters and digits"},
      {"-d demo@host:74x1 info", "Invalid port number"},
      {"create", "Missing database name"},
      {"-d demo frobnicate", "Invalid action 'frobnicate'"},
      {"-d demo create now", "too many arguments"},
      {"-d demo create -f 10X", "capacity unit"},
      {"-d demo create -p 61", "between 2 and 60"},
      // The internal objects of a new database do not fit pages of 1 KB.
      {"-d demo create -p 1", "Invalid page size value - must be between 2 and 60"},
      {"-d demo create -s -l 99", "maximum server log file"},
      {"-d demo create -c 1", "cache size value"},
      {"-d demo collect -l -1", "Invalid level value"},
      {"-d demo extendcache -s 4097G", "-s <size>"},
      {"-d demo extendcache -o -s 1000", "-s <size>"},
      {"-d demo remap", "FORKFAILED"},
      {"-d demo stop", "NOSUCHSERVER"},
  };
  for (const auto& [arguments, complaint] : cases) {
    EXPECT_THAT(home.refused(std::string("rv_server ") + arguments), HasSubstr(complaint));
  }
  EXPECT_FALSE(ft_filexists(home.path("config/demo.cfg")));

  Installation without_service;
  EXPECT_THAT(without_service.run({"rv_server", "-d", "demo", "start"}).output,
              HasSubstr("Check that DOZI service is started"));
}

TEST(ServerManager, ChangesARunningServer) {
  ManagedInstallation home;
  create_demo(home);
  for (const char* command : {"autocollect -d", "setrunfrequency -f 7", "setrunfrequency -c -f 9",
                              "setrunlevel -l 50", "extendcache -s 80M", "extendcache -o -s 16M",
                              "collect -l 2", "rotate", "rotate -b", "checkpoint"}) {
    home.ok(std::string("rv_server -d demo -s ") + command);
  }
  const std::string info = home.ok("rv_server -d demo info");
  for (const char* line :
       {"Version collection: manual", "collection run frequency: 7 secs",
        "table run frequency: 9 secs", "run level: 50 %", "Page cache size: 80 Mbytes",
        "table cache size: 16 Mbytes", "Version collection count: "}) {
    EXPECT_THAT(info, HasSubstr(line));
  }
  EXPECT_THAT(file_text(home.path("log/demo.log_1")), HasSubstr("LOGRECYCLING"));
  EXPECT_THAT(home.refused("rv_server -d demo setrunfrequency -f 1"),
              HasSubstr("RVS-E-INVRUNFREQ"));
  EXPECT_THAT(home.refused("rv_server -d demo extendcache -s 1M"), HasSubstr("RVS-E-INVCACHESIZE"));
}

TEST(ServerManager, ServiceSurvivesHostileRequests) {
  ManagedInstallation home;
  const auto answer_to = [](Bytes request) {
    std::error_code error;
    const Socket socket = Socket::connect_path(dozi_socket_path(), error);
    socket.send(request);
    socket.stop_sending();
    sts_status answer = 0;
    socket.receive(mutable_bytes_of(answer));
    return answer;
  };
  dozi_request request = {dozi_request::kOrigin, DoziCommand::kStart, NameField::of("x -sa root"),
                          TextField<44>::of("init")};
  EXPECT_EQ(answer_to(bytes_of(request).first(5)), 0);
  EXPECT_EQ(answer_to(bytes_of(request)), sts::dozi::FORKFAILED);
  std::ranges::fill(request.database.chars, 'a');
  EXPECT_EQ(answer_to(bytes_of(request)), sts::dozi::FORKFAILED);
  EXPECT_THAT(home.dozi_log(), Not(HasSubstr("FORKCOMPL")));

  EXPECT_EQ(home.shell("rv_dozi -console").status, 1);
  create_demo(home);
  EXPECT_EQ(home.servers().size(), 1);
}

TEST(PortMonitorManager, ListsDisablesAndEnables) {
  ManagedInstallation home;
  EXPECT_THAT(home.ok("rv_pmadm -L"), HasSubstr("No services registered"));
  create_demo(home);
  EXPECT_THAT(home.ok("rv_pmadm -L"), HasSubstr("Registered services:\ndemo\n"));

  EXPECT_THAT(home.ok("rv_pmadm -d"), HasSubstr("New port monitor state: disabled"));
  EXPECT_THAT(home.refused("rv_server -d demo info"), HasSubstr("CONNECTREJECT"));
  home.ok("rv_pmadm -e");
  home.ok("rv_server -d demo info");

  EXPECT_THAT(home.ok("rv_pmadm -r -S other"), HasSubstr("'other' is not registered"));
  EXPECT_THAT(home.ok("rv_pmadm -r -S demo"), HasSubstr("'demo' removed"));
  EXPECT_THAT(home.refused("rv_pmadm -d -e"), HasSubstr("Usage:"));
  home.stop_portmon();
  EXPECT_THAT(home.refused("rv_pmadm -l"), HasSubstr("PMNORUNNING"));
}

}  // namespace
}  // namespace rv::test
