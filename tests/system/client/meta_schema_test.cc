// The meta-schema that the first connect makes.

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Checks that there is exactly one meta-schema, and gives the ids of its objects.
Oids MetaSchemaOf(const TestServer& server) {
  Client client(server.name());
  client.Begin();
  EXPECT_EQ(client.Count("RvClass"), 10u);
  EXPECT_EQ(client.Count("RvAttribute"), 20u);
  EXPECT_EQ(client.Count("RvRelationship"), 31u);
  EXPECT_EQ(client.Count("RvType"), 7u);
  EXPECT_EQ(client.Count("RvEntryPointDictionary"), 1u);
  const Oids objects = client.Instances("RvObject");
  EXPECT_EQ(objects.size(), 69u);
  return objects;
}

// A process that connects and exits with 0 if it could.
pid_t ConnectInChild(const TestServer& server) {
  const pid_t child = fork();
  if (child != 0) return child;
  RvContext context = nullptr;
  RvCtxAllocateContext(&context);
  const sts_status status =
      RvCtxConnectDatabase(context, "localhost", server.name().c_str(), nullptr, nullptr);
  if (!RV_SUCCEEDED(status)) RvCtxPError(context, "connect");
  _exit(RV_SUCCEEDED(status) ? 0 : 1);
}

int WaitFor(pid_t child) {
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

TEST(MetaSchema, DescribesItselfAndKeepsItsIdsAcrossARestart) {
  TestServer server;
  const Oids objects = MetaSchemaOf(server);
  server.restart();
  EXPECT_EQ(MetaSchemaOf(server), objects);

  Client client(server.name(), DATA_DEFINITION);
  client.Begin();
  const RvOid name = client.Successors(client.Class("RvClass"), "RvAttributes").at(0);
  const RvOid name_type = client.Successors(name, "RvAttributeType").at(0);
  EXPECT_EQ(client.Integer(name_type, "RvBasicType"), RV_STRING);
  EXPECT_EQ(client.Integer(name_type, "RvMaxSize"), 256);

  for (const char* kind : {"RvClass", "RvAttribute", "RvRelationship", "RvEntryPointDictionary"}) {
    for (const RvOid object : client.Instances(kind)) {
      const std::string key = client.String(object, "RvName");
      uint32_t count = 1;
      RvOid found = 0;
      EXPECT_STATUS(client, RAVONEL_SUCCESS,
                    RvCtxGetObjectsFromEntryPoint(client, &count, &found, key.c_str(),
                                                  "RvNameDictionary", nullptr));
      EXPECT_EQ(found, object) << key;
    }
  }
  for (const RvOid relationship : client.Instances("RvRelationship")) {
    const RvOid inverse = client.Successors(relationship, "RvInverseRelationship").at(0);
    EXPECT_THAT(client.Successors(inverse, "RvInverseRelationship"), ElementsAre(relationship));
    const RvOid target = client.Successors(relationship, "RvSuccessors").at(0);
    EXPECT_THAT(client.Successors(target, "RvSuccessorOf"), Contains(relationship));
  }
}

TEST(MetaSchema, IsMadeOnceWhenSeveralProcessesConnectTogether) {
  TestServer server;
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) children.push_back(ConnectInChild(server));
  for (const pid_t child : children) EXPECT_EQ(WaitFor(child), 0);
  MetaSchemaOf(server);
}

TEST(MetaSchema, IsCompletedAfterClientsWereKilledMakingIt) {
  TestServer server;
  // Each client lives a little longer than the one before, until one gets through.
  for (std::chrono::microseconds life(200);; life += life / 8) {
    const pid_t child = ConnectInChild(server);
    std::this_thread::sleep_for(life);
    kill(child, SIGKILL);
    const int status = WaitFor(child);
    if (WIFSIGNALED(status)) continue;
    EXPECT_EQ(status, 0);
    break;
  }
  MetaSchemaOf(server);
}

}  // namespace
}  // namespace rv::test
