// A real server and monitor, against peers that break the protocol and against a crowd of honest
// ones. Built with the sanitizers, a read outside a buffer ends the server, and the test with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "rpc/calls/base.h"
#include "rpc/transport/handshake.h"
#include "rpc/transport/link.h"
#include "rpc/transport/message.h"
#include "rpc/transport/portmon_protocol.h"
#include "server/runtime/task_server.h"
#include "support/server.h"
#include "support/statuses.h"
#include "system/rpc/raw_peer.h"

namespace rv::test {
namespace {

constexpr int kCrowd = 200;

int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(line.find(':') + 1));
  }
  return -1;
}

size_t occurrences(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
  return count;
}

class RealServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(pm_lookup("", server_.installation().portmon_port(), server_.name(), location_));
  }

  Link logged_in_link() {
    return test::logged_in_link(location_.port, server_.name(), kBaseSurface);
  }

  void expect_service(rvs_connection* connection) {
    ltime time = 0;
    EXPECT_OK(rvs_time_ctx(connection, &time));
    EXPECT_NE(time, 0u);
  }

  TestServer server_;
  ServerLocation location_;
};

TEST_F(RealServer, HangsUpOnBrokenPeersAndServesTheOthers) {
  const ConnectionPtr honest = server_.connect(kBaseSurface);
  const Socket silent = dial(location_.port);
  const Socket silent_at_the_monitor = dial(server_.installation().portmon_port());

  // A request by name for a call whose array counts as many elements as the slot says.
  const rvs_obj_lock lock{1, rvs_obj_lock::kRead};
  const rvs_rpc_arg args[] = {{0}, {1, const_cast<rvs_obj_lock*>(&lock)}, {0}};
  ByteVector good;
  ASSERT_TRUE(rpc_encode_request(good, rvs_obj_locks_ctx.signature(), 0, args));
  constexpr size_t kFunction = 8;
  constexpr size_t kArgumentCount = 12;
  constexpr size_t kSlots = 16 + sizeof(NameField);
  const std::pair<size_t, uint64_t> damages[] = {
      {kFunction, 5000},                             // no such function on the surface
      {kArgumentCount, 2},                           // fewer arguments than the call has
      {kSlots + 8, uint64_t{1} << 32 | 1000},        // more locks than the request carries
      {kSlots + 8, uint64_t{1} << 32 | 0xFFFFFFFF},  // more than any message holds
      {kSlots + 8, 7},                               // neither null nor present
  };
  for (const auto& [offset, value] : damages) {
    ByteVector message = good;
    if (offset == kSlots + 8) {
      store(message, offset, value);
    } else {
      store(message, offset, static_cast<uint32_t>(value));
    }
    const Link link = logged_in_link();
    link.send(message);
    EXPECT_TRUE(is_hung_up_on(link.socket())) << offset << ": " << value;
  }
  expect_broken_frames_hung_up_on(
      location_.port, [this] { return logged_in_link(); }, good);

  expect_service(honest.get());
  expect_service(server_.connect().get());
  ServerLocation again;
  EXPECT_OK(pm_lookup("", server_.installation().portmon_port(), server_.name(), again));
  EXPECT_EQ(again.port, location_.port);
}

TEST_F(RealServer, ServesACrowdAtOnce) {
  std::vector<ConnectionPtr> crowd(kCrowd);
  std::vector<tid_t> transactions(kCrowd);
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kCrowd; ++i) {
      clients.emplace_back([&, i] {
        ASSERT_OK(rvs_connect(server_.request(), crowd[i]));
        EXPECT_OK(rvs_tran_start_ctx(crowd[i].get(), 0, &transactions[i], 0));
      });
    }
  }
  // Every connection and its transaction are open at once.
  tid_t active = 0;
  int count = 0;
  const ConnectionPtr watcher = server_.connect(kOperatorSurface);
  while (succeeded(rvs_tran_enum_active_ctx(watcher.get(), &active)) && active != 0) ++count;
  EXPECT_EQ(count, kCrowd);
  for (int i = 0; i < kCrowd; ++i) {
    ASSERT_TRUE(crowd[i]);
    expect_service(crowd[i].get());
    EXPECT_OK(rvs_tran_abort_ctx(crowd[i].get(), transactions[i]));
  }
}

TEST_F(RealServer, LetsNoCrowdOfSilentSocketsTakeItsThreads) {
  const int before = thread_count(server_.pid());
  const int crowd = 3 * static_cast<int>(kMaxLinksInHandshake);
  std::vector<Socket> silent;
  for (int i = 0; i < crowd; ++i) silent.push_back(dial(location_.port));

  EXPECT_TRUE(is_hung_up_on(silent.front()));
  const int bound = before + static_cast<int>(kMaxLinksInHandshake);
  EXPECT_TRUE(eventually([&] { return thread_count(server_.pid()) <= bound; }))
      << thread_count(server_.pid()) << " threads";
  const ConnectionPtr connection = server_.connect(kBaseSurface);
  expect_service(connection.get());
  expect_service(server_.connect().get());
  // The links that the clients pushed out end on their own threads, and serving the clients may
  // start a few threads of the server's own; what must not come back is a thread a silent socket.
  constexpr int kServiceThreads = 16;
  EXPECT_TRUE(eventually([&] { return thread_count(server_.pid()) <= bound + kServiceThreads; }))
      << thread_count(server_.pid()) << " threads";
}

// A server that can make no thread for a link closes it, and tells of the shortage once, however
// many links come while it lasts; once it is over, clients are served.
TEST_F(RealServer, TellsOnceOfAShortageOfThreadsWhateverTheCrowd) {
  Installation& installation = server_.installation();
  server_.stop();
  installation.set_variable("LD_PRELOAD", RAVONEL_NO_THREADS_PRELOAD);
  server_.start();
  installation.set_variable("LD_PRELOAD", "");
  ASSERT_OK(pm_lookup("", installation.portmon_port(), server_.name(), location_));
  const std::string no_threads = installation.path("no_threads");
  std::ofstream{no_threads};

  std::vector<Socket> crowd;
  for (int i = 0; i < kCrowd; ++i) crowd.push_back(dial(location_.port));
  EXPECT_TRUE(is_hung_up_on(crowd.back()));
  std::filesystem::remove(no_threads);

  expect_service(server_.connect().get());
  const std::string log = server_.log();
  EXPECT_EQ(occurrences(log, "links are closed meanwhile"), 1u) << log;
  EXPECT_EQ(occurrences(log, "spawn failed"), 1u);
}

}  // namespace
}  // namespace rv::test
