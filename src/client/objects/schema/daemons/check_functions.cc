// The check functions of the attributes of the meta-schema. They run after the checks of type and
// nullability, and most let pass what is not of the type that they are about.

#include <algorithm>

#include "client/objects/schema/daemons/daemon_table.h"
#include "client/objects/schema/daemons/value_rules.h"
#include "client/objects/schema/meta_values.h"
#include "runtime/numeric.h"

namespace rv {
namespace {

constexpr int32_t kUnboundedCardinality = -1;
constexpr int32_t kMaxPrecision = kMaxStoredNumericPrecision;
constexpr int32_t kMaxScale = 16;
constexpr uint32_t kMaxCriteria = 4;

bool is_zero_or_one(int32_t number) { return number == 0 || number == 1; }

bool is_integer_pair(const RvValue& value) {
  return value.count() == 2 && value.IntegerAt(1).has_value();
}

// Letters, digits and underscores, not starting with a digit: a_1 and _x pass, 1a does not. The
// text must not be empty, as front() is read at once; schema_name_fault sees to that.
bool is_identifier(std::string_view text) {
  const auto is_word_character = [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
  };
  return !is_ascii_digit(text.front()) && std::ranges::all_of(text, is_word_character);
}

bool is_not_empty_string(const RvValue& value) {
  return value.code() != TypeCode::kString || !value.AsString().empty();
}

// What is not an integer counts as 0 and passes; 2 is refused.
bool is_flag(const RvValue& value) { return is_zero_or_one(value.AsInteger().value_or(0)); }

bool is_cardinality(const RvValue& value) {
  if (value.code() != TypeCode::kIntegerList) return true;
  // The pair test comes before the elements are dereferenced, so a list of one or three is refused
  // here.
  if (!is_integer_pair(value)) return false;
  return is_valid_cardinality(*value.IntegerAt(0), *value.IntegerAt(1));
}

bool is_attribute_type(const RvValue& value) {
  const std::optional<int32_t> code = value.AsInteger();
  // Unlike its neighbours, this check refuses a value that is not an integer. kAny is accepted
  // without being looked up among the value types.
  if (!code) return false;
  const auto type = static_cast<uint32_t>(*code);
  return static_cast<TypeCode>(type) == TypeCode::kAny || RvValueType::Find(type) != nullptr;
}

bool is_criteria_order(const RvValue& value) {
  if (value.code() != TypeCode::kIntegerList) return true;
  for (uint32_t i = 0; i < std::min(value.count(), kMaxCriteria); ++i) {
    // An element without an integer becomes -1 and is refused, where is_flag would let it pass.
    // Only the first four elements are looked at, and an empty list passes.
    if (!is_zero_or_one(value.IntegerAt(i).value_or(-1))) return false;
  }
  return true;
}

// The predicate and the refusal are template arguments, so each pairing is a plain function that
// fits into a row of kRows.
template <bool (*kAccepts)(const RvValue&), sts_status kRefusal>
sts_status check(RvObjMan& man, const RvValue& value, RvPropObject& attribute,
                 const RvObject& object) {
  if (kAccepts(value)) return sts::SUCCESS;
  return man.Fail(kRefusal, attribute.Describe(man), object.Describe(man));
}

sts_status check_name(RvObjMan& man, const RvValue& value, RvPropObject& attribute,
                      const RvObject& object) {
  if (value.code() != TypeCode::kString) return sts::SUCCESS;
  switch (schema_name_fault(value.AsString())) {
    case SchemaNameFault::kNone:
      return sts::SUCCESS;
    case SchemaNameFault::kSize:
      return man.Fail(sts::INVALNAMESIZE, attribute.Describe(man), object.Describe(man),
                      kMaxSchemaNameLength);
    case SchemaNameFault::kFormat:
      break;
  }
  return man.Fail(sts::INVALNAMEFMT, attribute.Describe(man), object.Describe(man));
}

// A numeric type may do without a precision and a scale; it then has the usual ones.
sts_status check_precision_scale(RvObjMan& man, const RvValue& value, RvPropObject& /*attribute*/,
                                 const RvObject& object) {
  // The type is read from the object that is being checked. Unless it is one of the two numeric
  // types, any value is accepted.
  const auto type =
      static_cast<TypeCode>(value_of(man, object, Predefined::kBasicType).AsInteger().value_or(0));
  if (type != TypeCode::kNumeric && type != TypeCode::kNumericList) return sts::SUCCESS;
  if (value.code() == TypeCode::kNull) return sts::SUCCESS;
  if (is_integer_pair(value)) {
    const int32_t precision = *value.IntegerAt(0);
    const int32_t scale = *value.IntegerAt(1);
    // The scale may reach the precision but pass neither it nor kMaxScale: at precision 5 it may
    // be 5 but not 6, and a scale of 17 is refused at any precision.
    if (precision >= 1 && precision <= kMaxPrecision && scale >= 0 &&
        scale <= std::min(precision, kMaxScale)) {
      return sts::SUCCESS;
    }
  }
  return man.Fail(sts::INVALNUMFORMAT);
}

constexpr ServiceFunctionRow kRows[] = {
    {"not-empty-string", check<is_not_empty_string, sts::EMPTYSTRING>},
    {"string-from-1-to-256", check_name},
    {"zero-or-one", check<is_flag, sts::INVALOVERRID>},
    {"cardinality-check", check<is_cardinality, sts::INVALCARDINALITY>},
    {"prec-scale-check", check_precision_scale},
    {"type-check", check<is_attribute_type, sts::INVALATTMODIF2>},
    {"criteria-order-check", check<is_criteria_order, sts::INVALCRITERIAORDER>},
};

}  // namespace

bool is_valid_cardinality(int32_t minimum, int32_t maximum) {
  // A maximum of -1 means no upper bound. (0, -1) and (1, 1) are valid; (2, 1), (0, 0) and (0, -2)
  // are not.
  return minimum >= 0 && maximum != 0 && (maximum == kUnboundedCardinality || maximum >= minimum);
}

SchemaNameFault schema_name_fault(std::string_view name) {
  // The size is tested first because is_identifier cannot take an empty name.
  if (name.empty() || name.size() > kMaxSchemaNameLength) return SchemaNameFault::kSize;
  return is_identifier(name) ? SchemaNameFault::kNone : SchemaNameFault::kFormat;
}

std::span<const ServiceFunctionRow> check_functions() { return kRows; }

}  // namespace rv
