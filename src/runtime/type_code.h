// The codes of the value types, as stored in datafiles and plans and as seen by applications.

#pragma once

#include <cstdint>

namespace rv {

// The list type of a scalar type is its code plus one.
enum class TypeCode : uint32_t {
  kOid = 1,
  kSelection = 2,
  kAny = 3,
  kNull = 4,
  kAudio = 5,
  kImage = 6,
  kVideo = 7,
  kText = 8,
  kChar = 9,
  kBoolean = 10,
  kBooleanList = 11,
  kString = 14,
  kStringList = 15,
  kDouble = 18,
  kDoubleList = 19,
  kFloat = 22,
  kFloatList = 23,
  kDate = 26,
  kDateList = 27,
  kTimestamp = 30,
  kTimestampList = 31,
  kInterval = 34,
  kIntervalList = 35,
  kByte = 38,
  kBytes = 39,
  kShort = 42,
  kShortList = 43,
  kInteger = 46,
  kIntegerList = 47,
  kLong = 50,
  kLongList = 51,
  kNumeric = 54,
  kNumericList = 55,
  kTable = 62,

  // Only inside SQL statements and plans.
  kIsNull = 71,  // the right operand of IS NULL
  kSuccessors = 72,
  kOther = 73,
  kUnknown = 74,    // no type; an unused slot of a plan's value table
  kIsUnknown = 75,  // a result that could not be computed
  kProjAtt = 76,    // also the right operand of IS UNKNOWN
  kFullProj = 77,
  kEpDict = 78,
  kIsOfType = 79,
  kDefault = 80,
  kIsDefault = 81,
  kDefaultTest = 82,  // the right operand of IS DEFAULT
};

}  // namespace rv
