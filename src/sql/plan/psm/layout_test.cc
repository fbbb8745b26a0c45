// Stored methods hold these nodes, so their offsets are checked as numbers.

#include <gmock/gmock.h>

#include "sql/plan/plan_writer.h"
#include "sql/plan/psm/control.h"
#include "sql/plan/psm/maintenance.h"
#include "sql/plan/psm/method.h"
#include "sql/plan/psm/shared.h"
#include "sql/plan/test_statement.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;
using ::testing::ElementsAre;

class PsmLayoutTest : public PlanTest {
 protected:
  template <class Instruction, class... Args>
  Instruction& Add(Args&&... args) {
    return RvSQLListEmplace<Instruction>(source_.main, std::forward<Args>(args)...);
  }

  // The label tells the lists apart when they are found again in the plan.
  static RvSQLList Leave(uint32_t label) {
    return {std::make_shared<RvSQLPsm_IShared>(kLeave, kNoVariable, kNoVariable, label)};
  }

  void Write() {
    plan_ = RvSQLWritePlan(context_, source_);
    ASSERT_EQ(context_.status(), sts::SUCCESS) << error();
  }

  // Offsets count from the end of the header, as those stored in the nodes do, so a stored offset
  // can be passed back in.
  template <size_t kCount, class T = uint32_t>
  std::array<T, kCount> At(size_t offset) const {
    return load<std::array<T, kCount>>(plan_, sizeof(PlanHeader) + offset);
  }

  RvSQLPlanSource source_;
  ByteVector plan_;
};

TEST_F(PsmLayoutTest, BlockWritesTheBodyOfAHandlerOnce) {
  auto& block = Add<RvSQLPsm_IStatements>();
  for (const uint16_t line : {7, 8, 9}) block.AddStatement(Leave(line), line);
  ASSERT_TRUE(block.AddHandler(RvSQLHandlerKind::kExit, std::vector<uint32_t>{5, 6}, Leave(1)));
  // Two conditions are already taken, and seven more would make nine, above the limit.
  EXPECT_FALSE(block.AddHandler(RvSQLHandlerKind::kExit, std::vector<uint32_t>(7), Leave(2)));
  Write();

  // Each list is a node of 40 bytes and an end of 16.
  EXPECT_THAT(At<2>(0), ElementsAre(132, 328));
  EXPECT_THAT(At<6>(16), ElementsAre(3, 2, 0x0202, 0, 5, 6));
  // Both conditions point to the one body at 104.
  EXPECT_THAT(At<4>(64), ElementsAre(8, 16, 104, 104));
  EXPECT_THAT((At<3, uint16_t>(80)), ElementsAre(7, 8, 9));
  // The body takes 40 + 16 = 56 bytes, so the statements start at 160, 216 and 272, and the last
  // ends at 328, the size of the block.
  EXPECT_THAT(At<3>(88), ElementsAre(160, 216, 272));
  EXPECT_THAT(At<1>(272 + 24), ElementsAre(9));
}

TEST_F(PsmLayoutTest, LoopWithoutCondition) {
  Add<RvSQLPsm_ILoop>(kLoop, RvSQLList{}, Leave(3), 3);
  Write();
  // The condition offset is 0, the body starts at 32, and 32 + 56 gives the size of 88.
  EXPECT_THAT(At<7>(0), ElementsAre(138, 88, 0, 0, 0, 32, 3));
}

TEST_F(PsmLayoutTest, CallListsVariablesAndOverrides) {
  auto& call = Add<RvSQLPsm_IMethod>();
  call.receiver_kind = MethodNode::Receiver::kVariable;
  call.receiver = 9;
  call.result = 1;
  call.result_kind = MethodNode::Result::kNumericZero;
  call.arguments = {2, 3};
  call.pairs = {{4100, 4200}, {4101, 4201}};
  Write();
  EXPECT_THAT(At<2>(0), ElementsAre(159, 196));
  // Thirteen words from 144 end at 196, the size of the node. The pairs lie interleaved, each
  // first id followed by its second.
  EXPECT_THAT(At<13>(144), ElementsAre(9, 3, 2, 0, 0, 0x0203, 1, 2, 3, 4100, 4200, 4101, 4201));
}

TEST_F(PsmLayoutTest, InsertAndItsUpdates) {
  auto& insert = Add<RvSQLPsm_IShared>(kInsert, 2);
  insert.class_id = 4100;
  insert.AddCardinalityCheck(4300, {1, 5});
  Add<RvSQLPsm_IUpdate>(2, RvSQLPsm_IUpdate::Attribute{4400, TypeCode::kNumeric, 10, 3, true, 20},
                        7);
  Add<RvSQLPsm_IUpdate>(kAddRshpEf, 2,
                        RvSQLPsm_IUpdate::Relationship{4300, 4301, {1, 5}, {0, 1}, true}, 7, 8);
  Write();
  EXPECT_THAT(At<9>(16), ElementsAre(2, kNoVariable, kNoVariable, 1, 4100, 0, 4300, 1, 5));
  // 0x70002 holds object 2 in its low half and value 7 in its high half. In 0x01030A36 the bytes
  // from the top are nullable 1, scale 3, precision 10 and the type.
  EXPECT_THAT(At<9>(56 + 16), ElementsAre(0x70002, 0xFFFF, 4400, 0, 20, 0, 0, 0, 0x01030A36));
  // The last word has preserve_order set in its low byte, and the inverse flag above it is clear.
  EXPECT_THAT(At<9>(112 + 16), ElementsAre(0x70002, 8, 4300, 4301, 1, 5, 0, 1, 1));
}

}  // namespace
}  // namespace rv::test
