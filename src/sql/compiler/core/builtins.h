// The catalogue of built-in functions.

#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/type_code.h"

namespace rv {

// The numbers index the list of names that applications can ask for, so a synonym has one too,
// although calls always carry the number of the function that it stands for.
enum class RvSQLBuiltin : uint32_t {
  kCountList = 0,
  kCountSuccessors,
  kCountRows,  // COUNT(*)
  kCoalesce,
  kNullIf,
  kLength,
  kCharLength,  // synonym
  kSubstring,
  kSubstr,  // synonym
  kUpper,
  kLower,
  kRtrim,
  kLtrim,
  kConcat,
  kInstr,
  kTrim,
  kReplace,
  kReverse,
  kReplicate,
  kLeft,
  kRight,
  kLpad,
  kRpad,
  kLocate,
  kMod,
  kMin = 25,
  kMax,
  kSum,
  kAvg,
  kElement,
  kSublist,
  kSubscript,  // list[index]
  kList,       // LIST(type)(constants)
  kRef,
  kCast,
  kCastToClass,
  kExtract,
  kLookup,
  kCurrentDate = 38,
  kCurrentDateSynonym,
  kCurrentTimestamp,
  kNow,  // synonym
  kBitCount,
  kAbs,
  kAcos,
  kAsin,
  kAtan,
  kAtan2,
  kCeiling,
  kCos,
  kCot,
  kDegrees,
  kExp,
  kFloor,
  kLn,
  kLog10,
  kLog2,
  kLog,
  kPi,
  kPower,
  kRadians,
  kSign,
  kSin,
  kSqrt,
  kTan,
  kTruncate,
  kRound = 66,
};

inline constexpr uint32_t kNumBuiltins = static_cast<uint32_t>(RvSQLBuiltin::kRound) + 1;

// COUNT(*), MIN, MAX, SUM and AVG.
constexpr bool is_set_function(RvSQLBuiltin function) {
  return function == RvSQLBuiltin::kCountRows ||
         (function >= RvSQLBuiltin::kMin && function <= RvSQLBuiltin::kAvg);
}

struct RvSQLBuiltinInfo {
  RvSQLBuiltin function;
  const char* name;
  // A letter an argument; the last one also stands for all further arguments. 's' is a string, 'i'
  // an integer, 'n' a number, and '?' is left to the function's own rule.
  std::string_view arguments;
  uint8_t min_arguments;
  uint8_t max_arguments;
  TypeCode result;  // kNoType when it follows from the arguments
  bool by_name;     // may be written as name(arguments); the others have a syntax of their own
};

const RvSQLBuiltinInfo& RvSQLGetBuiltinInfo(RvSQLBuiltin function);
// The function that name(arguments) calls, synonyms resolved; null when there is none.
const RvSQLBuiltinInfo* RvSQLFindBuiltin(std::string_view name);

inline const char* RvSQLBuiltinName(RvSQLBuiltin function) {
  return RvSQLGetBuiltinInfo(function).name;
}
// The name of the column that a call gives in a select list.
const char* RvSQLBuiltinLabel(RvSQLBuiltin function);

}  // namespace rv
