/*
 * Tests the decimals mostly through tables of literals and expected text. The helper number turns
 * a literal into a value of its own precision and scale, and outcome turns a result into printed
 * digits or the name of the failure, so that one string comparison covers both. The remaining
 * checks look at the packed bytes, at comparison and at the limits of 64-bit storage.
 */
#include "runtime/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rv {
namespace {

// The largest value of 38 digits, from which one more step must overflow.
const std::string kNines(38, '9');

// With the precision and scale of the literal itself.
rvs_numeric number(std::string_view text) {
  uint32_t precision = 0;
  uint32_t scale = 0;
  rvs_numeric value;
  EXPECT_EQ(rvs_get_precision(text, precision), NumericResult::kOk) << text;
  EXPECT_EQ(rvs_get_scale(text, scale), NumericResult::kOk);
  EXPECT_EQ(rvs_numeric_build(text, precision, scale, value), NumericResult::kOk) << text;
  return value;
}

// Looks at the value on success alone. The text shows scale and sign too, so "0.00" differs from
// "0".
std::string outcome(NumericResult result, const rvs_numeric& value) {
  switch (result) {
    case NumericResult::kOk:
      return rvs_print_numeric(value);
    case NumericResult::kOverflow:
      return "overflow";
    case NumericResult::kDivisionByZero:
      return "division by zero";
    default:
      return "bad";
  }
}

TEST(Numeric, BuildsFromText) {
  const struct {
    std::string text;
    int precision, scale;
    std::string expected;
  } cases[] = {
      {"12.345", 5, 2, "12.35"},
      {"-12.344999", 5, 2, "-12.34"},
      {"+.5", 0, 3, "0.500"},
      {"-0.001", 5, 2, "0.00"},
      {"007.", 1, 0, "7"},
      {kNines, 38, 0, kNines},
      {"999.995", 5, 2, "overflow"},
      {"1" + kNines, 38, 0, "overflow"},
      {"", 5, 2, "bad"},
      {"1e5", 9, 0, "bad"},
      {"1.2.3", 9, 2, "bad"},
      {"-", 5, 2, "bad"},
      {"1", 39, 0, "bad"},
      {"1", 38, 17, "bad"},
      {"0.1", 2, 3, "bad"},
  };
  for (const auto& c : cases) {
    rvs_numeric value;
    // The value is passed to outcome by reference, so it is read after the call has filled it,
    // whichever argument is evaluated first.
    EXPECT_EQ(outcome(rvs_numeric_build(c.text, c.precision, c.scale, value), value), c.expected)
        << c.text;
  }
}

TEST(Numeric, PacksDigitsRightAligned) {
  const rvs_numeric value = number("-123.45");
  EXPECT_EQ(std::tuple(value.precision, value.scale, value.sign), std::tuple(5, 2, 1));
  // Five digits fill two and a half bytes, so byte 18 has 0 in its high nibble and byte 17 is
  // empty.
  EXPECT_EQ(std::tuple(value.digits[17], value.digits[18], value.digits[19], value.digits[20]),
            std::tuple(0, 0x01, 0x23, 0x45));

  rvs_numeric damaged = value;
  // Neither nibble is a decimal digit, so is_valid must refuse the operand. The same object is
  // also the output.
  damaged.digits[20] = 0xAF;
  EXPECT_EQ(rvs_add_numeric(value, damaged, damaged), NumericResult::kBadFormat);
}

TEST(Numeric, Calculates) {
  const struct {
    std::string a;
    decltype(&rvs_add_numeric) operation;
    std::string b, expected;
  } cases[] = {
      {"1.5", rvs_add_numeric, "-1.50", "0.00"},
      {kNines.substr(1) + "8", rvs_add_numeric, "1", kNines},
      {kNines, rvs_add_numeric, "1", "overflow"},
      {"0.01", rvs_subtract_numeric, "100", "-99.99"},
      {"9999999999999999999", rvs_multiply_numeric, "9999999999999999999",
       "99999999999999999980000000000000000001"},
      {kNines, rvs_multiply_numeric, kNines, "overflow"},
      {"0.0000000015", rvs_multiply_numeric, "-0.0000001", "-0.0000000000000002"},
      {"1", rvs_divide_numeric, "3", "0.3333333333333333"},
      {"-2", rvs_divide_numeric, "3", "-0.6666666666666667"},
      {kNines, rvs_divide_numeric, "0.1", "overflow"},
      {"1", rvs_divide_numeric, "0.00", "division by zero"},
  };
  // Operands carry the types of their literals, which decides some results. The nines divided by
  // 0.1 leave no room for decimals and still need 39 digits, while 1 / 3 gets the full 16.
  for (const auto& c : cases) {
    rvs_numeric result;
    EXPECT_EQ(outcome(c.operation(number(c.a), number(c.b), result), result), c.expected)
        << c.a << " with " << c.b;
  }
  EXPECT_EQ(rvs_compare_numeric(number("1.50"), number("1.5")), 0);
  // The widest pair of operands: bringing the nines to scale 16 takes 54 digits.
  EXPECT_EQ(rvs_compare_numeric(number("-" + kNines), number("0.0000000000000001")), -1);
}

TEST(Numeric, RoundsInEveryMode) {
  // 2.5 and 3.5 are ties with an even and an odd digit before them, which tells half-even from
  // half-away. 2.51 lies just above a tie, the negative inputs separate down from toward zero, and
  // -0.4 must not print as "-0".
  const char* const inputs[] = {"2.5", "-2.5", "2.51", "3.5", "-0.4"};
  const struct {
    decltype(&rvs_round_numeric) round;
    std::string expected;
  } modes[] = {
      {rvs_round_numeric, "3 -3 3 4 0 "},    {rvs_round_even_numeric, "2 -2 3 4 0 "},
      {rvs_truncate_numeric, "2 -2 2 3 0 "}, {rvs_floor_numeric, "2 -3 2 3 -1 "},
      {rvs_ceiling_numeric, "3 -2 3 4 0 "},
  };
  for (const auto& mode : modes) {
    std::string results;
    for (const char* input : inputs) {
      rvs_numeric result;
      results += outcome(mode.round(result, number(input), 0), result) + " ";
    }
    EXPECT_EQ(results, mode.expected);
  }
}

TEST(Numeric, ConvertsDoubles) {
  // 1e-300 needs the cap on the scale, -1.5e20 needs more than 19 digits of precision, and 1e38 is
  // the first power of ten with 39 digits.
  const std::pair<double, std::string> cases[] = {
      {1e-5, "0.00001"},  {0.1 + 0.2, "0.3"}, {-1.5e20, "-150000000000000000000"},
      {0.0, "0"},         {1e-300, "0"},      {1234567890123.456, "1234567890123.456"},
      {1e38, "overflow"}, {NAN, "overflow"},
  };
  for (const auto& [input, expected] : cases) {
    rvs_numeric result;
    EXPECT_EQ(outcome(rvs_double_to_numeric(result, input), result), expected);
  }
  EXPECT_EQ(rvs_numeric_to_double(number("-0.1")), -0.1);
}

TEST(Numeric, RefusesWhatDoesNotFit64Bits) {
  // Its magnitude is 2^63, one more than the largest positive value, so the same digits without
  // the sign must overflow.
  constexpr int64_t kSmallest = std::numeric_limits<int64_t>::min();
  int64_t integer = 0;
  ASSERT_EQ(rvs_numeric_to_long(integer, rvs_rv64_to_numeric(kSmallest)), NumericResult::kOk);
  EXPECT_EQ(integer, kSmallest);
  EXPECT_EQ(rvs_numeric_to_long(integer, number("9223372036854775808")), NumericResult::kOverflow);
  // The point makes no difference to the limit: the units are again 9223372036854775808.
  EXPECT_EQ(numeric_to_internal(integer, number("92233720368547758.08")), NumericResult::kOverflow);

  rvs_numeric value;
  ASSERT_EQ(numeric_to_internal(integer, number("-12.50")), NumericResult::kOk);
  // Precision and scale 0 stand for (19,2), which matches the two decimals of the units -1250.
  EXPECT_EQ(outcome(internal_to_numeric(value, integer, 0, 0), value), "-12.50");
}

// Whatever its own precision and scale, a value is kept as NUMERIC(19,2) would hold it.
TEST(Numeric, AnAnyAttributeKeepsWhatNumeric19And2Holds) {
  using enum AnyNumericFit;
  // Extra decimals are harmless as long as they are zeros. 123456789012345678 has 18 whole digits,
  // and with two decimals it would need 20. The pair at 92233720368547758.08 differs in sign
  // alone: the negative one is exactly the smallest 64-bit integer.
  const std::pair<const char*, AnyNumericFit> cases[] = {
      {"2.50", kExact},
      {"-0.75", kExact},
      {"1.5000000000000000", kExact},
      {"0.0000000000000000", kExact},
      {"12345678901234567.25", kExact},
      {"-92233720368547758.08", kExact},
      {"1.125", kRounded},
      {"-0.0000000000000001", kRounded},
      {"0.005", kRounded},
      {"92233720368547758.08", kOverflow},
      {"123456789012345678", kOverflow},
      {"12345678901234567890123456789012345678", kOverflow},
  };
  for (const auto& [text, fit] : cases) {
    EXPECT_EQ(rvs_numeric_fit_in_any(number(text)), fit) << text;
  }
}

}  // namespace
}  // namespace rv
