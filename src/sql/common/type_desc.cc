/*
 * Sorts type codes into families and works out the type, precision and scale of arithmetic
 * results. Two types match when their families are equal: the loose family decides compatibility,
 * the strict one comparability. Precision is computed only after the promoted operand types have
 * settled on NUMERIC, from the whole and decimal digits of each side. Nothing here keeps state, so
 * the functions may be called in any order.
 */
#include "sql/common/type_desc.h"

#include <algorithm>

#include "runtime/numeric.h"
#include "runtime/status.h"

namespace rv {
namespace {

using enum TypeCode;

bool is_media(TypeCode type) { return type == kAudio || type == kImage || type == kVideo; }
bool is_time(TypeCode type) { return type == kDate || type == kTimestamp; }
bool is_floating(TypeCode type) { return type == kDouble || type == kFloat; }
bool is_small_integer(TypeCode type) { return type == kByte || type == kShort || type == kInteger; }

bool is_type_code(TypeCode type) {
  return type != kClassType && static_cast<uint32_t>(type) < kLastTypeCode;
}

TypeCode strict_family(TypeCode type) {
  if (is_media(type)) return kBytes;
  if (type == kText) return kString;
  if (is_floating(type)) return kDouble;
  if (is_time(type)) return kTimestamp;
  return is_small_integer(type) ? kLong : type;
}

// Falls back to the strict family, so a type merged there stays merged here; this one also joins
// CHAR with STRING.
TypeCode loose_family(TypeCode type) {
  if (type == kChar) return kString;
  if (type == kSuccessors) return kSelection;
  return RvSQLIsNumericType(type) ? kLong : strict_family(type);
}

struct Digits {
  int whole;
  int scale;
};

// An operand that is not NUMERIC counts as 19 whole digits, enough for any LONG.
Digits digits_of(const RvSQLTypeDesc& operand) {
  constexpr int kDigitsOfLong = 19;
  if (operand.type != kNumeric) return {kDigitsOfLong, 0};
  return {operand.precision - operand.scale, operand.scale};
}

}  // namespace

RvSQLTypeDesc RvSQLNormalizeTypeDesc(RvSQLTypeDesc desc) {
  if (is_media(desc.type)) desc.type = kBytes;
  desc.type = desc.type == kText ? kString : RvSQLListElementType(desc.type);
  return desc;
}

bool RvSQLTypesCompatible(TypeCode a, TypeCode b) {
  // These pass before any family is looked at, so NULL fits every type on the left.
  if (b == kNull || b == kIsDefault || !is_type_code(a)) return true;
  return a == kAny ? is_type_code(b) : loose_family(a) == loose_family(b);
}

bool RvSQLTypesComparable(TypeCode a, TypeCode b) { return strict_family(a) == strict_family(b); }

TypeCode RvSQLArithmeticResultType(TypeCode a, TypeCode b) {
  // Must precede the equality test below, or two DATEs would give a DATE and not an INTERVAL.
  if (is_time(a)) {
    if (b == kInterval) return a;
    return is_time(b) ? kInterval : kNull;
  }
  if (a == kInterval || a == b) return a;
  if (is_floating(a) || is_floating(b)) return kDouble;
  if (a == kNumeric || b == kNumeric) return kNumeric;
  if (a == kLong || b == kLong) return kLong;
  return is_small_integer(a) ? kInteger : kNull;
}

RvSQLTypeDesc RvSQLNumericResultPrecision(const RvSQLTypeDesc& left, const RvSQLTypeDesc& right,
                                          RvSQLNumericOperation operation) {
  constexpr int kMaxPrecision = 38;
  constexpr int kMaxScale = 16;

  const TypeCode type =
      RvSQLArithmeticResultType(RvSQLPromotedType(left.type), RvSQLPromotedType(right.type));
  if (type != kNumeric) return {.type = type};

  const Digits a = digits_of(left);
  const Digits b = digits_of(right);
  int precision = 0;
  int scale = 0;
  switch (operation) {
    case RvSQLNumericOperation::kAdd:
    case RvSQLNumericOperation::kSubtract:
      scale = std::max(a.scale, b.scale);
      // The extra digit takes the carry: NUMERIC(10, 2) plus an INTEGER has 19 whole digits and
      // scale 2, so precision 22.
      precision = std::max(a.whole, b.whole) + scale + 1;
      break;
    case RvSQLNumericOperation::kMultiply:
      scale = std::min(a.scale + b.scale, kMaxScale);
      precision = a.whole + b.whole + scale + 1;
      break;
    case RvSQLNumericOperation::kDivide:
      // A quotient holds no more decimals than any other NUMERIC value.
      precision = kMaxPrecision;
      // Decimals get what the whole digits leave: NUMERIC(30, 2) by NUMERIC(10, 4) leaves 38 - (28
      // + 4) = 6.
      scale = std::clamp(kMaxPrecision - (a.whole + b.scale), 0, kMaxScale);
      break;
    case RvSQLNumericOperation::kOther:
      break;
  }
  // Capping the precision leaves the scale alone, so whole digits are what is lost. The cap comes
  // before the narrowing cast.
  return {.type = type,
          .precision = static_cast<uint8_t>(std::min(precision, kMaxPrecision)),
          .scale = static_cast<uint8_t>(scale)};
}

// Returns an empty string when there is no fault, also for types other than NUMERIC; a list is
// judged by its element type. NUMERIC(3, 5) is refused, its scale being above its precision.
std::string RvSQLNumericTypeFault(const RvSQLTypeDesc& type, int max_precision) {
  if (RvSQLListElementType(type.type) != kNumeric) return {};
  if (type.precision >= 1 && type.precision <= max_precision &&
      type.scale <= std::min<int>(kMaxNumericScale, type.precision)) {
    return {};
  }
  return sts_format(
      "NUMERIC(%d, %d) is no type: its precision is at most %d and its scale at most %d, and not "
      "above the precision",
      int{type.precision}, int{type.scale}, max_precision, kMaxNumericScale);
}

}  // namespace rv
