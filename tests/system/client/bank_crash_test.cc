// Several processes transfer money while the server is killed at random moments. After each restart
// every acknowledged transfer is there, none is there in part, and the index agrees.

#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <thread>

#include "support/bank.h"
#include "support/server.h"
#include "system/client/queries.h"

namespace rv::test {
namespace {

constexpr int kTellers = 4;
constexpr int kAccounts = 10;
constexpr int32_t kOpeningBalance = 1000;
constexpr int kCrashes = 5;

// Shared between the processes: for each teller, the serial of its last acknowledged transfer.
using Acknowledged = std::array<std::atomic<int32_t>, kTellers>;

class BankCrashTest : public ::testing::Test {
 protected:
  BankCrashTest() { accounts_ = DefineBank(server_.name(), kAccounts, kOpeningBalance); }
  ~BankCrashTest() override { munmap(&acknowledged_, sizeof acknowledged_); }

  pid_t StartTeller(int teller) {
    const auto seed = static_cast<uint32_t>(random_());
    const pid_t pid = fork();
    if (pid != 0) return pid;
    try {
      RunTeller(server_.name(), accounts_, teller, seed, acknowledged_[teller]);
    } catch (const std::runtime_error&) {
      // The server was killed during the connect.
    }
    _exit(0);
  }

  int32_t TotalAcknowledged() const {
    return std::accumulate(acknowledged_.begin(), acknowledged_.end(), 0);
  }

  void WorkUntilKilled() {
    const int32_t goal = TotalAcknowledged() + 10 + static_cast<int32_t>(random_() % 60);
    std::vector<pid_t> tellers;
    for (int teller = 0; teller < kTellers; ++teller) tellers.push_back(StartTeller(teller));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TotalAcknowledged() < goal && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(random_() % 2000));
    }
    server_.kill();
    for (const pid_t pid : tellers) {
      int status = -1;
      waitpid(pid, &status, 0);
      EXPECT_EQ(status, 0);
    }
    EXPECT_GE(TotalAcknowledged(), goal);
  }

  void Audit() {
    Client client(server_.name());
    client.BeginVersion();
    int32_t total = 0;
    for (const RvOid account : accounts_) total += client.Integer(account, "balance");
    EXPECT_EQ(total, kAccounts * kOpeningBalance);

    for (int32_t teller = 0; teller < kTellers; ++teller) {
      int32_t serial = 0;
      for (const RvOid record : Scan(client, "ledger", {{&teller}, {&teller}})) {
        ASSERT_EQ(client.Integer(record, "serial"), ++serial);
      }
      // The commit in flight may have happened without its answer arriving.
      EXPECT_THAT(serial - acknowledged_[teller], testing::AnyOf(0, 1));
      acknowledged_[teller] = serial;
    }
    EXPECT_EQ(client.Count("Transfer"), static_cast<uint32_t>(TotalAcknowledged()));
  }

  TestServer server_;
  Oids accounts_;
  Acknowledged& acknowledged_ = *new (mmap(nullptr, sizeof(Acknowledged), PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0)) Acknowledged();
  const uint32_t seed_ = std::random_device()();
  std::mt19937 random_{seed_};
};

TEST_F(BankCrashTest, AcknowledgedTransfersSurviveAndTheTotalHolds) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  for (int crash = 0; crash < kCrashes && !HasFailure(); ++crash) {
    WorkUntilKilled();
    server_.start();
    Audit();
  }
}

}  // namespace
}  // namespace rv::test
