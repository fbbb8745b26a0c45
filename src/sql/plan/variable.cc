#include "sql/plan/variable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/objects/session/error_record.h"
#include "runtime/real.h"
#include "sql/common/collections.h"
#include "sql/common/convert.h"

namespace rv {
namespace {

using enum TypeCode;

bool is_internal(TypeCode type) { return type >= kIsNull && type <= kDefaultTest; }

// Whether showing the value as `declared`, a type of its family, loses nothing but the last digits
// of a FLOAT.
bool scalar_fits(const SqlValue& value, TypeCode declared) {
  switch (declared) {
    case kChar:
      return value.bytes().size() == 1;
    case kByte:
      return std::in_range<uint8_t>(value.integer());
    case kShort:
      return std::in_range<int16_t>(value.integer());
    case kInteger:
      return std::in_range<int32_t>(value.integer());
    case kFloat:
      return rv_fits_float(value.real());
    case kDate:
      return value.time().minutes == sql_date_of(value.time()).minutes &&
             value.time().microseconds == 0;
    default:
      return true;
  }
}

bool fits(const SqlValue& value, TypeCode declared) {
  const auto family = [](TypeCode type) {
    return RvSQLPromotedType(RvSQLVariable::HeldType(type));
  };
  if (family(value.unmarked_type()) != family(declared) || family(declared) == kUnknown) {
    return false;
  }
  if (!value.is_list()) return scalar_fits(value, declared);
  SqlValue element;
  for (size_t i = 0; i < value.count(); ++i) {
    value.element(i, element);
    if (!scalar_fits(element, RvSQLListElementType(declared))) return false;
  }
  return true;
}

// Unlike RvSQLListTypeFor, it does not promote.
TypeCode list_of(TypeCode type) {
  return static_cast<TypeCode>(static_cast<uint32_t>(RvSQLListElementType(type)) + 1);
}

}  // namespace

TypeCode RvSQLVariable::HeldType(TypeCode declared) {
  if (declared == kText) return kString;
  if (declared == kAudio || declared == kImage || declared == kVideo) return kBytes;
  if (declared == kDate || declared == kDateList || is_internal(declared)) return declared;
  return RvSQLPromotedType(declared);
}

RvSQLVariable RvSQLVariable::OfType(TypeCode declared, SqlEncoding encoding) {
  const TypeCode held = HeldType(declared);
  SqlValue value;
  if (held == kNumeric) {
    value.set_numeric(rvs_rv64_to_numeric(0));
  } else if (held == kOid) {
    value.set_oid(0);
  } else if (held == kBoolean || RvSQLIsOrderedScalarType(held)) {
    value.set_bytes(held, bytes_of(int64_t{0}));
  } else if (held != kUnknown) {
    value.reset(held);
  }
  value.set_encoding(encoding);
  return {std::move(value), declared};
}

RvSQLVariable RvSQLVariable::Long(int64_t number, TypeCode declared) {
  SqlValue value;
  declared == kBoolean ? value.set_boolean(number != 0) : value.set_integer(number);
  return {std::move(value), declared};
}

RvSQLVariable RvSQLVariable::Double(double number, TypeCode declared) {
  SqlValue value;
  value.set_real(number);
  return {std::move(value), declared};
}

RvSQLVariable RvSQLVariable::Numeric(const rvs_numeric& number) {
  SqlValue value;
  value.set_numeric(number);
  return RvSQLVariable(std::move(value));
}

RvSQLVariable RvSQLVariable::String(std::string_view text, SqlEncoding encoding,
                                    TypeCode declared) {
  SqlValue value;
  value.set_string(text, encoding);
  value.marks().from_char = declared == kChar;
  return {std::move(value), declared};
}

RvSQLVariable RvSQLVariable::Binary(Bytes bytes, TypeCode declared) {
  SqlValue value;
  value.set_bytes(kBytes, bytes);
  return {std::move(value), declared};
}

RvSQLVariable RvSQLVariable::Time(rvs_timestamp time, TypeCode declared) {
  SqlValue value;
  value.set_time(declared, time);
  return RvSQLVariable(std::move(value));
}

RvSQLVariable RvSQLVariable::Interval(rvs_interval interval) {
  SqlValue value;
  value.set_interval(interval);
  return RvSQLVariable(std::move(value));
}

RvSQLVariable RvSQLVariable::Oid(oid_t oid) {
  SqlValue value;
  value.set_oid(oid);
  return RvSQLVariable(std::move(value));
}

RvSQLVariable RvSQLVariable::Selection(std::span<const oid_t> ids) {
  SqlValue value;
  value.set_ids(ids);
  return RvSQLVariable(std::move(value));
}

RvSQLVariable RvSQLVariable::List(TypeCode declared, std::span<const SqlValue> elements,
                                  SqlEncoding encoding) {
  RvSQLVariable list = OfType(declared);
  for (const SqlValue& element : elements) sql_list_append(list.value_, element);
  list.set_encoding(encoding);
  return list;
}

void RvSQLVariable::Set(SqlValue value, TypeCode declared) {
  value_ = std::move(value);
  declared_type_ = declared;
  source_ = {};
  selection_ = 0;
}

void RvSQLVariable::Set(SqlValue value) {
  const TypeCode type = value.unmarked_type();
  Set(std::move(value), type);
}

void RvSQLVariable::SetComputed(SqlValue value, TypeCode expected) {
  const TypeCode declared = value.is_list() ? list_of(expected) : RvSQLListElementType(expected);
  if (!fits(value, declared)) return Set(std::move(value));
  // A value of FLOAT type compares as a FLOAT, whatever made it.
  if (declared == kFloat && value.is(kDouble) && std::isfinite(value.real())) {
    const SqlValue::Marks marks = value.marks();
    sql_set_float(value, value.real());
    value.marks().is_default = marks.is_default;
  }
  Set(std::move(value), declared);
}

void RvSQLVariable::SetOidText(oid_t oid) { SetString(oid_text(oid)); }

bool RvSQLVariable::EqualsConstant(const RvSQLVariable& other) const {
  const bool is_scalar = value_.is(kBoolean) || RvSQLIsOrderedScalarType(type());
  const bool same_text = value_.is_string() && encoding() == other.encoding();
  // By bytes and declared type, as 1.0 shows otherwise than 1.00, 'a' casts otherwise as a CHAR,
  // and a FLOAT compares otherwise than a DOUBLE.
  return is_constant && other.is_constant && (is_scalar || same_text) && type() == other.type() &&
         declared_type_ == other.declared_type_ &&
         value_.marks().stored_type == other.value_.marks().stored_type &&
         std::ranges::equal(value_.bytes(), other.value_.bytes());
}

uint32_t RvSQLValueChain::Append(RvSQLVariable variable) {
  variable.number = size() + 1;
  return variables_.emplace_back(std::move(variable)).number;
}

uint32_t RvSQLValueChain::AppendConstant(RvSQLVariable constant) {
  constant.is_constant = true;
  const std::optional<uint32_t> equal = FindEqualInChain(constant);
  return equal ? *equal : Append(std::move(constant));
}

std::optional<uint32_t> RvSQLValueChain::FindEqualInChain(const RvSQLVariable& constant) const {
  for (const RvSQLVariable& variable : variables_) {
    if (variable.EqualsConstant(constant)) return variable.number;
  }
  return std::nullopt;
}

}  // namespace rv
