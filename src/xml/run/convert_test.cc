// The text of a value in a document: every number is read whole, by one rule for all types.

#include "xml/run/convert.h"

#include <gtest/gtest.h>

#include <limits>

#include "xml/status/status.h"

namespace rv {
namespace {

TEST(XmlConvert, NumbersAreReadWhole) {
  double d = 0;
  float f = 0;
  int32_t i = 0;
  for (const char* bad : {"3.14xyz", "12abc", "", "abc", "1.5 2"}) {
    EXPECT_FALSE(RV_SUCCEEDED(Xml_TextToDouble(&d, bad, 1))) << bad;
    EXPECT_FALSE(RV_SUCCEEDED(Xml_TextToFloat(&f, bad, 1))) << bad;
    EXPECT_FALSE(RV_SUCCEEDED(Xml_TextToInteger(&i, bad, 1))) << bad;
  }
  ASSERT_TRUE(RV_SUCCEEDED(Xml_TextToDouble(&d, " 3.14\n", 1)));
  EXPECT_EQ(d, 3.14);
  ASSERT_TRUE(RV_SUCCEEDED(Xml_TextToDouble(&d, "4.9406564584124654e-324", 1)));
  EXPECT_EQ(d, std::numeric_limits<double>::denorm_min());
  EXPECT_FALSE(RV_SUCCEEDED(Xml_TextToDouble(&d, "1e-400", 1)));
  ASSERT_TRUE(RV_SUCCEEDED(Xml_TextToInteger(&i, " 12\n", 1)));
  EXPECT_EQ(i, 12);
}

// A numeric of an RV_ANY attribute keeps the digits of its text.
TEST(XmlConvert, ANumericWithoutAPrecisionTakesThatOfItsText) {
  for (const char* text : {"2.50", "-0.75", "99.99", "12345678901234567.89"}) {
    RvNumeric value{};
    ASSERT_TRUE(RV_SUCCEEDED(Xml_TextToNumeric(&value, text, 1, 0, 0))) << text;
    char printed[64] = {};
    ASSERT_EQ(RvNumericPrint(printed, sizeof printed, &value), RAVONEL_SUCCESS);
    EXPECT_STREQ(printed, text);
  }
}

}  // namespace
}  // namespace rv
