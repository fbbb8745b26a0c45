// The declared type of an expression, a variable, a parameter or a result.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ids.h"
#include "runtime/type_code.h"
#include "sql/common/type_rules.h"

namespace rv {

// The type code of what is declared by the name of a class; `class_id` says which.
inline constexpr TypeCode kClassType{0};

// Where one word stands for the type of an expression, a word above this is the id of a class.
inline constexpr uint32_t kLastTypeCode = 90;
constexpr bool is_class_id(TypeCode type) { return static_cast<uint32_t>(type) > kLastTypeCode; }
constexpr oid_t class_of(TypeCode type) { return is_class_id(type) ? static_cast<oid_t>(type) : 0; }
constexpr TypeCode type_of_class(oid_t class_id) { return static_cast<TypeCode>(class_id); }

struct RvSQLColumnDesc;

struct RvSQLTypeDesc {
  TypeCode type = kClassType;
  oid_t class_id = 0;  // of an object or a selection
  std::string class_name{};
  uint8_t precision = 0;
  uint8_t scale = 0;
  int32_t max_size = 0;      // no limit when below 1
  int32_t max_elements = 0;  // likewise
  SqlEncoding encoding = SqlEncoding::kNone;
  std::vector<RvSQLColumnDesc> columns{};  // of a TABLE

  bool is_object() const { return type == kClassType || type == TypeCode::kOid; }
  TypeCode type_or_class() const { return is_object() ? type_of_class(class_id) : type; }
};

struct RvSQLColumnDesc {
  std::string name{};
  RvSQLTypeDesc type{};
};

// The element type of a list; any other code, or a class id, stays.
inline TypeCode RvSQLBaseType(TypeCode type) { return RvSQLListElementType(type); }

// The list type whose elements have exactly this type.
constexpr TypeCode RvSQLListOf(TypeCode element) {
  return static_cast<TypeCode>(static_cast<uint32_t>(element) + 1);
}

// Why a written type is no type, or empty when it is one: a NUMERIC, or a list of NUMERIC, whose
// precision is below 1 or above `max_precision`, or whose scale is above 16 or above the
// precision. A TABLE's columns are checked by whoever adds them.
std::string RvSQLNumericTypeFault(const RvSQLTypeDesc& type, int max_precision);

// A list becomes its element type, TEXT becomes STRING and the media become BYTES.
RvSQLTypeDesc RvSQLNormalizeTypeDesc(RvSQLTypeDesc desc);

// Whether a value of type `b` can be compared with, or assigned to, one of type `a`.
bool RvSQLTypesCompatible(TypeCode a, TypeCode b);
// Stricter: integers, floating-point numbers and NUMERIC are three families, and CHAR is no STRING.
bool RvSQLTypesComparable(TypeCode a, TypeCode b);

// kNull when there is no arithmetic on the pair.
TypeCode RvSQLArithmeticResultType(TypeCode a, TypeCode b);

enum class RvSQLNumericOperation : uint32_t { kAdd, kSubtract, kMultiply, kDivide, kOther };
// The type of the result and, when that is NUMERIC, its precision and scale.
RvSQLTypeDesc RvSQLNumericResultPrecision(const RvSQLTypeDesc& left, const RvSQLTypeDesc& right,
                                          RvSQLNumericOperation operation);

}  // namespace rv
