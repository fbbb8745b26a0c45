// Row loops shared out among worker threads: each gives the rows of the serial loop, in its order,
// or its failure.

#include <gmock/gmock.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/status.h"
#include "sql/runner/rows.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using ::testing::HasSubstr;

constexpr int kItems = 2000;
const std::string kLongText(300, 'x');

ServerOptions parallel_server(int degree = 4, int pool = 8) {
  ServerOptions options;
  options.config = {{"MAXSQLDOP", std::to_string(degree)},
                    {"MAXSQLTHRDPOOL", std::to_string(pool)}};
  return options;
}

// The server takes no more workers than the processors that it may run on, and a pool of twice
// that.
int processors() {
  cpu_set_t allowed;
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

// What the server says of its settings.
std::string parallel_line(int asked_degree, int asked_pool) {
  const int degree = std::min(asked_degree, processors());
  const int pool = std::min(asked_pool, 2 * processors());
  if (degree >= 2 && pool >= degree) {
    return "SQL Parallel Processing enabled with degree of parallelism " + std::to_string(degree) +
           " and thread pool " + std::to_string(pool);
  }
  if (degree == 0 && pool == 0) return "SQL Parallel Processing disabled";
  return "SQL Parallel Processing not enabled due to limited resources";
}

// `PARALLEL (4)` goes after SELECT, or nothing for the serial loop.
std::string with_degree(const std::string& query, const std::string& degree) {
  return "SELECT " + degree + query.substr(std::string("SELECT ").size());
}

// Whether a thread of the server has the name of a worker.
bool has_worker_thread(pid_t server) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(server) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.starts_with("sqlp_thread_")) return true;
  }
  return false;
}

class ParallelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer(parallel_server());
    SqlClient sql(server_->name());
    sql.Run("CREATE CLASS Owner (size INTEGER, label STRING)",
            "CREATE CLASS Item (id INTEGER, a INTEGER, name STRING, tags LIST(INTEGER), "
            "owner RELATIONSHIP (Owner) CARDINALITY (0, 1))",
            "CREATE METHOD label(pad STRING) RETURNS STRING FOR Item "
            "BEGIN DECLARE t STRING DEFAULT '" +
                kLongText + "'; RETURN concat(concat(t, pad), SELF.name); END",
            Padded(""), Padded("PARALLEL (4) "),
            "CREATE METHOD named() RETURNS STRING FOR Owner BEGIN RETURN SELF.label; END",
            Sized(""), Sized("PARALLEL (4) "), "COMMIT");
    sql.Begin();
    std::vector<RvOid> owners;
    for (int i = 0; i < 5; ++i) {
      owners.push_back(sql.Create("Owner"));
      sql.Set(owners.back(), "size", i);
      sql.Set(owners.back(), "label", "o" + std::to_string(i));
      owners_.push_back(owners.back());
    }
    for (int id = 0; id < kItems; ++id) {
      const RvOid item = sql.Create("Item");
      sql.Set(item, "id", id);
      sql.Set(item, "a", (id * 7) % 13);
      sql.Set(item, "name", "n" + std::to_string(id % 17));
      if (id % 3 != 0) sql.Link(item, "owner", owners[id % owners.size()]);
      if (id % 4 != 0) sql.SetIntegers(item, "tags", std::vector<int32_t>(id % 4, id));
      if (id % 8 == 4) sql.Check(RvCtxSetValue(sql, item, "tags", RV_INTEGER_LIST, nullptr, 0));
    }
    sql.Commit();
  }
  static void TearDownTestSuite() { delete server_; }

  // A method whose rows are made of its variables, which are long enough to live in buffers.
  static std::string Padded(const std::string& degree) {
    return "CREATE STATIC METHOD padded" + std::string(degree.empty() ? "" : "_in_parallel") +
           "(p STRING) RETURNS TABLE(name STRING, padded STRING, labelled STRING) FOR Item "
           "BEGIN DECLARE t STRING DEFAULT '" +
           kLongText + "'; SELECT " + degree +
           "UNFILTERED i.name, concat(concat(t, p), i.name), i.label(concat(t, p)) "
           "FROM Item i; END";
  }

  // A method of an owner whose rows read its receiver.
  static std::string Sized(const std::string& degree) {
    return "CREATE METHOD sized" + std::string(degree.empty() ? "" : "_in_parallel") +
           "() RETURNS TABLE(id INTEGER, size INTEGER, padded STRING) FOR Owner "
           "BEGIN DECLARE t STRING DEFAULT '" +
           kLongText + "'; SELECT " + degree +
           "UNFILTERED i.id, SELF.size, concat(t, SELF.named()) FROM Item i WHERE i.a < 4; END";
  }

  // The rows of a query, or its failure.
  static Strings Rows(SqlClient& sql, const std::string& query, sts_status* status = nullptr) {
    Strings rows;
    sts_status result = sql.TryRun(query);
    if (succeeded(result)) result = read_rows(sql, rows);
    if (status) {
      *status = result;
    } else {
      sql.Check(result);
    }
    return rows;
  }

  // Runs the query until a worker thread has been seen, for at most a minute.
  static bool IsSeenInParallel(const std::string& query) {
    std::atomic<bool> seen = false;
    std::atomic<bool> done = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const std::jthread watcher([&] {
      while (!done && !seen && std::chrono::steady_clock::now() < end) {
        seen = has_worker_thread(server_->pid());
      }
    });
    // Ends the watcher before it is joined, also when a query throws.
    struct Stop {
      std::atomic<bool>& done;
      ~Stop() { done = true; }
    } const stop{done};
    SqlClient sql(server_->name());
    while (!seen && std::chrono::steady_clock::now() < end) Rows(sql, query);
    return seen;
  }

  static TestServer* server_;
  static std::vector<RvOid> owners_;
};

TestServer* ParallelTest::server_ = nullptr;
std::vector<RvOid> ParallelTest::owners_;

const char* const kQueries[] = {
    "SELECT UNFILTERED id, a, name FROM Item",
    "SELECT UNFILTERED i.id, i.owner.size FROM Item i WHERE i.a > 3",
    "SELECT FILTERED i.id, i.owner.size FROM Item i WHERE i.a <> 5 LIMIT 9 OFFSET 4",
    "SELECT FILTERED i.id, i.owner.size FROM Item i LIMIT 700",
    "SELECT UNFILTERED id, a FROM Item LIMIT 5 OFFSET 1998",
    "SELECT DISTINCT a FROM Item",
    "SELECT DISTINCT name, a FROM Item LIMIT 40 OFFSET 3",
    "SELECT a, count(*), sum(id), min(id) FROM Item GROUP BY a",
    "SELECT name, max(id) FROM Item GROUP BY name HAVING count(*) > 117",
    "SELECT a, count(*) FROM Item GROUP BY a HAVING sum(id) > 153000 LIMIT 3 OFFSET 1",
    "SELECT UNFILTERED id, i.label('-') FROM Item i WHERE id < 900",
    "SELECT DISTINCT a FROM Item ORDER BY a DESC LIMIT 3",
    "SELECT i.owner.size, count(*) FROM Item i GROUP BY i.owner.size",
    "SELECT UNFILTERED id, tags FROM Item LIMIT 50 OFFSET 10",
    "SELECT FILTERED i.id, i.tags FROM Item i WHERE i.id > 5 LIMIT 40",
};

TEST_F(ParallelTest, TheLogSaysWhetherParallelLoopsAreEnabled) {
  EXPECT_THAT(server_->log(), HasSubstr(parallel_line(4, 8)));
  for (const auto& [degree, pool] : {std::pair(0, 0), std::pair(4, 2), std::pair(1, 8)}) {
    TestServer other(parallel_server(degree, pool));
    SqlClient sql(other.name());
    EXPECT_THAT(other.log(), HasSubstr(parallel_line(degree, pool)));
  }
}

TEST_F(ParallelTest, QueriesGiveTheRowsOfTheSerialLoopInItsOrder) {
  SqlClient sql(server_->name());
  sql.Run("SELECT REF(i) FROM Item i WHERE i.a > 5 AND i.id % 2 = 1 INTO picked");
  std::vector<std::string> queries(std::begin(kQueries), std::end(kQueries));
  queries.push_back("SELECT UNFILTERED id, a FROM picked LIMIT 100 OFFSET 7");
  queries.push_back("SELECT a, count(*) FROM picked GROUP BY a");
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    const Strings serial = Rows(sql, query);
    ASSERT_FALSE(serial.empty());
    for (const char* degree :
         {"PARALLEL (4) ", "PARALLEL (3) ", "PARALLEL (2) ", "PARALLEL (9) "}) {
      EXPECT_EQ(serial, Rows(sql, with_degree(query, degree))) << degree;
    }
  }
}

// Set functions folded in one pass, over groups or over the whole result, give what the loop gives
// without it, asked for in parallel or not, in a version or in a transaction that changed objects.
TEST_F(ParallelTest, FoldedGroupsAndTotalsAreThoseOfTheSerialLoop) {
  const char* const queries[] = {
      "SELECT a, count(*), sum(id), min(id), max(id), avg(id) FROM Item GROUP BY a",
      "SELECT a, count(*), sum(id) FROM Item GROUP BY a ORDER BY a DESC",
      "SELECT a, count(*), sum(id) FROM Item WHERE id % 3 = 1 GROUP BY a",
      "SELECT UNFILTERED count(*), sum(id), max(a) FROM Item WHERE a = 3",
  };
  // The rows of each query, by degree.
  const auto rows_of = [&queries](SqlClient& sql) {
    std::vector<std::vector<Strings>> rows;
    for (const char* query : queries) {
      SCOPED_TRACE(query);
      rows.emplace_back();
      for (const char* degree : {"", "PARALLEL (4) ", "PARALLEL (2) "}) {
        rows.back().push_back(Rows(sql, with_degree(query, degree)));
        EXPECT_EQ(rows.back().front(), rows.back().back()) << degree;
      }
    }
    return rows;
  };
  SqlClient sql(server_->name());
  sql.BeginVersion();
  const std::vector<std::vector<Strings>> committed = rows_of(sql);
  sql.EndVersion();
  EXPECT_EQ(committed[0][0].size(), 13u);

  sql.Begin();
  sql.Run("UPDATE Item SET a = a + 20 WHERE id < 300");
  // An object of its own whose key is NULL.
  sql.Set(sql.Create("Item"), "id", kItems);
  const std::vector<std::vector<Strings>> changed = rows_of(sql);
  sql.Abort();
  // The groups that the update made, and that of the NULL key.
  EXPECT_EQ(changed[0][0].size(), 13u + 13u + 1u);
  for (size_t q = 0; q < std::size(queries); ++q) EXPECT_NE(committed[q][0], changed[q][0]);
}

TEST_F(ParallelTest, WorkerThreadsRun) {
  if (processors() < 2) GTEST_SKIP() << "one processor has no workers";
  EXPECT_TRUE(IsSeenInParallel("SELECT PARALLEL (4) UNFILTERED id, i.label('') FROM Item i"));
}

// A call takes a transaction, in which nothing is shared out; a version is read in parallel.
TEST_F(ParallelTest, EveryPartitionSeesTheVariablesOfTheCoordinator) {
  SqlClient sql(server_->name());
  sql.BeginVersion();
  const std::string pad(200, 'p');
  const Strings serial = Rows(sql, "CALL Item::padded('" + pad + "')");
  ASSERT_EQ(serial.size(), size_t{kItems});
  for (int id = 0; id < kItems; id += 97) {
    const std::string name = "n" + std::to_string(id % 17);
    const std::string padded = kLongText + pad;
    ASSERT_EQ(serial[id], name + "  " + padded + name + "  " + kLongText + padded + name);
  }
  EXPECT_EQ(serial, Rows(sql, "CALL Item::padded_in_parallel('" + pad + "')"));

  const std::string owner = "CALL LOOKUP(Owner, '" + std::to_string(owners_[3]) + "').";
  const Strings of_owner = Rows(sql, owner + "sized()");
  ASSERT_FALSE(of_owner.empty());
  EXPECT_THAT(of_owner[0], ::testing::EndsWith("  3  " + kLongText + "o3"));
  EXPECT_EQ(of_owner, Rows(sql, owner + "sized_in_parallel()"));
}

// Changes committed meanwhile are not in the version that the rows are read in.
TEST_F(ParallelTest, RowsInVersionAccessKeepToTheVersion) {
  const std::string query = "SELECT PARALLEL (4) UNFILTERED id, a, name FROM Item";
  SqlClient reader(server_->name());
  reader.BeginVersion();
  const Strings before = Rows(reader, query);
  EXPECT_EQ(before, Rows(reader, "SELECT UNFILTERED id, a, name FROM Item"));

  SqlClient writer(server_->name());
  writer.Run("UPDATE Item SET a = a + 100 WHERE id % 2 = 0", "COMMIT");
  EXPECT_EQ(before, Rows(reader, query));
  reader.EndVersion();
  EXPECT_NE(before, Rows(reader, query));
  writer.Run("UPDATE Item SET a = a - 100 WHERE id % 2 = 0", "COMMIT");
  EXPECT_EQ(before, Rows(reader, query));
}

// The failure of one partition is the query's, whatever the others did; the workers go back.
TEST_F(ParallelTest, AFailureInOnePartitionIsTheQuerysFailure) {
  SqlClient sql(server_->name());
  for (const char* degree : {"", "PARALLEL (4) "}) {
    SCOPED_TRACE(degree);
    sts_status status = sts::SUCCESS;
    Rows(sql, std::string("SELECT ") + degree + "UNFILTERED id, 100 / (id - 1700) FROM Item",
         &status);
    EXPECT_EQ(status, RAVONEL_DIVISION_BY_ZERO) << sts_msg(status);
  }
  if (processors() < 2) return;
  EXPECT_TRUE(IsSeenInParallel("SELECT PARALLEL (4) UNFILTERED id, i.label('') FROM Item i"));
}

// Each connection has workers of its own; they all give the serial rows at once.
TEST_F(ParallelTest, SeveralConnectionsRunParallelQueriesTogether) {
  std::vector<Strings> serial;
  {
    SqlClient sql(server_->name());
    for (const char* query : kQueries) serial.push_back(Rows(sql, query));
  }
  std::vector<std::string> failures(3);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      try {
        SqlClient sql(server_->name());
        for (int round = 0; round < 3; ++round) {
          for (size_t q = 0; q < std::size(kQueries); ++q) {
            if (Rows(sql, with_degree(kQueries[q], "PARALLEL (4) ")) != serial[q]) {
              failures[t] += std::string("differs: ") + kQueries[q] + "\n";
            }
          }
        }
      } catch (const std::exception& error) {
        failures[t] += error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace rv::test
