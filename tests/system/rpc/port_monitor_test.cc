#include <gmock/gmock.h>
#include <signal.h>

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
