/*
 * Sorts type codes into kinds and maps them to their element, list and widened types. The kind
 * tests look a code up in bit sets built at compile time. The mappings are arithmetic on the codes
 * and rely on each list type being numbered directly after its element type.
 */
#include "sql/common/type_rules.h"

#include <algorithm>
#include <initializer_list>

namespace rv {
namespace {

using enum TypeCode;

bool is_one_of(TypeCode type, std::initializer_list<TypeCode> types) {
  return std::ranges::find(types, type) != types.end();
}

// A set of the type codes below 64, one bit each: the tests that every value operation makes are
// then a shift and a mask.
class TypeSet {
 public:
  consteval TypeSet(std::initializer_list<TypeCode> types) {
    for (const TypeCode type : types) {
      const auto code = static_cast<uint32_t>(type);
      // The constructor runs only during compilation, where reaching a throw is a compile error,
      // so an oversized code cannot get into a set unnoticed.
      if (code >= 64) throw "a type code that does not fit in the set";
      bits_ |= uint64_t{1} << code;
    }
  }

  bool contains(TypeCode type) const {
    const auto code = static_cast<uint32_t>(type);
    // The range is tested first because shifting a 64-bit word by 64 or more is undefined. Ids of
    // classes and other large codes therefore belong to no set.
    return code < 64 && (bits_ >> code & 1) != 0;
  }

 private:
  uint64_t bits_ = 0;
};

constexpr TypeSet kIntegerTypes = {kByte, kShort, kInteger, kLong};
constexpr TypeSet kStringTypes = {kText, kChar, kString};
constexpr TypeSet kBinaryTypes = {kBytes, kAudio, kImage, kVideo};
constexpr TypeSet kNumericTypes = {kDouble, kFloat, kByte, kShort, kInteger, kLong, kNumeric};
constexpr TypeSet kListTypes = {kBooleanList, kStringList,    kDoubleList,   kFloatList,
                                kDateList,    kTimestampList, kIntervalList, kShortList,
                                kIntegerList, kLongList,      kNumericList};

TypeCode offset(TypeCode type, int by) {
  return static_cast<TypeCode>(static_cast<int>(type) + by);
}

}  // namespace

bool RvSQLIsIntegerType(TypeCode type) { return kIntegerTypes.contains(type); }

bool RvSQLIsStringType(TypeCode type) { return kStringTypes.contains(type); }

bool RvSQLIsBinaryType(TypeCode type) { return kBinaryTypes.contains(type); }

bool RvSQLIsNumericType(TypeCode type) { return kNumericTypes.contains(type); }

bool RvSQLIsOrderedScalarType(TypeCode type) {
  return RvSQLIsNumericType(type) || is_one_of(type, {kDate, kTimestamp, kInterval});
}

bool RvSQLIsListType(TypeCode type) { return kListTypes.contains(type); }

TypeCode RvSQLListElementType(TypeCode type) {
  return RvSQLIsListType(type) ? offset(type, -1) : type;
}

TypeCode RvSQLListTypeFor(TypeCode type) {
  // Decided before widening: CHAR would otherwise become STRING and end as a STRING list, and TEXT
  // would become kUnknown.
  if (type == kOid || type == kChar) return kLongList;
  if (type == kText) return kStringList;
  // BYTE, for example, widens to LONG, and the code after LONG is the LONG list. The test below
  // turns a type that no list follows into kUnknown.
  const TypeCode list = offset(RvSQLPromotedType(RvSQLListElementType(type)), 1);
  return RvSQLIsListType(list) ? list : kUnknown;
}

TypeCode RvSQLPromotedType(TypeCode type) {
  // A list is widened through its element: SHORT list, SHORT, LONG, LONG list.
  if (RvSQLIsListType(type)) return offset(RvSQLPromotedType(offset(type, -1)), 1);
  if (type == kChar) return kString;
  if (type == kFloat) return kDouble;
  if (type == kDate) return kTimestamp;
  if (is_one_of(type, {kByte, kShort, kInteger})) return kLong;
  const bool stays =
      is_one_of(type, {kOid, kSelection, kNull, kBoolean, kString, kDouble, kTimestamp, kInterval,
                       kBytes, kLong, kNumeric, kTable, kIsNull, kSuccessors, kProjAtt, kFullProj,
                       kEpDict, kIsOfType, kDefaultTest});
  return stays ? type : kUnknown;
}

}  // namespace rv
