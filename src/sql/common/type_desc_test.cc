/*
 * Checks which pairs of SQL types can be compared, assigned or calculated with, and how many
 * digits a NUMERIC result gets. One test runs a table of type pairs through the three pair rules;
 * the other sets a fixed left operand against several right ones.
 */
#include "sql/common/type_desc.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

using enum TypeCode;

TEST(SqlTypeRules, PairsOfTypes) {
  struct Case {
    TypeCode a, b;
    bool compatible, comparable;
    TypeCode arithmetic;
  };
  // The order within a pair matters: ANY with BYTES is compatible, BYTES with ANY is not.
  const Case cases[] = {
      {kString, kChar, true, false, kNull},
      {kInteger, kNumeric, true, false, kNumeric},
      {kDouble, kFloat, true, true, kDouble},
      {kShort, kByte, true, true, kInteger},
      {kDate, kTimestamp, true, true, kInterval},
      {kDate, kInterval, false, false, kDate},
      {kInterval, kLong, false, false, kInterval},
      {kString, kInteger, false, false, kNull},
      {kAny, kBytes, true, false, kNull},
      {kBytes, kAny, false, false, kNull},
      {kImage, kBytes, true, true, kNull},
      {kBoolean, kNull, true, false, kNull},
      {kSelection, kSuccessors, true, false, kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(RvSQLTypesCompatible(c.a, c.b), c.compatible);
    EXPECT_EQ(RvSQLTypesComparable(c.a, c.b), c.comparable);
    EXPECT_EQ(RvSQLArithmeticResultType(c.a, c.b), c.arithmetic);
  }
}

TEST(SqlTypeRules, DigitsOfANumericResult) {
  using enum RvSQLNumericOperation;
  const RvSQLTypeDesc price = {.type = kNumeric, .precision = 10, .scale = 2};
  const RvSQLTypeDesc rate = {.type = kNumeric, .precision = 8, .scale = 4};
  const auto digits = [&](const RvSQLTypeDesc& other, RvSQLNumericOperation operation) {
    const RvSQLTypeDesc result = RvSQLNumericResultPrecision(price, other, operation);
    // Widened to int to match the expected pairs; as uint8_t the digits would print as characters.
    return std::pair<int, int>(result.precision, result.scale);
  };
  // Whole digits max(10 - 2, 8 - 4) = 8, decimals max(2, 4) = 4, and one digit for the carry: 13.
  EXPECT_EQ(digits(rate, kAdd), std::pair(13, 4));
  EXPECT_EQ(digits(rate, kMultiply), std::pair(19, 6));
  EXPECT_EQ(digits(rate, kDivide), std::pair(38, 16));  // no more decimals than a value holds
  // The INTEGER counts like 19 digits without decimals: 19 + 2 + 1 = 22.
  EXPECT_EQ(digits({.type = kInteger}, kSubtract), std::pair(22, 2));
  EXPECT_EQ(digits({.type = kFloat}, kAdd), std::pair(0, 0));
}

}  // namespace
}  // namespace rv
