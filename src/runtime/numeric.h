// Fixed-point decimals of up to 38 digits.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

inline constexpr int kMaxNumericPrecision = 38;
inline constexpr int kMaxNumericScale = 16;
inline constexpr int kDefaultNumericPrecision = 19;
inline constexpr int kDefaultNumericScale = 2;
// An attribute's values are stored in 64 bits, which hold 19 digits.
inline constexpr int kMaxStoredNumericPrecision = 19;

// Stored in plans, and the layout of the client API's RvNumeric. Zero is never negative.
struct rvs_numeric {
  uint8_t precision = kDefaultNumericPrecision;  // digits in all
  uint8_t scale = 0;                             // digits after the point
  uint8_t sign = 0;                              // 1 when negative
  uint8_t digits[21] = {};                       // packed decimal, high nibble first, right-aligned

  bool is_negative() const { return sign != 0; }
  bool is_zero() const;
  // Whether bytes from outside are a numeric: the fields are in range and the digits fit.
  bool is_valid() const;
};
static_assert(sizeof(rvs_numeric) == 24);

// A call that fails leaves its output as it was. An output may be one of the inputs.
enum class [[nodiscard]] NumericResult : uint32_t{
    kOk = 3101,
    kOverflow = 3102,
    kBadFormat = 3104,  // of a literal, a precision, a scale or an operand
    kDivisionByZero = 3108,
};

struct NumericType {
  int precision;
  int scale;
};

// The types of the results of the four operations.
NumericType numeric_sum_type(NumericType a, NumericType b);
NumericType numeric_product_type(NumericType a, NumericType b);
NumericType numeric_quotient_type(NumericType a, NumericType b);

// Reads "[+|-]digits[.digits]", rounding half away from zero. Precision 0 means 19.
NumericResult rvs_numeric_build(std::string_view text, int precision, int scale, rvs_numeric& out);
// The digits of a literal: in all, and after the point.
NumericResult rvs_get_precision(std::string_view text, uint32_t& precision);
NumericResult rvs_get_scale(std::string_view text, uint32_t& scale);
// With as many decimals as the scale says.
std::string rvs_print_numeric(const rvs_numeric& value);

// The digits from the first that is not 0 to the last; 0 for zero.
int rvs_numeric_digits_held(const rvs_numeric& value);
// Rounds half away from zero.
NumericResult rvs_numeric_cast(rvs_numeric& value, int precision, int scale);

NumericResult rvs_add_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out);
NumericResult rvs_subtract_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out);
NumericResult rvs_multiply_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out);
NumericResult rvs_divide_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out);
NumericResult rvs_multiply_numeric_rv64(const rvs_numeric& a, int64_t b, rvs_numeric& out);
NumericResult rvs_divide_numeric_rv64(const rvs_numeric& a, int64_t b, rvs_numeric& out);
rvs_numeric rvs_negate_numeric(const rvs_numeric& value);

// -1, 0 or 1, by value: 1.50 equals 1.5.
int rvs_compare_numeric(const rvs_numeric& a, const rvs_numeric& b);

// To `scale` decimals (0 to 16): half away from zero, half to even, toward zero, down, up. A value
// that has no more decimals than that stays as it is.
NumericResult rvs_round_numeric(rvs_numeric& out, const rvs_numeric& value, int scale);
NumericResult rvs_round_even_numeric(rvs_numeric& out, const rvs_numeric& value, int scale);
NumericResult rvs_truncate_numeric(rvs_numeric& out, const rvs_numeric& value, int scale);
NumericResult rvs_floor_numeric(rvs_numeric& out, const rvs_numeric& value, int scale);
NumericResult rvs_ceiling_numeric(rvs_numeric& out, const rvs_numeric& value, int scale);

// Precision 19, scale 0.
rvs_numeric rvs_rv64_to_numeric(int64_t value);
// Drops the decimals.
NumericResult rvs_numeric_to_long(int64_t& out, const rvs_numeric& value);
// The double's first 16 significant digits, with the decimals that they need, up to 16.
NumericResult rvs_double_to_numeric(rvs_numeric& out, double value);
double rvs_numeric_to_double(const rvs_numeric& value);

// The internal form, in which attributes are stored, is the value times ten to the power of the
// scale. Precision and scale both 0 mean 19 and 2.
NumericResult internal_to_numeric(rvs_numeric& out, int64_t scaled, int precision, int scale);
NumericResult numeric_to_internal(int64_t& out, const rvs_numeric& value);

// An attribute of type ANY names no precision or scale, and a stored value keeps none of its own,
// so a numeric that it holds is stored, and read back, as a NUMERIC(19,2).
inline constexpr NumericType kAnyNumericType = {kDefaultNumericPrecision, kDefaultNumericScale};
// How an ANY attribute would keep the value: as it is, rounded (which it refuses), or not at all,
// as too large.
enum class AnyNumericFit { kExact, kRounded, kOverflow };
AnyNumericFit rvs_numeric_fit_in_any(const rvs_numeric& value);

}  // namespace rv
