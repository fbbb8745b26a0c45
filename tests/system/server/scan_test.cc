// Class scans over more objects than the page cache holds, with the cache reading ahead and
// without: the answers must not depend on what was read ahead, or on what it pushed out.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

// With pages of 2 KB and the smallest cache, the instances take several times its frames.
constexpr int32_t kItems = 100000;
constexpr int32_t kItemsPerCommit = 10000;
constexpr int32_t kGroups = 10;

void load(SqlClient& client) {
  client.Run("CREATE CLASS Item (k INTEGER NOT NULL, v INTEGER NOT NULL)", "COMMIT");
  client.BeginVersion();
  const RvOid item = client.Class("Item");
  RvOid attributes[2] = {};
  const char* names[2] = {"k", "v"};
  for (int a = 0; a < 2; ++a) {
    client.Check(RvCtx_GetClassAttribute(client, &attributes[a], item, names[a]));
  }
  client.EndVersion();

  Oids made(kItemsPerCommit);
  for (int32_t done = 0; done < kItems; done += kItemsPerCommit) {
    client.Begin();
    client.Check(RvCtx_CreateNumObjects(client, kItemsPerCommit, made.data(), item));
    for (int32_t n = 0; n < kItemsPerCommit; ++n) {
      const int32_t values[2] = {done + n, (done + n) % kGroups};
      for (int a = 0; a < 2; ++a) {
        client.Check(RvCtx_SetValue(client, made[n], attributes[a], RV_INTEGER, &values[a], 0));
      }
    }
    client.Commit();
    client.Begin();
    client.Check(RvCtxFreeNumObjects(client, kItemsPerCommit, made.data()));
    client.Commit();
  }
}

int64_t sum_of_keys(int32_t group) {
  int64_t sum = 0;
  for (int32_t k = group; k < kItems; k += kGroups) sum += k;
  return sum;
}

std::vector<std::pair<std::string, Integers>> expected_answers() {
  Integers sums;
  for (int32_t group = 0; group < kGroups; ++group) sums.push_back(sum_of_keys(group));
  return {
      {"SELECT COUNT(*) FROM Item", {kItems}},
      {"SELECT COUNT(*) FROM Item WHERE v = 3", {kItems / kGroups}},
      {"SELECT SUM(k) FROM Item WHERE v = 3", {sum_of_keys(3)}},
      {"SELECT SUM(k) FROM Item GROUP BY v ORDER BY v", sums},
      {"SELECT MAX(k) FROM Item WHERE k < 12345", {12344}},
  };
}

class ClassScan : public testing::TestWithParam<const char*> {};

TEST_P(ClassScan, GivesTheSameAnswersWhateverTheCacheReadsAhead) {
  TestServer server(
      {.config = {{"PAGESIZ", "2"}, {"CACHESIZ", "1250"}, {"PREFETCHERS", GetParam()}}});
  SqlClient client(server.name());
  load(client);
  const auto answers = expected_answers();
  for (int turn = 0; turn < 2; ++turn) {
    for (const auto& [query, rows] : answers) EXPECT_EQ(client.QueryIntegers(query), rows) << query;
    client.Run("COMMIT");
  }

  // An index is filled by a scan of its class too.
  client.Run("CREATE UNIQUE INDEX Item_k ON Item (k)", "COMMIT");
  EXPECT_EQ(client.QueryIntegers("SELECT v FROM Item WHERE k = 12347"), Integers{7});
  client.Run("COMMIT");

  server.restart();
  SqlClient after(server.name());
  for (const auto& [query, rows] : answers) EXPECT_EQ(after.QueryIntegers(query), rows) << query;
  after.Run("COMMIT");
  server.check();
}

INSTANTIATE_TEST_SUITE_P(Prefetchers, ClassScan, testing::Values("1", "0"));

// Scans of a version read each batch of objects where one look-up found them. Meanwhile a writer
// gives every object a new key in each of its commits, and the collector moves and frees the
// versions that nobody reads: each version access must still see one commit whole, in every query.
TEST(VersionScan, SeesOneCommitWholeWhileAWriterAndTheCollectorMoveVersions) {
  constexpr int kRounds = 4;
  constexpr int kReaders = 2;
  TestServer server({.config = {{"PAGESIZ", "2"},
                                {"CACHESIZ", "1250"},
                                {"OBJTABCLRFREQ", "3"},
                                {"AUTOCOLLECTFREQ", "5"}}});
  {
    SqlClient client(server.name());
    load(client);
  }
  // The keys are 0 to kItems - 1 at first, and each commit adds 1 to every one.
  constexpr int64_t first_sum = int64_t{kItems} * (kItems - 1) / 2;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    try {
      SqlClient client(server.name());
      for (int round = 1; round <= kRounds; ++round) {
        client.Run("UPDATE Item SET k = k + 1", "COMMIT");
        server.installation().run({"rv_server", "-d", server.name(), "collect", "-l", "2"});
      }
    } catch (const std::exception& failure) {
      ADD_FAILURE() << failure.what();
    }
    done = true;
  });
  std::atomic<int> versions_read = 0;
  const auto read_versions = [&] {
    try {
      SqlClient client(server.name());
      // At least one version access after the last commit.
      for (bool last = false; !last;) {
        last = done;
        client.BeginVersion();
        const Integers sum = client.QueryIntegers("SELECT SUM(k) FROM Item");
        ASSERT_EQ(sum.size(), 1u);
        const int64_t round = (sum[0] - first_sum) / kItems;
        EXPECT_EQ(sum[0], first_sum + round * kItems);
        EXPECT_EQ(client.QueryIntegers("SELECT COUNT(*) FROM Item WHERE v = 3"),
                  Integers{kItems / kGroups});
        EXPECT_EQ(client.QueryIntegers("SELECT SUM(k) FROM Item WHERE v = 3"),
                  Integers{sum_of_keys(3) + round * (kItems / kGroups)});
        // The first column of a row of set functions that fold as the scan goes.
        EXPECT_EQ(client.QueryIntegers("SELECT UNFILTERED SUM(k), COUNT(*) FROM Item WHERE v = 3"),
                  Integers{sum_of_keys(3) + round * (kItems / kGroups)});
        Integers sums;
        for (int32_t group = 0; group < kGroups; ++group) {
          sums.push_back(sum_of_keys(group) + round * (kItems / kGroups));
        }
        EXPECT_EQ(client.QueryIntegers("SELECT SUM(k) FROM Item GROUP BY v ORDER BY v"), sums);
        client.EndVersion();
        ++versions_read;
      }
    } catch (const std::exception& failure) {
      ADD_FAILURE() << failure.what();
    }
  };
  std::vector<std::thread> readers;
  for (int n = 0; n < kReaders; ++n) readers.emplace_back(read_versions);
  writer.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_GE(versions_read, kReaders);
  server.check();
}

}  // namespace
}  // namespace rv::test
