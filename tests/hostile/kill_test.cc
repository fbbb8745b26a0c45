// kill -9 under mixed load: eight teller processes transfer money into a database that replicates
// to another, while a further process collects versions and takes full backups; now and then a
// teller is killed in the middle of its work, and then the server. After each restart every
// acknowledged transfer is there, none is there in part, the index agrees, the replica holds the
// same, and the survivors went on working. The rounds are the run's inputs.

#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <numeric>
#include <random>
#include <thread>

#include "hostile/runs.h"
#include "support/bank.h"
#include "support/server.h"
#include "system/client/queries.h"

namespace rv::test {
namespace {

constexpr int kTellers = 8;
// A teller that is killed gives its place to a new one under a number of its own, since the one
// killed may have committed a transfer that it had no time to count.
constexpr int kTellerNumbers = 16384;
constexpr int kAccounts = 10;
constexpr int32_t kOpeningBalance = 1000;

// Shared between the processes: for each teller number, the serial of its last acknowledged
// transfer.
using Acknowledged = std::array<std::atomic<int32_t>, kTellerNumbers>;

std::string host_name() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// A round that fails leaves the logs of the port monitor and of both servers, as they were then, in
// a directory of their own that outlives the run, since the installation goes with the run.
class LogsOfAFailedRound {
 public:
  LogsOfAFailedRound(const Installation& installation, uint64_t seed)
      : installation_(installation),
        seed_(seed),
        failed_parts_(failed_parts()),
        exceptions_(std::uncaught_exceptions()) {}
  LogsOfAFailedRound(const LogsOfAFailedRound&) = delete;
  LogsOfAFailedRound& operator=(const LogsOfAFailedRound&) = delete;

  ~LogsOfAFailedRound() {
    if (failed_parts() == failed_parts_ && std::uncaught_exceptions() == exceptions_) return;
    namespace fs = std::filesystem;
    std::string kept =
        (fs::temp_directory_path() / ("rv-kill-round-" + std::to_string(seed_) + "-XXXXXX"))
            .string();
    if (!mkdtemp(kept.data())) return;
    std::error_code ignored;
    fs::copy(installation_.path("log"), kept, fs::copy_options::recursive, ignored);
    for (const fs::directory_entry& entry : fs::directory_iterator(installation_.home(), ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".out") && !name.starts_with("run")) fs::copy(entry.path(), kept, ignored);
    }
    std::printf("hostile: the logs of round %llu are kept in %s\n",
                static_cast<unsigned long long>(seed_), kept.c_str());
    std::fflush(stdout);
  }

 private:
  static int failed_parts() {
    const testing::TestResult& result =
        *testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result.total_part_count(); ++i)
      failed += result.GetTestPartResult(i).failed();
    return failed;
  }

  const Installation& installation_;
  const uint64_t seed_;
  const int failed_parts_;
  const int exceptions_;
};

class KillUnderLoad : public testing::Test {
 protected:
  KillUnderLoad() {
    // A hang aborts the run and leaves the installation, with its logs, where it is.
    std::printf("hostile: kill -9 rounds run in %s\n", installation_.home().c_str());
    std::fflush(stdout);
    if (std::getenv("RAVONEL_KILL_MIRRORED")) mirror_the_datafile();
    const ProgramResult established =
        installation_.run({"rv_replicate", "-d", server_.name(), "establish", "-r",
                           replica_.name() + "@" + host_name(), "-m", "retry"});
    EXPECT_EQ(established.status, 0) << established.output;
    EXPECT_TRUE(ReplicaConnected());
    accounts_ = DefineBank(server_.name(), kAccounts, kOpeningBalance);
  }
  ~KillUnderLoad() override { munmap(&acknowledged_, sizeof acknowledged_); }

  template <class Work>
  pid_t Fork(Work work) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // A child outlives no test that ends unexpectedly.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
      work();
    } catch (const std::runtime_error&) {
      // The server was killed during the connect.
    }
    _exit(0);
  }

  pid_t StartTeller(uint32_t seed) {
    const int number = next_teller_++;
    return Fork(
        [&, number] { RunTeller(server_.name(), accounts_, number, seed, acknowledged_[number]); });
  }

  // Collects and backs up until killed. A tool may fail once the server is gone, but it may not
  // die.
  pid_t StartMaintenance() {
    return Fork([this] {
      Installation& home = installation_;
      const std::string name = server_.name();
      const std::string backup = home.path("load.bkp");
      for (int round = 0;; ++round) {
        const std::vector<std::vector<std::string>> commands = {
            {"rv_server", "-d", name, "-s", "collect"},
            {"rv_backup", "-d", name, "start", "-f"},
            {"rv_backup", "-d", name, "write", "-s", "1G", "-f", backup + std::to_string(round)},
            {"rv_backup", "-d", name, "-s", "end"},
        };
        for (const std::vector<std::string>& command : commands) {
          if (home.run(command).status < 0) _exit(1);
        }
        std::filesystem::remove(backup + std::to_string(round));
      }
    });
  }

  [[nodiscard]] bool ReplicaConnected() {
    return eventually([&] {
      return installation_.run({"rv_replicate", "-d", server_.name(), "info"})
                 .output.find(":Connected") != std::string::npos;
    });
  }

  int32_t TotalAcknowledged() const {
    return std::accumulate(acknowledged_.begin(), acknowledged_.end(), 0);
  }

  bool WaitForProgress(int32_t goal) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TotalAcknowledged() < goal && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(random_() % 2000));
    }
    return TotalAcknowledged() >= goal;
  }

  void WorkUntilKilled(uint64_t seed) {
    random_.seed(static_cast<uint32_t>(seed));
    std::vector<pid_t> tellers;
    for (int i = 0; i < kTellers; ++i) tellers.push_back(StartTeller(random_()));
    const pid_t maintenance = StartMaintenance();

    // One teller dies with its transaction open; the others must get its locks.
    EXPECT_TRUE(WaitForProgress(TotalAcknowledged() + 5 + random_() % 30)) << "seed " << seed;
    const size_t victim = random_() % tellers.size();
    ::kill(tellers[victim], SIGKILL);
    waitpid(tellers[victim], nullptr, 0);
    tellers[victim] = StartTeller(random_());
    EXPECT_TRUE(WaitForProgress(TotalAcknowledged() + 50 + random_() % 200))
        << "no progress after a client was killed, seed " << seed;

    server_.kill();
    for (const pid_t pid : tellers) {
      int status = -1;
      waitpid(pid, &status, 0);
      EXPECT_EQ(status, 0) << "seed " << seed;
    }
    ::kill(maintenance, SIGKILL);
    int status = -1;
    waitpid(maintenance, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "a tool died, seed " << seed;
  }

  void Audit(uint64_t seed) {
    // A transaction that the replica committed just before the master was killed is resolved
    // when the two are back in step.
    ASSERT_TRUE(ReplicaConnected()) << "seed " << seed;
    Client client(server_.name());
    client.BeginVersion();
    int32_t total = 0;
    for (const RvOid account : accounts_) total += client.Integer(account, "balance");
    EXPECT_EQ(total, kAccounts * kOpeningBalance) << "seed " << seed;

    // The tellers of earlier rounds are gone, and the count of transfers below covers their work.
    for (int32_t teller = first_unaudited_; teller < next_teller_; ++teller) {
      int32_t serial = 0;
      for (const RvOid record : Scan(client, "ledger", {{&teller}, {&teller}})) {
        ASSERT_EQ(client.Integer(record, "serial"), ++serial) << "seed " << seed;
      }
      // The commit in flight may have happened without its answer arriving.
      EXPECT_THAT(serial - acknowledged_[teller], testing::AnyOf(0, 1)) << "seed " << seed;
      acknowledged_[teller] = serial;
    }
    EXPECT_EQ(client.Count("Transfer"), static_cast<uint32_t>(TotalAcknowledged()))
        << "seed " << seed;
    first_unaudited_ = next_teller_;

    Client copy(replica_.name());
    copy.BeginVersion();
    int32_t copied = 0;
    for (const RvOid account : accounts_) copied += copy.Integer(account, "balance");
    EXPECT_EQ(copied, kAccounts * kOpeningBalance) << "seed " << seed;
    EXPECT_EQ(copy.Count("Transfer"), client.Count("Transfer")) << "seed " << seed;
  }

  Installation installation_;
  // The datafile gets a mirror, copied from it while the server is stopped, so that every round
  // writes both copies and each restart chooses between them.
  void mirror_the_datafile() {
    server_.stop();
    const std::string mirror = installation_.path("datafiles/main_mirror");
    std::filesystem::create_directory(mirror);
    std::filesystem::copy_file(server_.datafile_path(), mirror + "/main.dat");
    server_.set_config("PATH", installation_.path("datafiles/main") + " | " + mirror + " 2G");
    server_.start();
    std::printf("hostile: the datafile is mirrored at %s\n", mirror.c_str());
  }

  TestServer replica_{installation_, {.name = "copy"}};
  TestServer server_{installation_, {.name = "main"}};
  Oids accounts_;
  Acknowledged& acknowledged_ = *new (mmap(nullptr, sizeof(Acknowledged), PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0)) Acknowledged();
  int next_teller_ = 0;
  int first_unaudited_ = 0;
  mutable std::mt19937 random_;
};

TEST_F(KillUnderLoad, AcknowledgedTransfersSurviveAndTheTotalHolds) {
  for_each_input("kill -9 round", 3, [&](uint64_t seed) {
    // Each round takes kTellers + 1 numbers.
    ASSERT_LE(next_teller_ + kTellers + 1, kTellerNumbers) << "too many rounds for one run";
    const LogsOfAFailedRound logs(installation_, seed);
    WorkUntilKilled(seed);
    server_.start();
    Audit(seed);
  });
  std::printf("hostile: kill -9: %d transfers acknowledged by %d tellers\n", TotalAcknowledged(),
              next_teller_);
  server_.check();
}

}  // namespace
}  // namespace rv::test
