/*
 * Does decimal arithmetic by unpacking each operand into a 256-bit integer with a scale,
 * calculating on integers, and packing the result into the wanted type. Operations that can fail
 * check their operands first, and pack is the common exit that rounds, tests for overflow and
 * writes the output. Since operands are copied into wide integers before pack assigns the output,
 * an output may also be an input. The intermediate values are bounded by the limits on precision
 * and scale, so they stay within what Wide and the table of powers can hold.
 */
#include "runtime/numeric.h"

#include <algorithm>
#include <array>
#include <boost/multiprecision/cpp_int.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "runtime/text.h"

namespace rv {
namespace {

// Holds the product of two 38-digit numbers.
using Wide = boost::multiprecision::int256_t;
// 76 digits: 10^76 is the largest power of ten below 2^256, which is about 1.16 * 10^77.
constexpr int kWideDigits = 2 * kMaxNumericPrecision;

constexpr size_t kDigitBytes = sizeof rvs_numeric::digits;
// As many packed bytes as always fit a uint64_t.
constexpr size_t kBytesPerChunk = 7;
constexpr int kDigitsPerChunk = 2 * kBytesPerChunk;
// The loops over the packed bytes go by whole chunks, here three of seven bytes, and would run
// past the array if a part of a chunk were left over.
static_assert(kDigitBytes % kBytesPerChunk == 0);

enum class Rounding { kHalfAway, kHalfEven, kTowardZero, kDown, kUp };

// The table is built on the first call. An exponent outside 0 to 76 makes at() throw.
const Wide& power_of_ten(int exponent) {
  static const auto powers = [] {
    std::array<Wide, kWideDigits + 1> table = {1};
    for (size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 10;
    return table;
  }();
  return powers.at(exponent);
}

// The division truncates toward zero, so rounding comes down to whether to move the quotient one
// further from zero. The divisor must not be zero.
Wide divided(const Wide& dividend, const Wide& divisor, Rounding rounding) {
  Wide quotient;
  Wide remainder;
  divide_qr(dividend, divisor, quotient, remainder);
  if (remainder == 0) return quotient;

  // The sign comes from the operands because the quotient may be 0 and have none: -4 / 10 gives
  // quotient 0, and rounding down must still reach -1.
  const int sign = dividend.sign() * divisor.sign();
  // Comparing twice the remainder with the divisor finds the half exactly: for 25 / 10 the
  // remainder 5 doubles to 10, a tie.
  const int against_half = Wide(2 * abs(remainder)).compare(abs(divisor));
  const bool away_from_zero = [&] {
    switch (rounding) {
      case Rounding::kHalfAway:
        return against_half >= 0;
      case Rounding::kHalfEven:
        return against_half > 0 || (against_half == 0 && quotient % 2 != 0);
      case Rounding::kDown:
        return sign < 0;
      case Rounding::kUp:
        return sign > 0;
      default:
        return false;
    }
  }();
  return away_from_zero ? quotient + sign : quotient;
}

// The number units / 10^scale.
struct Decimal {
  Wide units;
  int scale;

  // Going to a larger scale is exact; going to a smaller one rounds. 12345 at scale 3 becomes 1235
  // at scale 2, or 1234 with kTowardZero.
  Wide units_at(int new_scale, Rounding rounding = Rounding::kHalfAway) const {
    if (new_scale == scale) return units;
    if (new_scale > scale) return units * power_of_ten(new_scale - scale);
    return divided(units, power_of_ten(scale - new_scale), rounding);
  }
};

bool is_valid_type(NumericType type) {
  return type.precision >= 1 && type.precision <= kMaxNumericPrecision && type.scale >= 0 &&
         type.scale <= std::min(kMaxNumericScale, type.precision);
}

NumericType type_of(const rvs_numeric& value) { return {value.precision, value.scale}; }

// Harmless on any bytes, for the calls that cannot fail.
Decimal unpack(const rvs_numeric& value) {
  Wide units;
  for (size_t start = 0; start < kDigitBytes; start += kBytesPerChunk) {
    uint64_t chunk = 0;
    for (size_t i = start; i < start + kBytesPerChunk; ++i) {
      // Nibbles above 9 can occur in unchecked bytes. They give a wrong number, but even seven
      // bytes of 0xFF stay far below the limit of a uint64_t.
      chunk = chunk * 100 + (value.digits[i] >> 4) * 10 + (value.digits[i] & 0xF);
    }
    if (!units.is_zero()) units *= power_of_ten(kDigitsPerChunk);
    units += chunk;
  }
  // The scale is capped so that a damaged one cannot lead to a power beyond the table.
  return {value.is_negative() ? -units : units, std::min<int>(value.scale, kMaxNumericScale)};
}

NumericResult pack(const Decimal& value, NumericType type, rvs_numeric& out,
                   Rounding rounding = Rounding::kHalfAway) {
  if (!is_valid_type(type)) return NumericResult::kBadFormat;
  // Rounding comes before the overflow test, since it can add a digit: 999.995 as (5,2) becomes
  // 100000 units, which is no longer below 10^5.
  const Wide units = value.units_at(type.scale, rounding);
  Wide rest = abs(units);
  if (rest >= power_of_ten(type.precision)) return NumericResult::kOverflow;

  // The first write to the output, after all that can fail. It also clears the digits, so the loop
  // may stop as soon as the rest is zero. The sign is taken from the rounded units, so -0.001 at
  // scale 2 becomes a zero that is not negative.
  out = {static_cast<uint8_t>(type.precision), static_cast<uint8_t>(type.scale), units < 0};
  // Fills bytes from the last to the first. The 12345 units of 123.45 give 0x45, 0x23 and 0x01,
  // then zeros up to the end of the chunk. Below 10^38 there are at most three chunks, so next
  // does not pass the start.
  for (size_t next = kDigitBytes; !rest.is_zero();) {
    auto chunk = static_cast<uint64_t>(rest % power_of_ten(kDigitsPerChunk));
    rest /= power_of_ten(kDigitsPerChunk);
    for (size_t i = 0; i < kBytesPerChunk; ++i, chunk /= 100) {
      out.digits[--next] = static_cast<uint8_t>(chunk / 10 % 10 << 4 | chunk % 10);
    }
  }
  return NumericResult::kOk;
}

// The views point into the text that was parsed, which must outlive them.
struct Literal {
  bool negative;
  std::string_view whole;  // without leading zeros
  std::string_view fraction;
};

std::optional<Literal> parse_literal(std::string_view text) {
  text = aoctrim(text);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // One side of the point may be empty, as in ".5" or "7.", but not both. A second point ends up
  // in the fraction and fails the digit test there, and an exponent fails likewise.
  if (whole.size() + fraction.size() == 0 || !std::ranges::all_of(whole, is_ascii_digit) ||
      !std::ranges::all_of(fraction, is_ascii_digit)) {
    return std::nullopt;
  }
  return Literal{negative, aoctrimleft(whole, "0"), fraction};
}

std::optional<NumericType> literal_type(std::string_view text) {
  const auto literal = parse_literal(text);
  if (!literal) return std::nullopt;
  // Leading zeros of the whole part do not count, but those of the fraction do: "0.001" is (3,3).
  // The minimum of 1 is for "0", whose whole part is trimmed to nothing.
  const size_t digits = std::max<size_t>(1, literal->whole.size() + literal->fraction.size());
  if (digits > kMaxNumericPrecision) return std::nullopt;
  return NumericType{static_cast<int>(digits), static_cast<int>(literal->fraction.size())};
}

// Keeps the precision while the scale shrinks, which leaves room for a carry: 9.9 as (2,1) rounds
// to 10 as (2,0).
NumericResult round_to(rvs_numeric& out, const rvs_numeric& value, int scale, Rounding rounding) {
  if (!value.is_valid() || scale < 0 || scale > kMaxNumericScale) return NumericResult::kBadFormat;
  return pack(unpack(value), {value.precision, std::min<int>(scale, value.scale)}, out, rounding);
}

NumericResult narrow(const Wide& value, int64_t& out) {
  if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max()) {
    return NumericResult::kOverflow;
  }
  out = static_cast<int64_t>(value);
  return NumericResult::kOk;
}

}  // namespace

bool rvs_numeric::is_zero() const {
  return std::ranges::all_of(digits, [](uint8_t pair) { return pair == 0; });
}

bool rvs_numeric::is_valid() const {
  if (!is_valid_type({precision, scale}) || sign > 1) return false;
  // Counts places from the right, two to a byte with the low nibble first. Places beyond the
  // precision must hold 0, so a valid value is below 10^precision.
  for (size_t place = 0; place < 2 * kDigitBytes; ++place) {
    const uint8_t pair = digits[kDigitBytes - 1 - place / 2];
    const int digit = place % 2 == 0 ? pair & 0xF : pair >> 4;
    if (digit > (place < precision ? 9 : 0)) return false;
  }
  return true;
}

// Counts down from 42 by two for each leading zero byte. For 123.45, eighteen zero bytes leave 6,
// and the zero high nibble of 0x01 makes it 5.
int rvs_numeric_digits_held(const rvs_numeric& value) {
  int held = 2 * static_cast<int>(kDigitBytes);
  for (const uint8_t pair : value.digits) {
    if (pair != 0) return held - (pair >> 4 == 0 ? 1 : 0);
    held -= 2;
  }
  return 0;
}

// One digit more than the wider whole part and scale, for the carry: (5,2) and (3,1) give (6,2).
// At the cap of 38 a sum can still be too large, and pack reports that.
NumericType numeric_sum_type(NumericType a, NumericType b) {
  const int scale = std::max(a.scale, b.scale);
  const int whole = std::max(a.precision - a.scale, b.precision - b.scale);
  return {std::min(kMaxNumericPrecision, whole + scale + 1), scale};
}

NumericType numeric_product_type(NumericType a, NumericType b) {
  const int scale = std::min(a.scale + b.scale, kMaxNumericScale);
  const int whole = a.precision - a.scale + b.precision - b.scale;
  return {std::min(kMaxNumericPrecision, whole + scale + 1), scale};
}

// Dividing by the smallest step of b moves the point b.scale places to the right, so the whole
// part may grow by that much. The decimals get what is left of 38 digits, at most 16: (38,0) by
// (1,1) leaves none.
NumericType numeric_quotient_type(NumericType a, NumericType b) {
  const int whole = a.precision - a.scale + b.scale;
  return {kMaxNumericPrecision, std::clamp(kMaxNumericPrecision - whole, 0, kMaxNumericScale)};
}

NumericResult rvs_numeric_build(std::string_view text, int precision, int scale, rvs_numeric& out) {
  const NumericType type = {precision == 0 ? kDefaultNumericPrecision : precision, scale};
  const auto literal = parse_literal(text);
  if (!literal || !is_valid_type(type)) return NumericResult::kBadFormat;
  // Bounds the loop below: 38 whole digits and at most 17 decimals fit a Wide with room to spare.
  if (literal->whole.size() > kMaxNumericPrecision) return NumericResult::kOverflow;

  // One digit beyond the scale decides the rounding.
  const std::string_view fraction = literal->fraction.substr(0, scale + 1);
  Wide units;
  for (const std::string_view digits : {literal->whole, fraction}) {
    for (const char digit : digits) units = units * 10 + (digit - '0');
  }
  return pack({literal->negative ? -units : units, static_cast<int>(fraction.size())}, type, out);
}

NumericResult rvs_get_precision(std::string_view text, uint32_t& precision) {
  const auto type = literal_type(text);
  if (!type) return NumericResult::kBadFormat;
  precision = type->precision;
  return NumericResult::kOk;
}

NumericResult rvs_get_scale(std::string_view text, uint32_t& scale) {
  const auto type = literal_type(text);
  if (!type) return NumericResult::kBadFormat;
  scale = type->scale;
  return NumericResult::kOk;
}

std::string rvs_print_numeric(const rvs_numeric& value) {
  const auto [units, scale] = unpack(value);
  std::string text = Wide(abs(units)).str();
  // Pads so that at least one digit stands before the point: 5 units at scale 2 become "005", then
  // "0.05".
  if (std::ssize(text) <= scale) text.insert(0, scale + 1 - text.size(), '0');
  if (scale > 0) text.insert(text.size() - scale, 1, '.');
  return units < 0 ? '-' + text : text;
}

NumericResult rvs_numeric_cast(rvs_numeric& value, int precision, int scale) {
  if (!value.is_valid()) return NumericResult::kBadFormat;
  if (value.precision == precision && value.scale == scale) return NumericResult::kOk;
  return pack(unpack(value), {precision == 0 ? kDefaultNumericPrecision : precision, scale}, value);
}

NumericResult rvs_add_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out) {
  if (!a.is_valid() || !b.is_valid()) return NumericResult::kBadFormat;
  const NumericType type = numeric_sum_type(type_of(a), type_of(b));
  const Wide sum = unpack(a).units_at(type.scale) + unpack(b).units_at(type.scale);
  return pack({sum, type.scale}, type, out);
}

NumericResult rvs_subtract_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out) {
  return rvs_add_numeric(a, rvs_negate_numeric(b), out);
}

// The exact product has up to 76 digits and is rounded once, from the sum of the scales to that of
// the result type.
NumericResult rvs_multiply_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out) {
  if (!a.is_valid() || !b.is_valid()) return NumericResult::kBadFormat;
  return pack({unpack(a).units * unpack(b).units, a.scale + b.scale},
              numeric_product_type(type_of(a), type_of(b)), out);
}

NumericResult rvs_divide_numeric(const rvs_numeric& a, const rvs_numeric& b, rvs_numeric& out) {
  if (!a.is_valid() || !b.is_valid()) return NumericResult::kBadFormat;
  if (b.is_zero()) return NumericResult::kDivisionByZero;
  const NumericType type = numeric_quotient_type(type_of(a), type_of(b));
  // The result's units are a.units * 10^(type.scale + b.scale) / (b.units * 10^a.scale). For 1 / 3
  // that is 10^16 / 3, or 3333333333333333 at scale 16. The dividend stays within 70 digits, and
  // pack gets the quotient at its final scale, so nothing is rounded twice.
  const Wide quotient = divided(unpack(a).units * power_of_ten(type.scale + b.scale),
                                unpack(b).units * power_of_ten(a.scale), Rounding::kHalfAway);
  return pack({quotient, type.scale}, type, out);
}

NumericResult rvs_multiply_numeric_rv64(const rvs_numeric& a, int64_t b, rvs_numeric& out) {
  return rvs_multiply_numeric(a, rvs_rv64_to_numeric(b), out);
}

NumericResult rvs_divide_numeric_rv64(const rvs_numeric& a, int64_t b, rvs_numeric& out) {
  return rvs_divide_numeric(a, rvs_rv64_to_numeric(b), out);
}

rvs_numeric rvs_negate_numeric(const rvs_numeric& value) {
  rvs_numeric negated = value;
  // Zero keeps sign 0, so that it has one representation.
  negated.sign = !value.is_negative() && !value.is_zero();
  return negated;
}

int rvs_compare_numeric(const rvs_numeric& a, const rvs_numeric& b) {
  const Decimal left = unpack(a);
  const Decimal right = unpack(b);
  const int scale = std::max(left.scale, right.scale);
  return Wide(left.units_at(scale) - right.units_at(scale)).sign();
}

NumericResult rvs_round_numeric(rvs_numeric& out, const rvs_numeric& value, int scale) {
  return round_to(out, value, scale, Rounding::kHalfAway);
}
NumericResult rvs_round_even_numeric(rvs_numeric& out, const rvs_numeric& value, int scale) {
  return round_to(out, value, scale, Rounding::kHalfEven);
}
NumericResult rvs_truncate_numeric(rvs_numeric& out, const rvs_numeric& value, int scale) {
  return round_to(out, value, scale, Rounding::kTowardZero);
}
NumericResult rvs_floor_numeric(rvs_numeric& out, const rvs_numeric& value, int scale) {
  return round_to(out, value, scale, Rounding::kDown);
}
NumericResult rvs_ceiling_numeric(rvs_numeric& out, const rvs_numeric& value, int scale) {
  return round_to(out, value, scale, Rounding::kUp);
}

rvs_numeric rvs_rv64_to_numeric(int64_t value) {
  rvs_numeric result;
  // Nineteen digits hold every 64-bit integer.
  (void)pack({value, 0}, {kDefaultNumericPrecision, 0}, result);
  return result;
}

NumericResult rvs_numeric_to_long(int64_t& out, const rvs_numeric& value) {
  if (!value.is_valid()) return NumericResult::kBadFormat;
  return narrow(unpack(value).units_at(0, Rounding::kTowardZero), out);
}

NumericResult rvs_double_to_numeric(rvs_numeric& out, double value) {
  if (!std::isfinite(value)) return NumericResult::kOverflow;

  constexpr int kDecimals = 15;  // after the first of 16 significant digits
  std::array<char, 32> buffer;
  const auto printed = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                     std::chars_format::scientific, kDecimals);
  std::string text(buffer.data(), printed.ptr);
  // Without the point, the text up to the 'e' is a 16-digit integer, at which stoll stops. For 0.1
  // + 0.2 it is 3000000000000000 with exponent -1, hence scale 16.
  text.erase(text.find('.'), 1);
  const int exponent = std::stoi(text.substr(text.find('e') + 1));
  if (exponent >= kMaxNumericPrecision) return NumericResult::kOverflow;

  // Far enough below the last decimal, every value rounds to zero.
  const Decimal exact = {std::stoll(text), std::min(kDecimals - exponent, kWideDigits)};
  // A large value has a negative exact scale: -1.5e20 has -5, and units_at(0) multiplies by 10^5
  // to make up for it.
  Decimal kept = {0, std::clamp(exact.scale, 0, kMaxNumericScale)};
  kept.units = exact.units_at(kept.scale);
  // Drops trailing zeros so that the scale is what the value needs: 0.3000000000000000 ends as 3
  // units at scale 1.
  for (; kept.scale > 0 && kept.units % 10 == 0; --kept.scale) kept.units /= 10;
  return pack(kept, {std::max(kDefaultNumericPrecision, exponent + 1), kept.scale}, out);
}

double rvs_numeric_to_double(const rvs_numeric& value) {
  // Through the text, which gives the nearest double.
  const std::string text = rvs_print_numeric(value);
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

NumericResult internal_to_numeric(rvs_numeric& out, int64_t scaled, int precision, int scale) {
  // Must come before the precision is replaced, since the default scale applies when both are 0.
  // Precision 0 with another scale keeps that scale.
  if (precision == 0 && scale == 0) scale = kDefaultNumericScale;
  if (precision == 0) precision = kDefaultNumericPrecision;
  return pack({scaled, scale}, {precision, scale}, out);
}

// Gives the bare units, 1250 for 12.50. The scale is not part of the result, so the caller must
// know it to read the value back.
NumericResult numeric_to_internal(int64_t& out, const rvs_numeric& value) {
  if (!value.is_valid()) return NumericResult::kBadFormat;
  return narrow(unpack(value).units, out);
}

AnyNumericFit rvs_numeric_fit_in_any(const rvs_numeric& value) {
  rvs_numeric kept = value;
  int64_t stored = 0;
  // Two limits apply: the 19 digits of the type, and then the 64 bits, which 92233720368547758.08
  // exceeds although it has just 19 digits.
  if (rvs_numeric_cast(kept, kAnyNumericType.precision, kAnyNumericType.scale) !=
          NumericResult::kOk ||
      numeric_to_internal(stored, kept) != NumericResult::kOk) {
    return AnyNumericFit::kOverflow;
  }
  return rvs_compare_numeric(kept, value) == 0 ? AnyNumericFit::kExact : AnyNumericFit::kRounded;
}

}  // namespace rv
