#include <gmock/gmock.h>

#include <cmath>

#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/builtin.h"
#include "sql/plan/instructions/calculation.h"
#include "sql/plan/instructions/make_selection.h"
#include "sql/plan/test_statement.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using V = RvSQLVariable;

V numeric(const char* text) {
  rvs_numeric value;
  sql_check(rvs_numeric_build(text, 10, 2, value));
  return V::Numeric(value);
}

V longs(std::initializer_list<int64_t> numbers) {
  SqlValue list;
  list.set_bytes(TypeCode::kLongList, element_bytes(numbers));
  return V(list);
}

class EvaluationTest : public PlanTest {
 protected:
  // The result as text with its type, or the name of the status.
  std::string Run(const RvSQLList& list) {
    context_.ClearStatus();
    if (failed(RvSQLListExecuteOnClient(list, context_))) return error();
    const V& result = values_[list.back()->ResultVariable()];
    SqlValue text;
    sql_cast(result.value(), {TypeCode::kString}, text);
    return std::string(text.text()) + ":" +
           std::to_string(static_cast<int>(result.declared_type()));
  }

  std::string Calculate(V a, SqlOperator op, std::optional<V> b,
                        TypeCode expected = TypeCode::kInteger) {
    RvSQLList list;
    const uint32_t left = values_.Append(a);
    const uint32_t right = b ? values_.Append(*b) : 0;
    RvSQLListEmplace<RvSQL_ICalcul>(list, values_.Append(), left, op, right).result_type.type =
        expected;
    return Run(list);
  }

  std::string Call(RvSQLOpcode function, std::vector<V> arguments, TypeCode target = {}) {
    std::vector<uint32_t> parameters;
    for (const V& argument : arguments) parameters.push_back(values_.Append(argument));
    RvSQLList list;
    RvSQLListEmplace<RvSQL_IBuiltin>(list, function, SqlEncoding::kAscii, values_.Append(),
                                     parameters)
        .target_type = target;
    return Run(list);
  }
};

TEST_F(EvaluationTest, ResultsTakeTheExpectedTypeOnlyWhenTheyFit) {
  using enum SqlOperator;
  EXPECT_EQ(Calculate(V::Long(-1), kAdd, V::Long(-1)), "-2:46");
  EXPECT_EQ(Calculate(V::Long(INT32_MAX), kAdd, V::Long(1)), "2147483648:50");
  EXPECT_EQ(Calculate(V::Long(1), kSubtract, V::Long(2), TypeCode::kByte), "-1:50");
  EXPECT_EQ(Calculate(V::Long(5, TypeCode::kShort), kAdd, std::nullopt), "5:42");
  EXPECT_EQ(Calculate(V::Long(5), kNegate, std::nullopt), "-5:46");
  EXPECT_EQ(Calculate(V::Long(1), SqlOperator::kDivide, V::Long(0)), ":4");
  EXPECT_THAT(Calculate(V::Long(INT64_MAX), kAdd, V::Long(1)), HasSubstr("NUMERICOVERFLOW"));
}

TEST_F(EvaluationTest, FunctionsFailWithTheClientsStatuses) {
  EXPECT_EQ(Call(kSubscript, {longs({4, 5}), V::Long(2)}), "5:50");
  EXPECT_THAT(Call(kSubscript, {longs({4, 5}), V::Long(3)}), HasSubstr("ARG_OUTOFBOUND"));
  EXPECT_EQ(Call(kCast, {V::Long(200)}, TypeCode::kByte), "200:38");
  EXPECT_EQ(Call(kCast, {V()}, TypeCode::kByte), ":4");
  EXPECT_THAT(Call(kCast, {V::Long(300)}, TypeCode::kByte), HasSubstr("NUMERICOVERFLOW"));
  EXPECT_THAT(Call(kCast, {V::String("yes")}, TypeCode::kBoolean),
              HasSubstr("yes cannot be converted into boolean"));
  EXPECT_THAT(Call(kCast, {V::String("soon")}, TypeCode::kTimestamp),
              HasSubstr("INVALID_TIMESTAMP"));
}

TEST_F(EvaluationTest, AggregateRunsUntilItIsReset) {
  const uint32_t row = values_.Append();
  RvSQLList list;
  RvSQLListEmplace<RvSQL_IBuiltin>(list, kSum, SqlEncoding::kNone, values_.Append(),
                                   std::vector{row});
  const auto add = [&](const V& value) {
    values_[row].Assign(value);
    return Run(list);
  };
  add(V::Long(int64_t{1} << 60));
  add(V());
  EXPECT_EQ(add(V::Long(1)), "1152921504606846977:50");
  RvSQLListResetRun(list, context_);
  EXPECT_EQ(add(V::Long(2)), "2:50");
}

TEST_F(EvaluationTest, SelectionsKeepOrderAndRepeats) {
  using IdList = std::vector<oid_t>;
  const auto combine = [&](RvSQLOpcode operation, IdList a, IdList b) {
    const uint32_t result = values_.Append();
    RvSQLList list;
    RvSQLListEmplace<RvSQL_IMakeSelection>(list, operation, result, values_.Append(V::Selection(a)),
                                           values_.Append(V::Selection(b)));
    RvSQLListExecuteOnClient(list, context_);
    return IdList(values_[result].value().ids().begin(), values_[result].value().ids().end());
  };
  EXPECT_THAT(combine(kSelAppend, {3, 1}, {3}), ElementsAre(3, 1, 3));
  EXPECT_THAT(combine(kSelUnion, {3, 1, 2, 1}, {2, 4, 1}), ElementsAre(1, 1, 2, 3, 4));
  EXPECT_THAT(combine(kSelExcept, {5, 7, 1, 5}, {5}), ElementsAre(7, 1));
  EXPECT_THAT(combine(kSelIntersect, {1, 2, 2}, {2}), ElementsAre(2));
}

TEST_F(EvaluationTest, NumbersConvertByValueOrOverflow) {
  for (auto [value, type] :
       std::vector<std::pair<V, TypeCode>>{{V::Long(300), TypeCode::kByte},
                                           {V::Double(70000.5), TypeCode::kShort},
                                           {V::Double(NAN), TypeCode::kInteger},
                                           {V::Double(1e300), TypeCode::kFloat},
                                           {longs({1, 40000}), TypeCode::kShortList}}) {
    RvSQLApiValue form;
    EXPECT_EQ(value.GetApiValue(app_, type, form), sts::NUMERICOVERFLOW);
  }
  RvSQLApiValue form;
  V half = numeric("0.5");
  ASSERT_EQ(half.GetApiValue(app_, TypeCode::kDouble, form), sts::SUCCESS);
  EXPECT_EQ(*static_cast<const double*>(form.data), 0.5);
  ASSERT_EQ(half.GetApiValue(app_, TypeCode::kDoubleList, form), sts::SUCCESS);
  EXPECT_EQ(form.type, TypeCode::kNull);
}

TEST_F(EvaluationTest, OnlyIdenticalConstantsAreShared) {
  const uint32_t one = values_.AppendConstant(V::Long(1));
  EXPECT_EQ(values_.AppendConstant(V::Long(1)), one);
  for (const V& other : {V::Long(1, TypeCode::kBoolean), V::Double(1), numeric("1"), V::String("1"),
                         V::String("1", SqlEncoding::kAscii, TypeCode::kChar)}) {
    const uint32_t before = values_.size();
    EXPECT_EQ(values_.AppendConstant(other), before + 1);
  }
}

}  // namespace
}  // namespace rv::test
