// The built-in functions that need nothing but their arguments.

#pragma once

#include <cstdint>
#include <span>

#include "runtime/numeric.h"
#include "sql/common/convert.h"
#include "sql/common/opcode.h"
#include "sql/common/value.h"

namespace rv {

inline constexpr size_t kMaxFunctionArguments = 16;

enum class ExtractField : uint8_t {
  kYear = 1,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kMicrosecond
};

struct SqlCall {
  RvSQLOpcode function;
  // A null pointer, like a missing one, is an argument that was left out.
  std::span<const SqlValue* const> arguments;
  ExtractField field = {};  // of kExtract
  CastTarget target = {};   // of kCast
};

// Whether sql_call_function computes it: kListCount to kRound, except kRef, which needs a database.
bool is_scalar_function(RvSQLOpcode function);

// An argument of a type that the function does not take gives NULL, or kIsUnknown from most string
// functions. Positions count characters or elements from 1. Raises RVS-E-SQLOUTOFBOUNDS (a
// subscript), RVS-E-SQLNUMOVERFLOW, RVS-E-QUOTAEXCEEDED and as sql_cast. `result` may be one of the
// arguments.
void sql_call_function(const SqlCall& call, SqlValue& result);

// Halves go away from zero. Negative `places` are left of the point.
double RvSQLRoundDouble(double value, int64_t places, bool truncate);
// The types of ROUND or TRUNCATE to `places`, and of CEILING or FLOOR, of a NUMERIC of this type:
// the decimals that are kept, and the digits before the point with one for a carry.
NumericType RvSQLRoundedNumericType(NumericType argument, int64_t places, bool truncate);
NumericType RvSQLWholeNumericType(NumericType argument);

}  // namespace rv
