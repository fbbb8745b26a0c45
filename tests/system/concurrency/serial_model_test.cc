// Sessions run random transactions at once: look-ups and changes by key through an index of
// integers, through one of strings and through an entry-point dictionary, scans and deletions of
// short and long ranges of keys, and scans and changes of a group of rows, which read the whole
// class. Each records what it read. The committed transactions, replayed one by one in the order of
// their commit times on a simple model, must read exactly that, and leave what the database holds:
// locks that let a transaction read what it should not, or lose an update, show up as a wrong
// answer.
//
// RAVONEL_TEST_SEED chooses the operations, RAVONEL_TEST_ROUNDS the length of each session.

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

constexpr int kSessions = 4;
constexpr int kKeys = 24;  // keys in use lie below 2 * kKeys
constexpr int kGroups = 4;
// Each session's own counter, written by every one of its transactions so that each has a commit
// time of its own. No group holds them.
constexpr int kCounterKey = 1000000;
constexpr int kNoGroup = -1;

enum class Kind {
  kLookUp,
  kUpdateKey,
  kInsert,
  kDelete,
  kScanGroup,
  kUpdateGroup,
  kScanRange,
  kDeleteRange,
  kCounter,
};

struct Operation {
  Kind kind;
  int argument;               // a key, or a group, or the first key of a range
  std::vector<int64_t> seen;  // what a read gave: the values, in ascending order
  int last = 0;               // of a range
};

// What a range scan gives of each row: its key and its value.
constexpr int64_t kKeyWeight = 1000000;

struct Transaction {
  std::vector<Operation> operations;
  uint32_t commit_time = 0;
};

struct Row {
  int64_t v;
  int64_t g;
};
using Model = std::map<int64_t, Row>;  // by key

int setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : otherwise;
}

std::vector<int64_t> sorted(std::vector<int64_t> values) {
  std::ranges::sort(values);
  return values;
}

bool is_lock_failure(const std::string& message) {
  return message.find("DEADLOCK") != std::string::npos ||
         message.find("WAITTIME") != std::string::npos;
}

class SerialModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SqlClient designer(server_.name(), DATA_DEFINITION);
    designer.Run(
        "CREATE CLASS Item (k INTEGER NOT NULL, name VARCHAR(40) NOT NULL, v INTEGER, "
        "g INTEGER)",
        "COMMIT", "CREATE UNIQUE INDEX item_k ON Item (k)",
        "CREATE UNIQUE INDEX item_name ON Item (name)",
        "CREATE UNIQUE ENTRY_POINT DICTIONARY item_ep ON Item (name)", "COMMIT");
    SqlClient client(server_.name());
    for (int k = 0; k < kKeys; ++k) Insert(client, k, k % kGroups);
    for (int s = 0; s < kSessions; ++s) Insert(client, kCounterKey + s, kNoGroup);
    client.Run("COMMIT");
    for (const auto& [k, row] : initial_) model_[k] = row;
  }

  void Insert(SqlClient& client, int k, int g) {
    client.Run(Insertion(k, g));
    initial_[k] = {0, g};
  }

  static std::string Insertion(int k, int g) {
    return "INSERT INTO Item (k, name, v, g) VALUES (" + Text(k) + ", '" + Name(k) + "', 0, " +
           Text(g) + ")";
  }

  // Each key's name, which an index of strings holds. Names of some keys begin others' ("key 1",
  // "key 10"), and some differ only in their last byte or their length.
  static std::string Name(int k) { return "key " + Text(k) + std::string(k % 3, '.'); }

  // How a condition names one key: by the key, by the name through its index, or by the name
  // through the entry-point dictionary.
  enum class Way { kKey, kName, kEntryPoint };

  // A condition that holds for the key alone.
  static std::string Of(int k, Way way) {
    switch (way) {
      case Way::kName:
        return " WHERE name = '" + Name(k) + "'";
      case Way::kEntryPoint:
        return " WHERE ENTRY_POINT(item_ep) = '" + Name(k) + "'";
      default:
        return " WHERE k = " + Text(k);
    }
  }

  // Runs one random transaction; nothing when it was a victim of a lock conflict.
  std::optional<Transaction> Attempt(SqlClient& client, std::mt19937& random, int session) {
    Transaction transaction;
    const auto key = [&] { return static_cast<int>(random() % (2 * kKeys)); };
    const auto group = [&] { return static_cast<int>(random() % kGroups); };
    // Short ranges of up to three keys, and now and then one of most keys.
    const auto range_end = [&](int first) {
      return first + (random() % 8 == 0 ? 2 * kKeys : static_cast<int>(random() % 3));
    };
    try {
      client.Run("SET TRANSACTION READ WRITE");
      for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
        Operation& op = transaction.operations.emplace_back();
        const auto way = static_cast<Way>(random() % 3);
        switch (random() % 8) {
          case 0:
            op = {Kind::kLookUp, key()};
            op.seen = client.QueryIntegers("SELECT v FROM Item" + Of(op.argument, way));
            break;
          case 1:
            op = {Kind::kUpdateKey, key()};
            client.Run("UPDATE Item SET v = v + 1" + Of(op.argument, way));
            break;
          case 2: {
            // Looks first, so that a refusal of the key would be a wrong answer.
            op = {Kind::kInsert, key()};
            op.seen = client.QueryIntegers("SELECT v FROM Item" + Of(op.argument, way));
            if (op.seen.empty()) client.Run(Insertion(op.argument, op.argument % kGroups));
            break;
          }
          case 3:
            op = {Kind::kDelete, key()};
            client.Run("DELETE FROM Item" + Of(op.argument, way));
            break;
          case 6:
            op = {Kind::kScanRange, key()};
            op.last = range_end(op.argument);
            op.seen = sorted(client.QueryIntegers("SELECT k * " + Text(kKeyWeight) +
                                                  " + v FROM Item WHERE k BETWEEN " +
                                                  Text(op.argument) + " AND " + Text(op.last)));
            break;
          case 7:
            op = {Kind::kDeleteRange, key()};
            op.last = range_end(op.argument);
            client.Run("DELETE FROM Item WHERE k > " + Text(op.argument - 1) + " AND k < " +
                       Text(op.last + 1));
            break;
          case 4:
            op = {Kind::kScanGroup, group()};
            op.seen =
                sorted(client.QueryIntegers("SELECT v FROM Item WHERE g = " + Text(op.argument)));
            break;
          case 5:
            op = {Kind::kUpdateGroup, group()};
            client.Run("UPDATE Item SET v = v + 10 WHERE g = " + Text(op.argument));
            break;
        }
      }
      transaction.operations.push_back({Kind::kCounter, kCounterKey + session});
      client.Run("UPDATE Item SET v = v + 1 WHERE k = " + Text(kCounterKey + session));
      const std::string name = client.Commit("t");
      transaction.commit_time = static_cast<uint32_t>(std::stoul(name.substr(1), nullptr, 16));
      return transaction;
    } catch (const std::runtime_error& error) {
      client.TryRun("ROLLBACK");
      if (!is_lock_failure(error.what())) throw;
      return std::nullopt;
    }
  }

  static std::string Text(int n) { return std::to_string(n); }

  // Applies a transaction to the model, and checks what it read.
  void Replay(const Transaction& transaction) {
    for (const Operation& op : transaction.operations) {
      const auto values_of_key = [&] {
        const auto row = model_.find(op.argument);
        return row == model_.end() ? std::vector<int64_t>{} : std::vector{row->second.v};
      };
      switch (op.kind) {
        case Kind::kLookUp:
          EXPECT_EQ(op.seen, values_of_key()) << "look-up of " << op.argument;
          break;
        case Kind::kInsert:
          EXPECT_EQ(op.seen, values_of_key()) << "look-up before inserting " << op.argument;
          model_.try_emplace(op.argument, Row{0, op.argument % kGroups});
          break;
        case Kind::kUpdateKey:
        case Kind::kCounter:
          if (auto row = model_.find(op.argument); row != model_.end()) ++row->second.v;
          break;
        case Kind::kDelete:
          model_.erase(op.argument);
          break;
        case Kind::kScanGroup: {
          std::vector<int64_t> values;
          for (const auto& [k, row] : model_) {
            if (row.g == op.argument) values.push_back(row.v);
          }
          EXPECT_EQ(op.seen, sorted(values)) << "scan of group " << op.argument;
          break;
        }
        case Kind::kUpdateGroup:
          for (auto& [k, row] : model_) {
            if (row.g == op.argument) row.v += 10;
          }
          break;
        case Kind::kScanRange: {
          std::vector<int64_t> values;
          for (auto row = model_.lower_bound(op.argument);
               row != model_.end() && row->first <= op.last; ++row) {
            values.push_back(row->first * kKeyWeight + row->second.v);
          }
          EXPECT_EQ(op.seen, values) << "scan of " << op.argument << " to " << op.last;
          break;
        }
        case Kind::kDeleteRange:
          model_.erase(model_.lower_bound(op.argument), model_.upper_bound(op.last));
          break;
      }
    }
  }

  TestServer server_;
  std::map<int64_t, Row> initial_;
  Model model_;
};

TEST_F(SerialModelTest, CommittedTransactionsReadWhatASerialRunWouldRead) {
  const char* seed_text = std::getenv("RAVONEL_TEST_SEED");
  const uint32_t seed =
      seed_text ? static_cast<uint32_t>(std::stoul(seed_text)) : std::random_device()();
  const int rounds = setting("RAVONEL_TEST_ROUNDS", 80);
  std::printf("RAVONEL_TEST_SEED=%u\n", seed);
  SCOPED_TRACE("RAVONEL_TEST_SEED=" + std::to_string(seed));

  std::vector<std::vector<Transaction>> committed(kSessions);
  std::vector<int> aborted(kSessions);
  std::vector<std::string> failures(kSessions);
  std::latch ready(kSessions);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      std::mt19937 random(seed + s);
      try {
        SqlClient client(server_.name());
        ready.arrive_and_wait();
        for (int t = 0; t < rounds; ++t) {
          if (auto transaction = Attempt(client, random, s)) {
            committed[s].push_back(std::move(*transaction));
          } else {
            ++aborted[s];
          }
        }
      } catch (const std::exception& error) {
        failures[s] = error.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& failure : failures) ASSERT_EQ(failure, "");

  std::vector<const Transaction*> history;
  for (const auto& session : committed) {
    for (const Transaction& transaction : session) history.push_back(&transaction);
  }
  std::ranges::sort(history, {}, &Transaction::commit_time);
  for (size_t i = 1; i < history.size(); ++i) {
    ASSERT_LT(history[i - 1]->commit_time, history[i]->commit_time);
  }
  for (const Transaction* transaction : history) {
    SCOPED_TRACE("the transaction committed at " + std::to_string(transaction->commit_time));
    Replay(*transaction);
  }

  SqlClient reader(server_.name());
  Integers keys;
  Integers values;
  for (const auto& [k, row] : model_) {
    keys.push_back(k);
    values.push_back(row.v);
  }
  EXPECT_EQ(reader.QueryIntegers("SELECT k FROM Item ORDER BY k"), keys);
  EXPECT_EQ(reader.QueryIntegers("SELECT v FROM Item ORDER BY k"), values);
  int total_aborted = 0;
  for (const int n : aborted) total_aborted += n;
  std::printf("%zu committed, %d aborted by lock conflicts\n", history.size(), total_aborted);
}

}  // namespace
}  // namespace rv::test
