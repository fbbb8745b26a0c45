// Blocks on plans that no compiler has made: a handler catches what a statement signals, and a
// damaged block is refused or runs, but does no harm.

#include <gmock/gmock.h>

#include <random>

#include "support/client.h"
#include "support/server.h"
#include "support/statuses.h"
#include "system/sqlplan/hand_plan.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;

constexpr uint32_t kCondition = 5;

class PsmPlans : public testing::Test {
 protected:
  PsmPlans() {
    Client client(server.name(), DATA_DEFINITION);
    client.Begin();
    thing = client.DefineClass("Thing");
    client.Commit();
    client.Begin();
    for (int i = 0; i < 3; ++i) things.push_back(client.Create("Thing"));
    client.Commit();
  }

  // BEGIN DECLARE CONTINUE HANDLER FOR c BEGIN END; SIGNAL c; SELECT * FROM Thing; END
  HandPlan signalling_block() const {
    HandPlan plan;
    const uint32_t body = plan.list({});
    const uint32_t signal = plan.list({Node(kSignal, SignalNode{.condition = kCondition})});
    const uint32_t select = plan.list({Node(kClass, ClassNode{.variable = 0, .class_id = thing}),
                                       Node(kPushResObj, SharedNode{.a = 0})});
    BlockNode block{.statement_count = 2, .handler_count = 1, .lines_at = 8, .statements_at = 16};
    block.handler_kinds[0] = RvSQLHandlerKind::kContinue;
    block.handler_conditions[0] = kCondition;
    // Each array is padded to 8 bytes; the lines are two u16 in one word.
    plan.main({Node(kStatements, block, {body, 0, 1 | 2 << 16, 0, signal, select})});
    return plan;
  }

  TestServer server;
  ConnectionPtr link = server.connect();
  oid_t thing = 0;
  std::vector<oid_t> things;
};

TEST_F(PsmPlans, AHandlerCatchesTheSignalAndTheBlockGoesOn) {
  const Answer answer = send_plan(link.get(), signalling_block().bytes());
  ASSERT_OK(answer.status);
  EXPECT_EQ(answer.ids(), things);
}

TEST_F(PsmPlans, DamagedBlocksDoNoHarm) {
  const ByteVector sound = signalling_block().bytes();
  std::mt19937 random(1);
  for (size_t at = 0; at < sound.size(); ++at) {
    // The server would wait for the rest of a plan that says it is longer.
    if (at / 4 == offsetof(PlanHeader, total_length) / 4) continue;
    for (int bit = 0; bit < 2; ++bit) {
      ByteVector flipped = sound;
      flipped[at] ^= 1 << random() % 8;
      ASSERT_NE(send_plan(link.get(), flipped).status, sts::rvs::DISCONNECT) << at;
    }
  }
  EXPECT_EQ(send_plan(link.get(), sound).ids(), things);
}

}  // namespace
}  // namespace rv::test
