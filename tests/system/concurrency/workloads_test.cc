// Sessions that each work on rows of their own must not abort each other: whatever locks their
// statements take, nothing they read or change is shared. Each workload runs its sessions at once
// and counts the transactions that fail; then the rows must show exactly the committed work.
//
// RAVONEL_TEST_SESSIONS and RAVONEL_TEST_ROUNDS change the size of the runs.

#include <cstdlib>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

int setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : otherwise;
}

enum class Work { kUpdate, kDelete, kInsert, kCheckThenInsert, kInsertAndDelete };
// The SQL statements also under ACCESS_FOR_UPDATE, where reads take write locks.
enum class Through { kSql, kSqlForUpdate, kCalls };

const char* name_of(Through through) {
  switch (through) {
    case Through::kSql:
      return "SQL";
    case Through::kSqlForUpdate:
      return "SQL for update";
    case Through::kCalls:
      return "calls";
  }
  return "";
}

struct Workload {
  const char* name;
  Work work;
  bool indexed;
};

constexpr Workload kWorkloads[] = {
    {"update", Work::kUpdate, false},
    {"update by index", Work::kUpdate, true},
    {"delete", Work::kDelete, false},
    {"delete by index", Work::kDelete, true},
    {"insert", Work::kInsert, true},
    {"check then insert", Work::kCheckThenInsert, true},
    {"insert and delete", Work::kInsertAndDelete, true},
};

void PrintTo(const Workload& workload, std::ostream* out) { *out << workload.name; }
void PrintTo(Through through, std::ostream* out) { *out << name_of(through); }

constexpr int kOpeningBalance = 1000;
constexpr int kRowsPerSession = 4;  // updated in turn

struct Outcome {
  int committed = 0;
  int aborted = 0;
  std::string first_failure;
};

class WorkloadTest : public ::testing::TestWithParam<std::tuple<Workload, Through>> {
 protected:
  const int sessions_ = setting("RAVONEL_TEST_SESSIONS", 8);
  const int rounds_ = setting("RAVONEL_TEST_ROUNDS", 30);

  // Rows of session s have ids from s * kStride on.
  static constexpr int kStride = 100000;

  void Prepare(const Workload& workload) {
    SqlClient client(server_.name(), DATA_DEFINITION);
    client.Run("CREATE CLASS Acc (id INTEGER NOT NULL, bal INTEGER)", "COMMIT");
    if (workload.indexed) client.Run("CREATE UNIQUE INDEX acc_id ON Acc (id)", "COMMIT");
    const int rows = Opening(workload.work);
    for (int s = 0; s < sessions_; ++s) {
      for (int j = 0; j < rows; ++j) {
        client.Run("INSERT INTO Acc (id, bal) VALUES (" + std::to_string(s * kStride + j) + ", " +
                   std::to_string(kOpeningBalance) + ")");
      }
      if (rows) client.Run("COMMIT");
    }
  }

  // The rows each session has before it starts.
  int Opening(Work work) const {
    switch (work) {
      case Work::kUpdate:
        return kRowsPerSession;
      case Work::kDelete:
      case Work::kInsertAndDelete:
        return rounds_;
      default:
        return 0;
    }
  }

  std::vector<Outcome> RunSessions(const Workload& workload, Through through) {
    std::vector<Outcome> outcomes(sessions_);
    std::latch ready(sessions_);
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions_; ++s) {
      threads.emplace_back([&, s] {
        Outcome& outcome = outcomes[s];
        try {
          SqlClient client(server_.name());
          if (through == Through::kSqlForUpdate) {
            client.SetOption(RV_LOCKING_POLICY, ACCESS_FOR_UPDATE);
          }
          ready.arrive_and_wait();
          for (int t = 0; t < rounds_; ++t) {
            const std::string failure = through == Through::kCalls
                                            ? RunCalls(client, workload, s, t)
                                            : RunSql(client, workload, s, t);
            if (failure.empty()) {
              ++outcome.committed;
              continue;
            }
            ++outcome.aborted;
            if (outcome.first_failure.empty()) outcome.first_failure = failure;
          }
        } catch (const std::exception& error) {
          outcome.first_failure = std::string("session failed: ") + error.what();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return outcomes;
  }

  static std::string Key(int s, int j) { return std::to_string(s * kStride + j); }

  // The statements of one transaction; the failure's message, or nothing when it committed.
  std::string RunSql(SqlClient& client, const Workload& workload, int s, int t) {
    std::vector<std::string> statements;
    switch (workload.work) {
      case Work::kUpdate:
        statements = {"UPDATE Acc SET bal = bal - 1 WHERE id = " + Key(s, t % kRowsPerSession)};
        break;
      case Work::kDelete:
        statements = {"DELETE FROM Acc WHERE id = " + Key(s, t)};
        break;
      case Work::kInsert:
        statements = {"INSERT INTO Acc (id, bal) VALUES (" + Key(s, t) + ", 1)"};
        break;
      case Work::kCheckThenInsert:
        statements = {"SET TRANSACTION READ WRITE",
                      "SELECT COUNT(*) FROM Acc WHERE id = " + Key(s, t),
                      "INSERT INTO Acc (id, bal) VALUES (" + Key(s, t) + ", 1)"};
        break;
      case Work::kInsertAndDelete:
        statements = {"INSERT INTO Acc (id, bal) VALUES (" + Key(s, rounds_ + t) + ", 1)",
                      "DELETE FROM Acc WHERE id = " + Key(s, t)};
        break;
    }
    statements.push_back("COMMIT");
    for (const std::string& statement : statements) {
      if (RV_SUCCEEDED(client.TryRun(statement))) continue;
      const std::string failure = statement + ": " + client.error();
      client.TryRun("ROLLBACK");
      return failure;
    }
    return {};
  }

  // The same through the object calls. A session knows the ids of its rows, or looks them up in
  // the index when there is one.
  std::string RunCalls(SqlClient& client, const Workload& workload, int s, int t) {
    try {
      client.Begin();
      switch (workload.work) {
        case Work::kUpdate: {
          const RvOid row = Find(client, workload, s, t % kRowsPerSession);
          client.Set(row, "bal", client.Integer(row, "bal") - 1);
          break;
        }
        case Work::kDelete:
          client.Remove(Find(client, workload, s, t));
          break;
        case Work::kInsert:
          Make(client, s, t);
          break;
        case Work::kCheckThenInsert:
          if (Lookup(client, s * kStride + t) != 0) throw std::runtime_error("present");
          Make(client, s, t);
          break;
        case Work::kInsertAndDelete:
          Make(client, s, rounds_ + t);
          client.Remove(Find(client, workload, s, t));
          break;
      }
      client.Commit();
      return {};
    } catch (const std::exception& error) {
      RvCtxAbortTransaction(client);
      return error.what();
    }
  }

  static void Make(Client& client, int s, int j) {
    const RvOid row = client.Create("Acc");
    client.Set(row, "id", s * kStride + j);
    client.Set(row, "bal", 1);
  }

  // 0 when there is none.
  static RvOid Lookup(Client& client, int32_t id) {
    uint32_t count = 1;
    RvOid found = 0;
    void* const key[] = {&id};
    client.Check(RvCtxGetObjectsFromIndex(client, &count, &found, key, 1, "acc_id", nullptr));
    return count ? found : 0;
  }

  RvOid Find(Client& client, const Workload& workload, int s, int j) {
    if (workload.indexed) return Lookup(client, s * kStride + j);
    return rows_.at(s * kStride + j);
  }

  // The ids of the rows, by their key, for the calls without an index.
  void NoteRows() {
    SqlClient reader(server_.name());
    reader.Begin();
    for (const RvOid row : reader.Instances("Acc")) rows_[reader.Integer(row, "id")] = row;
    reader.Commit();
  }

  // Every row is there exactly as the committed work left it.
  void CheckRows(const Workload& workload, const std::vector<Outcome>& outcomes) {
    SqlClient reader(server_.name());
    for (int s = 0; s < sessions_; ++s) {
      SCOPED_TRACE("session " + std::to_string(s));
      const int committed = outcomes[s].committed;
      const std::string range = " FROM Acc WHERE id >= " + Key(s, 0) + " AND id < " + Key(s + 1, 0);
      const Integers count = reader.QueryIntegers("SELECT COUNT(*)" + range);
      switch (workload.work) {
        case Work::kUpdate:
          EXPECT_EQ(reader.QueryIntegers("SELECT SUM(bal)" + range),
                    Integers{kRowsPerSession * kOpeningBalance - committed});
          break;
        case Work::kDelete:
          EXPECT_EQ(count, Integers{rounds_ - committed});
          break;
        case Work::kInsert:
        case Work::kCheckThenInsert:
          EXPECT_EQ(count, Integers{committed});
          break;
        case Work::kInsertAndDelete:
          EXPECT_EQ(count, Integers{rounds_});
          EXPECT_EQ(reader.QueryIntegers("SELECT COUNT(*)" + range + " AND bal = 1"),
                    Integers{committed});
          break;
      }
    }
    reader.Run("COMMIT");
  }

  TestServer server_;
  std::map<int32_t, RvOid> rows_;
};

TEST_P(WorkloadTest, SessionsOnTheirOwnRowsAllCommit) {
  const auto [workload, through] = GetParam();
  Prepare(workload);
  if (!workload.indexed) NoteRows();
  const std::vector<Outcome> outcomes = RunSessions(workload, through);
  int aborted = 0;
  for (const Outcome& outcome : outcomes) {
    aborted += outcome.aborted;
    EXPECT_EQ(outcome.aborted, 0) << outcome.first_failure;
    EXPECT_EQ(outcome.committed + outcome.aborted, rounds_) << outcome.first_failure;
  }
  std::printf("%s, %s, %d sessions: %d of %d aborted (%.1f%%)\n", workload.name, name_of(through),
              sessions_, aborted, sessions_ * rounds_, 100.0 * aborted / (sessions_ * rounds_));
  CheckRows(workload, outcomes);
}

INSTANTIATE_TEST_SUITE_P(Workloads, WorkloadTest,
                         ::testing::Combine(::testing::ValuesIn(kWorkloads),
                                            ::testing::Values(Through::kSql, Through::kSqlForUpdate,
                                                              Through::kCalls)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name + std::string(" ") +
                                              name_of(std::get<1>(info.param));
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace rv::test
