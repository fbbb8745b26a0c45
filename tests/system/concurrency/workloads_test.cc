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

// An unset variable gives the default. A set one goes through atoi, so text that does not begin
// with a number counts as 0. Both sizes are meant to be positive: the first sizes the latch in
// RunSessions, and the second is the number of transactions of a session.
int setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : otherwise;
}

// The kind decides the rows a session starts with (Opening), its statements (RunSql and RunCalls)
// and the rows expected afterwards (CheckRows), so a new kind needs a case in each. Without one in
// RunSql, a lone COMMIT would run and count as committed work.
enum class Work {
  kUpdate,
  kDelete,
  kInsert,
  kCheckThenInsert,
  kInsertAndDelete,
  kCheckRangeThenInsert,  // a count of the key and the next one, then an insertion of the key
  kDeleteRange,           // by the open range of one key
};
// Each also under ACCESS_FOR_UPDATE, where reads take write locks.
enum class Through { kSql, kSqlForUpdate, kCalls, kCallsForUpdate };
// The unique index that the statements go by: on the integer id, or on the text name.
enum class Index { kNone, kId, kName };

const char* name_of(Through through) {
  switch (through) {
    case Through::kSql:
      return "SQL";
    case Through::kSqlForUpdate:
      return "SQL for update";
    case Through::kCalls:
      return "calls";
    case Through::kCallsForUpdate:
      return "calls for update";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

struct Workload {
  const char* name;
  Work work;
  Index index;
  bool indexed() const { return index != Index::kNone; }
  bool by_range() const {
    return work == Work::kCheckRangeThenInsert || work == Work::kDeleteRange;
  }
};

// The index column decides both which index Prepare creates and which column the conditions name.
// The names become parts of test names, so they have to differ from each other and hold only
// letters and spaces.
constexpr Workload kWorkloads[] = {
    {"update", Work::kUpdate, Index::kNone},
    {"update by index", Work::kUpdate, Index::kId},
    {"delete", Work::kDelete, Index::kNone},
    {"delete by index", Work::kDelete, Index::kId},
    {"insert", Work::kInsert, Index::kId},
    {"check then insert", Work::kCheckThenInsert, Index::kId},
    {"insert and delete", Work::kInsertAndDelete, Index::kId},
    {"update by name", Work::kUpdate, Index::kName},
    {"delete by name", Work::kDelete, Index::kName},
    {"insert by name", Work::kInsert, Index::kName},
    {"check then insert by name", Work::kCheckThenInsert, Index::kName},
    {"insert and delete by name", Work::kInsertAndDelete, Index::kName},
    {"check range then insert", Work::kCheckRangeThenInsert, Index::kId},
    {"delete range", Work::kDeleteRange, Index::kId},
};

// GoogleTest finds these overloads by the namespace of their argument and prints a failing
// parameter with them; without them it would show the bytes of the struct.
void PrintTo(const Workload& workload, std::ostream* out) { *out << workload.name; }
void PrintTo(Through through, std::ostream* out) { *out << name_of(through); }

constexpr int kOpeningBalance = 1000;
constexpr int kRowsPerSession = 4;  // updated in turn

// One per session, written by that session's thread alone and read after the join, so it needs no
// lock. The two counts add up to the rounds unless an exception ended the session early.
struct Outcome {
  int committed = 0;
  int aborted = 0;
  std::string first_failure;
};

// A test runs in a fixed order: Prepare creates the class, at most one index and the opening rows,
// NoteRows maps keys to objects when there is no index, RunSessions lets the threads work, and
// CheckRows compares the table with the counted commits. Each session keeps to its own block of
// ids, which is what makes an abort a failure of the test.
class WorkloadTest : public ::testing::TestWithParam<std::tuple<Workload, Through>> {
 protected:
  const int sessions_ = setting("RAVONEL_TEST_SESSIONS", 8);
  // Insert and delete uses keys up to 2 * rounds_ - 1, so this has to stay within half of kStride,
  // 50000; beyond that a session would reach the ids of the next one.
  const int rounds_ = setting("RAVONEL_TEST_ROUNDS", 30);

  // Rows of session s have ids from s * kStride on.
  static constexpr int kStride = 100000;

  void Prepare(const Workload& workload) {
    SqlClient client(server_.name(), DATA_DEFINITION);
    client.Run("CREATE CLASS Acc (id INTEGER NOT NULL, name VARCHAR(20) NOT NULL, bal INTEGER)",
               "COMMIT");
    // At most one of the two indexes exists in a run, so statements by name have no index on the
    // id beside theirs.
    if (workload.index == Index::kId)
      client.Run("CREATE UNIQUE INDEX acc_id ON Acc (id)", "COMMIT");
    if (workload.index == Index::kName) {
      client.Run("CREATE UNIQUE INDEX acc_name ON Acc (name)", "COMMIT");
    }
    const int rows = Opening(workload.work);
    for (int s = 0; s < sessions_; ++s) {
      for (int j = 0; j < rows; ++j) {
        client.Run("INSERT INTO Acc (id, name, bal) VALUES (" + Key(s, j) + ", '" + Name(s, j) +
                   "', " + std::to_string(kOpeningBalance) + ")");
      }
      // One commit for the rows of each session; the inserting workloads have no opening rows and
      // so nothing to commit.
      if (rows) client.Run("COMMIT");
    }
  }

  // The rows each session has before it starts.
  int Opening(Work work) const {
    switch (work) {
      case Work::kUpdate:
        // Updates come back to the same four rows, however many rounds there are.
        return kRowsPerSession;
      case Work::kDelete:
      case Work::kInsertAndDelete:
      case Work::kDeleteRange:
        // Each round deletes one row for good, so a session needs as many rows as it has rounds.
        return rounds_;
      default:
        return 0;
    }
  }

  std::vector<Outcome> RunSessions(const Workload& workload, Through through) {
    // Sized before the first thread starts, because the threads keep references to its elements.
    std::vector<Outcome> outcomes(sessions_);
    // Holds the sessions until each has its client and its locking policy, so that the
    // transactions overlap from the first round on.
    std::latch ready(sessions_);
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions_; ++s) {
      // The session number is captured by value because the loop goes on changing it; the rest can
      // go by reference, as the threads are joined before this method returns.
      threads.emplace_back([&, s] {
        Outcome& outcome = outcomes[s];
        try {
          SqlClient client(server_.name());
          if (through == Through::kSqlForUpdate || through == Through::kCallsForUpdate) {
            client.SetOption(RV_LOCKING_POLICY, ACCESS_FOR_UPDATE);
          }
          ready.arrive_and_wait();
          for (int t = 0; t < rounds_; ++t) {
            const bool calls = through == Through::kCalls || through == Through::kCallsForUpdate;
            const std::string failure =
                calls ? RunCalls(client, workload, s, t) : RunSql(client, workload, s, t);
            // A failed round is not tried again. Its work is simply missing from the table, which
            // is why CheckRows reckons with the commits and not with the rounds.
            if (failure.empty()) {
              ++outcome.committed;
              continue;
            }
            ++outcome.aborted;
            if (outcome.first_failure.empty()) outcome.first_failure = failure;
          }
        } catch (const std::exception& error) {
          // An exception must not leave the thread's function, as that would end the whole
          // program. The rounds that did not run are in neither count, and the test notices that
          // the sum falls short of rounds_.
          outcome.first_failure = std::string("session failed: ") + error.what();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return outcomes;
  }

  // Key(3, 7) is "300007".
  static std::string Key(int s, int j) { return std::to_string(s * kStride + j); }
  // Names of different lengths, so that the index compares texts of different sizes.
  static std::string Name(int s, int j) {
    // Name(1, 5) is "acc --100005", since 5 % 3 is 2. Even with a ten-digit id the text has 16
    // characters and fits the VARCHAR(20) column.
    return "acc " + std::string(static_cast<size_t>(j % 3), '-') + Key(s, j);
  }

  // The condition that picks the row of the session's j-th key.
  static std::string Where(const Workload& workload, int s, int j) {
    if (workload.index == Index::kName) return " WHERE name = '" + Name(s, j) + "'";
    // Without an index the condition is the same as with the one on the id.
    return " WHERE id = " + Key(s, j);
  }
  // Sessions insert with a balance of 1, which tells their rows from the opening ones with 1000.
  static std::string Values(int s, int j, int bal) {
    return " (id, name, bal) VALUES (" + Key(s, j) + ", '" + Name(s, j) + "', " +
           std::to_string(bal) + ")";
  }

  // The statements of one transaction; the failure's message, or nothing when it committed.
  std::string RunSql(SqlClient& client, const Workload& workload, int s, int t) {
    std::vector<std::string> statements;
    switch (workload.work) {
      case Work::kUpdate:
        // With 30 rounds, rows 0 and 1 are updated eight times and rows 2 and 3 seven times.
        statements = {"UPDATE Acc SET bal = bal - 1" + Where(workload, s, t % kRowsPerSession)};
        break;
      case Work::kDelete:
        statements = {"DELETE FROM Acc" + Where(workload, s, t)};
        break;
      case Work::kInsert:
        statements = {"INSERT INTO Acc" + Values(s, t, 1)};
        break;
      case Work::kCheckThenInsert:
        // SET TRANSACTION has to come before the statement that would otherwise start the
        // transaction. Of the count only the status is looked at, not the number.
        statements = {"SET TRANSACTION READ WRITE",
                      "SELECT COUNT(*) FROM Acc" + Where(workload, s, t),
                      "INSERT INTO Acc" + Values(s, t, 1)};
        break;
      case Work::kInsertAndDelete:
        // The new key lies past the opening ones, so the two statements never meet: with 30
        // rounds, round 4 inserts key 34 and deletes key 4.
        statements = {"INSERT INTO Acc" + Values(s, rounds_ + t, 1),
                      "DELETE FROM Acc" + Where(workload, s, t)};
        break;
      case Work::kCheckRangeThenInsert:
        statements = {
            "SET TRANSACTION READ WRITE",
            "SELECT COUNT(*) FROM Acc WHERE id BETWEEN " + Key(s, t) + " AND " + Key(s, t + 1),
            "INSERT INTO Acc" + Values(s, t, 1)};
        break;
      case Work::kDeleteRange:
        // Session 2 in round 5 asks for id > 200004 AND id < 200006, which leaves only 200005.
        // Both bounds are excluded, so the neighbouring keys are named but not deleted.
        statements = {"DELETE FROM Acc WHERE id > " + std::to_string(s * kStride + t - 1) +
                      " AND id < " + Key(s, t + 1)};
        break;
    }
    // Runs in the same loop as the others, so a commit that fails counts as an aborted transaction
    // too.
    statements.push_back("COMMIT");
    for (const std::string& statement : statements) {
      if (RV_SUCCEEDED(client.TryRun(statement))) continue;
      // Taken before the rollback, which is a further statement of the same client.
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
          // Reads and writes in two calls where SQL has one UPDATE. No decrement is lost, because
          // no other session touches the row.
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
          // The exception ends in the handler below, so a key that is already there counts as an
          // aborted round. This kind is listed only with an index; without one, Find would throw
          // for a key it does not know.
          if (Find(client, workload, s, t) != 0) throw std::runtime_error("present");
          Make(client, s, t);
          break;
        case Work::kInsertAndDelete:
          Make(client, s, rounds_ + t);
          client.Remove(Find(client, workload, s, t));
          break;
        case Work::kCheckRangeThenInsert:
        case Work::kDeleteRange:
          // Cases leaves this combination out. If it were added, the handler below would turn the
          // exception into an aborted round and the test would fail with this text.
          throw std::logic_error("a range goes through SQL");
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
    client.Set(row, "name", Name(s, j));
    // The same balance as in the SQL insertions, so CheckRows can count the new rows alike for
    // both ways.
    client.Set(row, "bal", 1);
  }

  // 0 when there is none.
  static RvOid Lookup(Client& client, void* key, const char* index) {
    // Goes in as the room in `found` and comes back as the number of objects found. One is enough,
    // as both indexes are unique.
    uint32_t count = 1;
    RvOid found = 0;
    void* const keys[] = {key};
    client.Check(RvCtxGetObjectsFromIndex(client, &count, &found, keys, 1, index, nullptr));
    return count ? found : 0;
  }

  RvOid Find(Client& client, const Workload& workload, int s, int j) {
    if (workload.index == Index::kName) {
      // The call takes a pointer to writable key data, so the name needs a variable that lives
      // until the lookup is done.
      std::string name = Name(s, j);
      return Lookup(client, name.data(), "acc_name");
    }
    int32_t id = s * kStride + j;
    if (workload.index == Index::kId) return Lookup(client, &id, "acc_id");
    // The sessions share this map without a lock, which works because it is filled before they
    // start and only read from then on. An unknown id throws and so fails the round.
    return rows_.at(id);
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
      // From the first id of the session up to, but without, the first of the next: session 1 has
      // 100000 to 199999.
      const std::string range = " FROM Acc WHERE id >= " + Key(s, 0) + " AND id < " + Key(s + 1, 0);
      const Integers count = reader.QueryIntegers("SELECT COUNT(*)" + range);
      switch (workload.work) {
        case Work::kUpdate:
          // Each commit took 1 from one of four rows of 1000, so 30 commits leave 3970.
          EXPECT_EQ(reader.QueryIntegers("SELECT SUM(bal)" + range),
                    Integers{kRowsPerSession * kOpeningBalance - committed});
          break;
        case Work::kDelete:
        case Work::kDeleteRange:
          EXPECT_EQ(count, Integers{rounds_ - committed});
          break;
        case Work::kInsert:
        case Work::kCheckThenInsert:
        case Work::kCheckRangeThenInsert:
          EXPECT_EQ(count, Integers{committed});
          break;
        case Work::kInsertAndDelete:
          // A commit adds one row and removes one, so the total stays the same and the balance
          // shows which rows are new. With 28 commits in 30 rounds there are 30 rows, 28 of them
          // with a balance of 1.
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
  if (!workload.indexed()) NoteRows();
  const std::vector<Outcome> outcomes = RunSessions(workload, through);
  int aborted = 0;
  for (const Outcome& outcome : outcomes) {
    aborted += outcome.aborted;
    EXPECT_EQ(outcome.aborted, 0) << outcome.first_failure;
    // Finds a session that an exception ended before its last round; its aborted count alone could
    // be 0.
    EXPECT_EQ(outcome.committed + outcome.aborted, rounds_) << outcome.first_failure;
  }
  std::printf("%s, %s, %d sessions: %d of %d aborted (%.1f%%)\n", workload.name, name_of(through),
              sessions_, aborted, sessions_ * rounds_, 100.0 * aborted / (sessions_ * rounds_));
  CheckRows(workload, outcomes);
}

// Each workload in each way, but ranges only through SQL: the calls look up one key.
std::vector<std::tuple<Workload, Through>> Cases() {
  std::vector<std::tuple<Workload, Through>> cases;
  for (const Workload& workload : kWorkloads) {
    for (const Through through :
         {Through::kSql, Through::kSqlForUpdate, Through::kCalls, Through::kCallsForUpdate}) {
      const bool calls = through == Through::kCalls || through == Through::kCallsForUpdate;
      if (!calls || !workload.by_range()) cases.emplace_back(workload, through);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Workloads, WorkloadTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           // Test names may not contain spaces and must be unique: "update by
                           // index" through "SQL for update" becomes
                           // update_by_index_SQL_for_update.
                           std::string name = std::get<0>(info.param).name + std::string(" ") +
                                              name_of(std::get<1>(info.param));
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace rv::test
