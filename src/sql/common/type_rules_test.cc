/*
 * Checks the kind of single type codes, known and unknown, against a table with one expected
 * answer per kind test, and then spot-checks the mappings between a list and its element.
 */
#include "sql/common/type_rules.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

using enum TypeCode;

// The kinds are tested on every value operation; a code outside the known ones, however large, is
// of no kind.
TEST(TypeRules, KindsOfCodes) {
  struct Case {
    TypeCode type;
    bool integer, string, binary, numeric, list;
  };
  // The last rows probe the limit of the 64-bit sets: 64 is the first code outside them, 64 + 47
  // would land on bit 47 if the shift count wrapped around, and 0xFFFFFFFF is the largest code.
  const Case cases[] = {
      {kByte, true, false, false, true, false},
      {kLong, true, false, false, true, false},
      {kNumeric, false, false, false, true, false},
      {kDouble, false, false, false, true, false},
      {kChar, false, true, false, false, false},
      {kText, false, true, false, false, false},
      {kVideo, false, false, true, false, false},
      {kBytes, false, false, true, false, false},
      {kBooleanList, false, false, false, false, true},
      {kNumericList, false, false, false, false, true},
      {kTable, false, false, false, false, false},
      {TypeCode{0}, false, false, false, false, false},
      {TypeCode{64}, false, false, false, false, false},
      {TypeCode{64 + 47}, false, false, false, false, false},
      {TypeCode{0xFFFFFFFF}, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Printed when a check fails, since the expression alone does not tell the row.
    const auto code = static_cast<uint32_t>(c.type);
    EXPECT_EQ(RvSQLIsIntegerType(c.type), c.integer) << code;
    EXPECT_EQ(RvSQLIsStringType(c.type), c.string) << code;
    EXPECT_EQ(RvSQLIsBinaryType(c.type), c.binary) << code;
    EXPECT_EQ(RvSQLIsNumericType(c.type), c.numeric) << code;
    EXPECT_EQ(RvSQLIsListType(c.type), c.list) << code;
  }
  // INTEGER is widened to LONG before its list is chosen.
  EXPECT_EQ(RvSQLListTypeFor(kInteger), kLongList);
  EXPECT_EQ(RvSQLListElementType(kStringList), kString);
}

}  // namespace
}  // namespace rv
