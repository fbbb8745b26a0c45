// Loading and deleting many indexed objects over and over, while the collector works beside the
// commits: the server has to survive every turn and leave nothing of the deleted objects behind.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

constexpr int kTurns = 4;
constexpr int32_t kItems = 20000;
constexpr int32_t kItemsPerCommit = 5000;

// A small cache and frequent collection make the collector and eviction run during the commits.
ServerOptions busy_server() {
  return {.config = {{"CACHESIZ", "1250"}, {"OBJTABCLRFREQ", "3"}, {"AUTOCOLLECTFREQ", "5"}}};
}

struct ItemClass {
  RvOid item = 0;
  RvOid attributes[2] = {};  // k, v
};

void create_item_class(SqlClient& client, const std::string& name) {
  client.Run("CREATE CLASS " + name + " (k INTEGER NOT NULL, v INTEGER NOT NULL)",
             "CREATE UNIQUE INDEX " + name + "_k ON " + name + " (k)", "COMMIT");
}

ItemClass item_class(SqlClient& client, const std::string& name = "Item") {
  ItemClass found;
  const char* names[2] = {"k", "v"};
  client.BeginVersion();
  found.item = client.Class(name.c_str());
  for (int a = 0; a < 2; ++a) {
    client.Check(RvCtx_GetClassAttribute(client, &found.attributes[a], found.item, names[a]));
  }
  client.EndVersion();
  return found;
}

void load(SqlClient& client, const ItemClass& schema, int32_t items = kItems) {
  const auto& [item, attributes] = schema;
  Oids made(kItemsPerCommit);
  for (int32_t done = 0; done < items; done += kItemsPerCommit) {
    client.Begin();
    client.Check(RvCtx_CreateNumObjects(client, kItemsPerCommit, made.data(), item));
    for (int32_t n = 0; n < kItemsPerCommit; ++n) {
      const int32_t values[2] = {done + n, n % 10};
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

TEST(Churn, DeletingAllInstancesAgainAndAgainLeavesNoneAndKeepsTheServerUp) {
  TestServer server(busy_server());
  SqlClient client(server.name());
  create_item_class(client, "Item");
  const ItemClass schema = item_class(client);
  for (int turn = 0; turn < kTurns; ++turn) {
    SCOPED_TRACE(turn);
    // The same keys each turn: the unique index must have let go of the deleted ones.
    load(client, schema);
    EXPECT_EQ(client.QueryIntegers("SELECT COUNT(*) FROM Item WHERE v = 0"), Integers{kItems / 10});
    client.Run("DELETE FROM Item", "COMMIT");
    EXPECT_EQ(client.QueryIntegers("SELECT COUNT(*) FROM Item"), Integers{0});
    client.Run("COMMIT");
  }
  client.Run("DROP CLASS Item", "COMMIT");
  server.check();
}

// Each client churns a class of its own while an operator keeps asking for collections of every
// level, so that runs overlap the loads, the large deletions and their commits.
TEST(Churn, SeveralClientsAtOnceBesideRequestedCollections) {
  constexpr int kClients = 3;
  constexpr int32_t kClientItems = 10000;
  TestServer server(busy_server());
  {
    SqlClient client(server.name());
    for (int n = 0; n < kClients; ++n) create_item_class(client, "Item" + std::to_string(n));
  }
  std::atomic<bool> done = false;
  std::thread operator_thread([&] {
    for (int level = 0; !done; level = (level + 1) % 3) {
      server.installation().run(
          {"rv_server", "-d", server.name(), "collect", "-l", std::to_string(level)});
    }
  });
  std::vector<std::thread> clients;
  for (int n = 0; n < kClients; ++n) {
    clients.emplace_back([&, name = "Item" + std::to_string(n)] {
      SqlClient client(server.name());
      const ItemClass schema = item_class(client, name);
      for (int turn = 0; turn < kTurns; ++turn) {
        load(client, schema, kClientItems);
        client.Run("DELETE FROM " + name, "COMMIT");
        EXPECT_EQ(client.QueryIntegers("SELECT COUNT(*) FROM " + name), Integers{0});
        client.Run("COMMIT");
      }
    });
  }
  for (std::thread& client : clients) client.join();
  done = true;
  operator_thread.join();
  server.check();
}

}  // namespace
}  // namespace rv::test
