#include "sql/plan/plan_writer.h"

#include <gmock/gmock.h>

#include "sql/common/nodes/expression.h"
#include "sql/common/nodes/grouping.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/builtin.h"
#include "sql/plan/instructions/calculation.h"
#include "sql/plan/instructions/group.h"
#include "sql/plan/instructions/options.h"
#include "sql/plan/test_statement.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PlanWriterTest : public PlanTest {
 protected:
  void Write() {
    plan_ = RvSQLWritePlan(context_, source_);
    ASSERT_EQ(context_.status(), sts::SUCCESS) << error();
    header_ = load<PlanHeader>(plan_);
  }

  Bytes area() const { return Bytes(plan_).subspan(sizeof(PlanHeader)); }

  // The offsets of a list's nodes, without the one that closes it.
  std::vector<uint32_t> Nodes(uint32_t at) const {
    std::vector<uint32_t> nodes;
    for (; load<NodeHead>(area(), at).opcode != kEndList; at = load<NodeHead>(area(), at).next) {
      nodes.push_back(at);
    }
    return nodes;
  }

  RvSQLPlanSource source_;
  ByteVector plan_;
  PlanHeader header_;
};

TEST_F(PlanWriterTest, LaysOutSectionsAndValues) {
  const std::string long_text(100, 'x');
  values_.Append(RvSQLVariable::String("odd"));
  values_.Append(RvSQLVariable::String(long_text));
  values_[values_.Append(RvSQLVariable::Long(7))].is_parameter = true;
  context_.result_variable = values_.Append(RvSQLVariable::OfType(TypeCode::kShort));
  RvSQLListEmplace<RvSQL_ISetOptions>(source_.main, kSetLimit, 5, 8);
  RvSQLListEmplace<RvSQLInstruction>(source_.post, kTrue);
  source_.object_registers = 2;
  source_.instruction_flags = 7;
  source_.column_values = {1, 2};
  source_.column_flags = {3, 4};
  Write();

  EXPECT_EQ(header_.post_list, 48u);
  EXPECT_EQ(header_.projection_list, 0u);
  EXPECT_EQ(header_.instructions_end, 80u);
  EXPECT_EQ(header_.values_end, 80u + 5 * 72);
  EXPECT_EQ(header_.registers_end - header_.values_end, 16u);
  EXPECT_EQ(header_.variable_flags_end - header_.registers_end, 8u);
  EXPECT_EQ(header_.register_flags_end - header_.variable_flags_end, 8u);
  EXPECT_EQ(header_.instruction_flags_end - header_.register_flags_end, 16u);
  EXPECT_EQ(header_.total_length, plan_.size());
  EXPECT_EQ(TypeCode{header_.result_type}, TypeCode::kLong);
  EXPECT_THAT((load<std::array<uint32_t, 4>>(area(), header_.instruction_flags_end)),
              ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(load<OptionNode>(area()).offset, 8);

  const auto records = load<std::array<ValueRecord, 5>>(area(), header_.instructions_end);
  EXPECT_EQ(records[0].type, TypeCode::kUnknown);
  EXPECT_EQ(records[3].type, TypeCode::kUnknown);
  EXPECT_EQ(records[2].data_offset, records[1].data_offset + 8);
  SqlValue read;
  sql_read_value(records[2], area(), read);
  EXPECT_EQ(read.text(), long_text);
}

TEST_F(PlanWriterTest, TakesValuesUpToSlot495) {
  while (values_.size() < 495) values_.Append();
  Write();
  values_.Append();
  EXPECT_TRUE(RvSQLWritePlan(context_, source_).empty());
  EXPECT_EQ(context_.status(), sts::STMT_TOO_COMPLEX);
  EXPECT_THAT(error(), HasSubstr("exceed maximum values allowed in one statement"));
}

TEST_F(PlanWriterTest, NamesDependentsInAnyListAndLeavesOutThoseNotWritten) {
  RvSQLList having;
  RvSQLListEmplace<RvSQLInstruction>(having, kTrue);
  const RvSQLInstructionPtr nested = having.front();
  const auto unwritten = std::make_shared<RvSQLInstruction>(kTrue);

  auto& binding = RvSQLListEmplace<RvSQL_ILierVar>(source_.main, 1);
  RvSQLList aggregate;
  RvSQLListEmplace<RvSQL_IBuiltin>(aggregate, kCoalesce, SqlEncoding::kNone, 2,
                                   std::vector<uint32_t>{1, 1, 1, 1, 3});
  RvSQLListEmplace<RvSQL_IGroup>(source_.main, kGroup, 0, 1, 2, aggregate, kSum, TypeCode::kLong)
      .having_list = having;
  RvSQLListEmplace<RvSQLInstruction>(source_.main, kFalse);
  for (const auto& dependent : {nested, unwritten, source_.main.back(), nested}) {
    binding.AddDependent(dependent);
  }
  Write();

  const std::vector<uint32_t> nodes = Nodes(0);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1], 40u);
  const auto group = load<GroupNode>(area(), nodes[1]);
  EXPECT_EQ(load<BindNode>(area()).dependent_count, 2u);
  EXPECT_THAT((load<std::array<uint32_t, 2>>(area(), sizeof(BindNode))),
              ElementsAre(nodes[2], group.having_list));

  const uint32_t call = nodes[1] + sizeof(GroupNode);
  EXPECT_EQ(load<BuiltinNode>(area(), call).head.next, call + 48);
  EXPECT_THAT((load<std::array<uint16_t, 8>>(area(), call + sizeof(BuiltinNode))),
              ElementsAre(1, 1, 1, 1, 3, 0xFFFF, 0xFFFF, 0xFFFF));
  EXPECT_EQ(group.having_list, call + 48 + sizeof(NodeHead));
}

TEST(InstructionTest, UnreadResultsGoWithWhatOnlyTheyRead) {
  RvSQLList list;
  for (const uint32_t constant : {1, 2}) RvSQLListEmplace<RvSQL_ILierVar>(list, constant);
  auto& square = RvSQLListEmplace<RvSQL_ICalcul>(list, 3, 1, SqlOperator::kMultiply, 1);
  auto& sum = RvSQLListEmplace<RvSQL_ICalcul>(list, 4, 3, SqlOperator::kAdd, 2);
  RvSQLListEmplace<RvSQL_ICalcul>(list, 5, 2, SqlOperator::kNegate);
  RvSQLVariableUses uses;
  RvSQLRebuildVariableUses(list, uses);

  square.EliminateIfNoReader(list, uses);
  EXPECT_EQ(list.size(), 5u);
  sum.EliminateIfNoReader(list, uses);
  std::vector<uint32_t> left;
  for (const auto& instruction : list) left.push_back(instruction->ResultVariable());
  EXPECT_THAT(left, ElementsAre(2, 5));
}

TEST(InstructionTest, CallsThatDifferOnlyInTheirFieldAreNotTheSame) {
  RvSQL_IBuiltin a(kExtract, SqlEncoding::kNone, 2, {1});
  RvSQL_IBuiltin b(kExtract, SqlEncoding::kNone, 3, {1});
  EXPECT_TRUE(a.IsSame(b));
  b.field = ExtractField::kMonth;
  EXPECT_FALSE(a.IsSame(b));
}

TEST(InstructionTest, TraceEndsAtACycleOfDependents) {
  RvSQLList list;
  auto& binding = RvSQLListEmplace<RvSQL_ILierVar>(list, 1);
  binding.AddDependent(list.front());
  auto& call = RvSQLListEmplace<RvSQL_IBuiltin>(list, kUpper, SqlEncoding::kUtf16, 2,
                                                std::vector<uint32_t>{1});
  call.is_projection = true;
  call.alias = "shout";
  binding.cost = call.cost = 1;

  ::testing::internal::CaptureStdout();
  RvSQLListPrint(list, stdout, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " (1 RvSQL_ILierVar BINDVAL V1 cost=1 complexity=-1)\n"
            "   Dependents:\n"
            "   (1 RvSQL_ILierVar BINDVAL V1 cost=1 complexity=-1)\n"
            "     Dependents:\n"
            "     ...\n"
            " (1 RvSQL_IBuiltin upper(UTF16) params=[ V1 ] res=V2 aliasName=shout"
            " projResType=RV_STRING cost=1 complexity=-1)\n");
}

}  // namespace
}  // namespace rv::test
