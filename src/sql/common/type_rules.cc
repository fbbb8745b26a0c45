#include "sql/common/type_rules.h"

#include <algorithm>
#include <initializer_list>

namespace rv {
namespace {

using enum TypeCode;

bool is_one_of(TypeCode type, std::initializer_list<TypeCode> types) {
  return std::ranges::find(types, type) != types.end();
}

TypeCode offset(TypeCode type, int by) {
  return static_cast<TypeCode>(static_cast<int>(type) + by);
}

}  // namespace

bool RvSQLIsIntegerType(TypeCode type) { return is_one_of(type, {kByte, kShort, kInteger, kLong}); }

bool RvSQLIsStringType(TypeCode type) { return is_one_of(type, {kText, kChar, kString}); }

bool RvSQLIsBinaryType(TypeCode type) { return is_one_of(type, {kBytes, kAudio, kImage, kVideo}); }

bool RvSQLIsNumericType(TypeCode type) {
  return is_one_of(type, {kDouble, kFloat, kByte, kShort, kInteger, kLong, kNumeric});
}

bool RvSQLIsOrderedScalarType(TypeCode type) {
  return RvSQLIsNumericType(type) || is_one_of(type, {kDate, kTimestamp, kInterval});
}

bool RvSQLIsListType(TypeCode type) {
  return is_one_of(type,
                   {kBooleanList, kStringList, kDoubleList, kFloatList, kDateList, kTimestampList,
                    kIntervalList, kShortList, kIntegerList, kLongList, kNumericList});
}

TypeCode RvSQLListElementType(TypeCode type) {
  return RvSQLIsListType(type) ? offset(type, -1) : type;
}

TypeCode RvSQLListTypeFor(TypeCode type) {
  if (type == kOid || type == kChar) return kLongList;
  if (type == kText) return kStringList;
  const TypeCode list = offset(RvSQLPromotedType(RvSQLListElementType(type)), 1);
  return RvSQLIsListType(list) ? list : kUnknown;
}

TypeCode RvSQLPromotedType(TypeCode type) {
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
