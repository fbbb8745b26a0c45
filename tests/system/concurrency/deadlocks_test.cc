// Two transactions that each hold one object and then ask for the other's form a cycle: exactly one
// of them is aborted, and the other goes on and commits. Each kind of deadlock is made many times
// over, so that a race in choosing or signalling the victim shows up.
//
// RAVONEL_TEST_ROUNDS changes how many deadlocks of each kind are made.

#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <future>
#include <latch>
#include <string>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::AnyOf;
using testing::UnorderedElementsAre;

int setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : otherwise;
}

enum class Kind {
  kLocks,          // explicit write locks, in opposite orders
  kUpdates,        // UPDATE by a unique index, in opposite orders
  kUpgrades,       // both read one row and then update it
  kCommitUpgrade,  // both read one object, change it in their caches, and commit
  kPriorities,     // the same, but one of them has the higher priority
  kLookups,        // index look-ups for update, in opposite orders
};

struct Case {
  const char* name;
  Kind kind;
};

constexpr Case kCases[] = {
    {"locks", Kind::kLocks},           {"updates", Kind::kUpdates},
    {"upgrades", Kind::kUpgrades},     {"commit_upgrade", Kind::kCommitUpgrade},
    {"priorities", Kind::kPriorities}, {"lookups", Kind::kLookups},
};

void PrintTo(const Case& test_case, std::ostream* out) { *out << test_case.name; }

// The point where each side holds its first object. A side that fails before it still lets the
// other one on, so that the test fails rather than hangs.
class Meeting {
 public:
  explicit Meeting(std::latch& latch) : latch_(latch) {}
  ~Meeting() {
    if (!met_) latch_.count_down();
  }
  void arrive_and_wait() {
    met_ = true;
    latch_.arrive_and_wait();
  }

 private:
  std::latch& latch_;
  bool met_ = false;
};

class DeadlockTest : public ::testing::TestWithParam<Case> {
 protected:
  const int rounds_ = setting("RAVONEL_TEST_ROUNDS", 20);

  void SetUp() override {
    SqlClient designer(server_.name(), DATA_DEFINITION);
    designer.Run("CREATE CLASS Acc (id INTEGER NOT NULL, bal INTEGER)", "COMMIT",
                 "CREATE UNIQUE INDEX acc_id ON Acc (id)", "COMMIT");
    SqlClient client(server_.name());
    client.Run("INSERT INTO Acc (id, bal) VALUES (0, 0)", "INSERT INTO Acc (id, bal) VALUES (1, 0)",
               "COMMIT");
    client.Begin();
    for (const RvOid row : client.Instances("Acc")) rows_[client.Integer(row, "id")] = row;
    client.Commit();
  }

  static std::string Update(int id) {
    return "UPDATE Acc SET bal = bal + 1 WHERE id = " + std::to_string(id);
  }

  // One side of the deadlock: takes its first object, waits until the other has its own, and then
  // asks for the other's. Returns the status of the step that failed, or success once committed.
  sts_status Side(SqlClient& client, int first, std::latch& latch) {
    const int second = 1 - first;
    Meeting both_hold(latch);
    // A transaction that has failed but is still open is aborted.
    const auto outcome = [&](sts_status status) {
      if (status != RAVONEL_SUCCESS && client.state() != RV_STATE_CONNECTED) {
        RvCtxAbortTransaction(client);
      }
      return status;
    };
    const auto then_commit = [&](sts_status status) {
      return outcome(status == RAVONEL_SUCCESS ? client.TryCommit() : status);
    };
    const auto then_sql_commit = [&](sts_status status) {
      return outcome(status == RAVONEL_SUCCESS ? client.TryRun("COMMIT") : status);
    };
    switch (GetParam().kind) {
      case Kind::kLookups: {
        client.SetOption(RV_LOCKING_POLICY, ACCESS_FOR_UPDATE);
        client.Begin();
        const auto lookup = [&](int32_t id) {
          uint32_t count = 1;
          RvOid found = 0;
          void* const keys[] = {&id};
          return RvCtxGetObjectsFromIndex(client, &count, &found, keys, 1, "acc_id", nullptr);
        };
        client.Check(lookup(first));
        both_hold.arrive_and_wait();
        const sts_status status = lookup(second);
        if (status == RAVONEL_SUCCESS) Raise(client, rows_[first]);
        return then_commit(status);
      }
      case Kind::kLocks: {
        const RvLock mode = RVWRITE;
        client.Begin();
        client.Lock(rows_[first], mode);
        both_hold.arrive_and_wait();
        RvOid other = rows_[second];
        const sts_status status = RvCtxLockNumObjects(client, 1, &other, &mode);
        if (status == RAVONEL_SUCCESS) Raise(client, rows_[first]);
        return then_commit(status);
      }
      case Kind::kUpdates:
        client.Run(Update(first));
        both_hold.arrive_and_wait();
        return then_sql_commit(client.TryRun(Update(second)));
      case Kind::kUpgrades:
        client.Run("SET TRANSACTION READ WRITE");
        client.QueryIntegers("SELECT bal FROM Acc WHERE id = 0");
        both_hold.arrive_and_wait();
        return then_sql_commit(client.TryRun(Update(0)));
      case Kind::kCommitUpgrade:
      case Kind::kPriorities: {
        const bool higher = GetParam().kind == Kind::kPriorities && first == 0;
        client.Check(RvCtxStartTransaction(client, higher ? 5 : 0));
        const int32_t bal = client.Integer(rows_[0], "bal");
        both_hold.arrive_and_wait();
        client.Set(rows_[0], "bal", bal + 1);
        return then_commit(RAVONEL_SUCCESS);
      }
    }
    return RAVONEL_SUCCESS;
  }

  static void Raise(Client& client, RvOid row) {
    client.Set(row, "bal", client.Integer(row, "bal") + 1);
  }

  TestServer server_;
  std::array<RvOid, 2> rows_ = {};
};

TEST_P(DeadlockTest, AbortsExactlyOneOfTheTwo) {
  SqlClient ann(server_.name());
  SqlClient bob(server_.name());
  int committed = 0;
  for (int round = 0; round < rounds_; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::latch both_hold(2);
    auto bobs = std::async(std::launch::async, [&] { return Side(bob, 1, both_hold); });
    const sts_status outcomes[] = {Side(ann, 0, both_hold), bobs.get()};
    EXPECT_THAT(outcomes, UnorderedElementsAre(RAVONEL_SUCCESS,
                                               AnyOf(RAVONEL_DEADLOCK, RAVONEL_DEADLOCKABORT)))
        << ann.error() << " / " << bob.error();
    // The lower priority gives way, whichever finds the cycle.
    if (GetParam().kind == Kind::kPriorities) {
      EXPECT_EQ(outcomes[0], RAVONEL_SUCCESS);
    }
    committed += (outcomes[0] == RAVONEL_SUCCESS) + (outcomes[1] == RAVONEL_SUCCESS);
  }
  SqlClient reader(server_.name());
  // The survivor of crossed updates has changed both rows.
  const int per_commit = GetParam().kind == Kind::kUpdates ? 2 : 1;
  EXPECT_EQ(reader.QueryIntegers("SELECT SUM(bal) FROM Acc"), Integers{per_commit * committed});
  reader.Run("COMMIT");
}

INSTANTIATE_TEST_SUITE_P(Deadlocks, DeadlockTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rv::test
