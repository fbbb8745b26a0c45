#include <arpa/inet.h>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/daemon.h"
#include "rpc/calls/base.h"
#include "rpc/transport/portmon_control.h"
#include "rpc/transport/portmon_protocol.h"
#include "support/server.h"
#include "support/statuses.h"
#include "system/rpc/raw_peer.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

class PortMonitor : public testing::Test {
 protected:
  struct Answer {
    pm_pipe_reply reply;
    std::string text;
  };

  std::string file(const char* extension) {
    return pm_file_path(installation_.path("config"), kPortmonName, extension);
  }

  Answer command(PmCommand command, const std::string& argument = "") {
    std::error_code error;
    const Socket socket = Socket::connect_path(file(kPortmonSocketExtension), error);
    const Bytes payload =
        text_bytes({argument.c_str(), argument.empty() ? 0 : argument.size() + 1});
    socket.send(bytes_of(pm_pipe_request{static_cast<int32_t>(payload.size()), command}), payload);
    Answer answer{};
    EXPECT_TRUE(socket.receive(mutable_bytes_of(answer.reply)));
    answer.text.resize(answer.reply.payload_length);
    EXPECT_TRUE(socket.receive(mutable_element_bytes(answer.text)));
    answer.text = answer.text.c_str();
    return answer;
  }

  sts_status lookup(const char* database) { return pm_lookup("", port(), database, found_); }
  uint16_t port() const { return installation_.portmon_port(); }

  static sts_status try_connect(const TestServer& server) {
    ConnectionPtr connection;
    return rvs_connect(server.request(), connection);
  }

  Installation installation_;
  ServerLocation found_;
};

TEST_F(PortMonitor, KeepsOneEntryForEachName) {
  EXPECT_EQ(command(PmCommand::kList).text, "tcp");
  ASSERT_OK(pm_register(port(), "Alpha", 1001));
  ASSERT_OK(pm_register(port(), "beta", 1002));
  EXPECT_STATUS(pm_register(port(), "ALPHA", 1003), sts::pm::NAMEINUSE);
  EXPECT_STATUS(pm_register(port(), "a b\nc", 1003), sts::pm::REFUSED);
  EXPECT_EQ(command(PmCommand::kList).text, "tcp-Alpha:beta");
  ASSERT_OK(lookup("alpha"));
  EXPECT_EQ(found_.port, 1001);

  EXPECT_OK(pm_unregister(port(), "alpha", 1001));
  EXPECT_STATUS(pm_unregister(port(), "alpha", 1001), sts::pm::NOTREGISTERED);
  EXPECT_EQ(command(PmCommand::kRemove, "BETA").reply.state, PmState::kEnabled);
  EXPECT_EQ(command(PmCommand::kRemove, "beta").reply.state, PmState::kNotRegistered);
  EXPECT_STATUS(lookup("beta"), sts::rvs::NOSUCHSERVER);
}

// What a program other than the named server gets for a registration in its name.
pm_message forged(uint16_t port, PmType type, const std::string& name, uint32_t pid) {
  const Socket socket = dial(port);
  pm_send(socket, {type, name, fmt::format("tcp-45678 {}", pid)});
  return pm_receive(socket, deadline_in(kPatience)).value_or(pm_message{});
}

// The reply's type, from a process of the account `user_id` that names itself. It uses nothing
// between the fork and its end that another thread of the test could hold.
int register_as_user(uint16_t port, uid_t user_id) {
  struct Record {
    uint32_t type = htonl(static_cast<uint32_t>(PmType::kRegister));
    uint32_t length = htonl(sizeof payload);
    char name[32] = "guest";
    char payload[21] = "tcp-45678 0000000000";
  } record;
  constexpr size_t kHeader = 40;
  constexpr size_t kSize = kHeader + sizeof record.payload;
  const sockaddr_in address{.sin_family = AF_INET,
                            .sin_port = htons(port),
                            .sin_addr = {.s_addr = htonl(INADDR_LOOPBACK)}};
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(user_id, user_id, user_id) != 0 || setresuid(user_id, user_id, user_id) != 0) {
      _exit(0);
    }
    for (uint32_t pid = getpid(), digit = sizeof record.payload - 2; pid != 0; pid /= 10) {
      record.payload[digit--] = static_cast<char>('0' + pid % 10);
    }
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    uint32_t answer[kHeader / sizeof(uint32_t)] = {};
    if (connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        send(peer, &record, kSize, 0) != kSize ||
        recv(peer, answer, sizeof answer, MSG_WAITALL) != sizeof answer) {
      _exit(0);
    }
    _exit(static_cast<int>(ntohl(answer[0])));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

TEST_F(PortMonitor, TakesARegistrationOnlyFromTheServerItNames) {
  const uint32_t other = installation_.portmon().pid();
  EXPECT_EQ(forged(port(), PmType::kRegister, "testdb", other).type, PmType::kRefused);
  EXPECT_EQ(forged(port(), PmType::kRegister, "testdb", 1).type, PmType::kRefused);
  EXPECT_EQ(command(PmCommand::kList).text, "tcp");

  // The real server starts, and nobody else can take its name away.
  TestServer server(installation_);
  EXPECT_EQ(forged(port(), PmType::kUnregister, "testdb", server.pid()).type, PmType::kRefused);
  EXPECT_EQ(forged(port(), PmType::kRegister, "TESTDB", process_id()).type, PmType::kNameInUse);
  EXPECT_EQ(rvs_connection_server_pid(server.connect().get()), server.pid());

  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to run a process of another account";
  constexpr uid_t kNobody = 65534;
  EXPECT_EQ(register_as_user(port(), kNobody), static_cast<int>(PmType::kRefused));
  EXPECT_EQ(register_as_user(port(), 0), static_cast<int>(PmType::kDone));
}

// A flood of refused requests adds a line and, at the end, their count: no peer can grow the log
// without bound. The refusals of another account are logged on their own.
TEST_F(PortMonitor, LogsAFloodOfRefusalsAsItsFirstLineAndACount) {
  constexpr int kRequests = 2000;
  const std::string log =
      pm_file_path(installation_.path("log"), kPortmonName, kPortmonLogExtension);
  const uint32_t other = installation_.portmon().pid();
  const uintmax_t before = std::filesystem::file_size(log);
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(forged(port(), PmType::kRegister, "db" + std::to_string(i), other).type,
              PmType::kRefused);
  }
  EXPECT_LT(std::filesystem::file_size(log) - before, 512u);
  const bool as_nobody = geteuid() == 0;
  if (as_nobody) {
    EXPECT_EQ(register_as_user(port(), 65534), static_cast<int>(PmType::kRefused));
  }
  installation_.stop_portmon();
  const std::string text = file_text(log);
  EXPECT_THAT(text, HasSubstr(fmt::format("{} more requests from ", kRequests - 1)));
  EXPECT_LT(text.size() - before, 1024u);
  if (as_nobody) {
    EXPECT_THAT(text, HasSubstr("Request from nobody to change the entry of"));
  }
  installation_.start_portmon();
}

TEST_F(PortMonitor, ObeysItsManagers) {
  ASSERT_OK(pm_register(port(), "alpha", 1001));
  const pm_pipe_reply reply = command(PmCommand::kDisable).reply;
  EXPECT_EQ(reply.result, pm_pipe_reply::kDone);
  EXPECT_EQ(reply.monitor.view(), "rvtcp");
  EXPECT_EQ(command(PmCommand::kState).reply.state, PmState::kDisabled);
  EXPECT_STATUS(lookup("alpha"), sts::rvs::CONNECTREJECT);
  EXPECT_EQ(command(PmCommand::kEnable).reply.state, PmState::kEnabled);
  EXPECT_OK(lookup("alpha"));

  std::filesystem::resize_file(file(kPortmonTableExtension), 0);
  command(PmCommand::kReload);
  EXPECT_STATUS(lookup("alpha"), sts::rvs::NOSUCHSERVER);
  EXPECT_NE(command(static_cast<PmCommand>(77)).reply.result, pm_pipe_reply::kDone);
}

TEST_F(PortMonitor, HoldsItsPidFileWhileItRuns) {
  const std::string path = file(kPortmonPidExtension);
  EXPECT_TRUE(LockFile::is_held(path));
  const ProgramResult second = installation_.run({"rv_portmon", "-console"});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.output, HasSubstr("already running"));
  EXPECT_EQ(load<pm_pid_record>(text_bytes(file_text(path))).pid, installation_.portmon().pid());
  EXPECT_EQ(command(PmCommand::kState).reply.state, PmState::kEnabled);
  installation_.stop_portmon();
  EXPECT_FALSE(LockFile::is_held(path));
}

TEST_F(PortMonitor, OutlastsSilentAndBrokenPeers) {
  const Socket silent = dial(port());
  for (const uint8_t filler : {0x00, 0x7F, 0xFF}) {
    const Socket broken = dial(port());
    broken.send(ByteVector(40, filler));
    EXPECT_TRUE(is_hung_up_on(broken));
  }
  dial(port()).send(ByteVector(17));
  std::error_code error;
  const Socket manager = Socket::connect_path(file(kPortmonSocketExtension), error);
  manager.send(bytes_of(pm_pipe_request{-1, PmCommand::kRemove}));
  EXPECT_TRUE(is_hung_up_on(manager));
  EXPECT_OK(pm_register(port(), "alpha", 1001));
}

// A monitor that can make no thread for a peer serves it on the thread that accepts it: servers
// still register, and their clients still find them.
TEST_F(PortMonitor, AnswersPeersWhenItCanMakeNoThreadForThem) {
  installation_.stop_portmon();
  installation_.set_variable("LD_PRELOAD", RAVONEL_NO_THREADS_PRELOAD);
  installation_.start_portmon();
  installation_.set_variable("LD_PRELOAD", "");
  const std::string no_threads = installation_.path("no_threads");
  std::ofstream{no_threads};

  EXPECT_STATUS(lookup("nobody"), sts::rvs::NOSUCHSERVER);
  TestServer server(installation_);
  EXPECT_OK(try_connect(server));
  EXPECT_EQ(command(PmCommand::kList).text, "tcp-testdb");
  server.stop();
  EXPECT_STATUS(lookup("testdb"), sts::rvs::NOSUCHSERVER);
  EXPECT_THAT(
      file_text(pm_file_path(installation_.path("log"), kPortmonName, kPortmonLogExtension)),
      HasSubstr("peers are served in turn meanwhile"));

  std::filesystem::remove(no_threads);
  server.start();
  EXPECT_OK(try_connect(server));
}

// The monitor's mapped memory, in bytes.
rlim_t mapped_bytes(pid_t process) {
  const std::string status = file_text(fmt::format("/proc/{}/status", process));
  const size_t at = status.find("VmSize:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7)) * 1024;
}

// A monitor held to little more memory than it has makes no thread for a new peer: the silent
// peers that wait for one hold up nobody, as every other peer is served in turn, and the shortage
// is told of once, however often it comes back.
TEST_F(PortMonitor, ServesPeersInTurnWhileSilentOnesWaitForAThread) {
  const pid_t monitor = installation_.portmon().pid();
  const rlim_t room = mapped_bytes(monitor) + (2 << 20);
  const rlimit limit{room, room};
  ASSERT_EQ(prlimit(monitor, RLIMIT_AS, &limit, nullptr), 0);

  TestServer server(installation_);
  for (int round = 0; round < 3; ++round) {
    std::vector<Socket> silent;
    for (int peer = 0; peer < 30; ++peer) silent.push_back(dial(port()));
    EXPECT_STATUS(lookup("nobody"), sts::rvs::NOSUCHSERVER);
    EXPECT_OK(try_connect(server));
    EXPECT_OK(pm_register(port(), "alpha", 1001 + round));
    EXPECT_OK(pm_unregister(port(), "alpha", 1001 + round));
  }
  const std::string log =
      file_text(pm_file_path(installation_.path("log"), kPortmonName, kPortmonLogExtension));
  size_t told = 0;
  for (size_t at = 0; (at = log.find("peers are served in turn", at)) != std::string::npos; ++at) {
    ++told;
  }
  EXPECT_EQ(told, 1u) << log;
}

TEST_F(PortMonitor, InstallsAndRemovesItsUnit) {
  installation_.set_variable("SYSTEMD_UNIT_PATH", installation_.home());
  const std::string link = installation_.path("multi-user.target.wants/rv_portmon.service");
  EXPECT_EQ(installation_.run({"rv_portmon", "-install"}).status, 0);
  EXPECT_THAT(file_text(link),
              HasSubstr("ExecStart=\"" + program_path("rv_portmon") + "\" -console"));
  EXPECT_THAT(file_text(link), HasSubstr("RAVONEL_HOME=" + installation_.home()));
  EXPECT_EQ(installation_.run({"rv_portmon", "/REMOVE"}).status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(installation_.run({"rv_portmon", "-remove"}).status, 1);
  EXPECT_EQ(installation_.run({"rv_portmon", "-what"}).status, 1);
}

TEST_F(PortMonitor, RemembersAServerAcrossItsOwnCrashAndForgetsADeadOne) {
  TestServer server(installation_);
  installation_.portmon().signal(SIGKILL);
  installation_.portmon().wait();
  EXPECT_STATUS(try_connect(server), sts::rvs::PMCONFAILED);
  installation_.start_portmon();

  const ConnectionPtr connection = server.connect();
  server.kill();
  ltime time;
  EXPECT_STATUS(rvs_time_ctx(connection.get(), &time), sts::rvs::DISCONNECT);
  EXPECT_STATUS(try_connect(server), sts::rvs::NOSUCHSERVER);
  server.start();
  EXPECT_OK(try_connect(server));
  server.stop();
  EXPECT_EQ(file_text(file(kPortmonTableExtension)), "");
}

TEST_F(PortMonitor, TwoInstallationsServeTheSameNameSideBySide) {
  const TestServer here(installation_);
  const TestServer there;
  EXPECT_EQ(rvs_connection_server_pid(here.connect().get()), here.pid());
  EXPECT_EQ(rvs_connection_server_pid(there.connect().get()), there.pid());
}

}  // namespace
}  // namespace rv::test
