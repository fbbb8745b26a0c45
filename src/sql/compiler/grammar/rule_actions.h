// The actions that only choose among others, by what a rule has read or by the mode of the parse.

#pragma once

#include <cstdint>
#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// What the last name of a path was written with.
enum class RvSQLPathEnd : uint8_t {
  kName,          // a.b
  kMethod,        // a.m(1)
  kStaticMethod,  // C::m(1)
  kFunction,      // f(1), where the name is also the first
  kSubscript,     // a[1]
  kEntryPoint,    // a.ENTRY_POINT(d)
};

struct RvSQLPathShape {
  RvSQLPathEnd end = RvSQLPathEnd::kName;
  uint32_t argument_count = 0;  // of the first name; they are on the operand stack
  bool has_method = false;      // a later name has arguments
};

// The pending name path becomes the current value.
sts_status RvSQLResolvePathByShape(RvSQLCompCtx& ctx, const RvSQLPathShape& shape);
// The same for an operand of ANY|ALL a IN b, which has to end in a name or a method.
sts_status RvSQLResolveNavigationOperand(RvSQLCompCtx& ctx, const RvSQLPathShape& shape);

void RvSQLEndQueryStatement(RvSQLCompCtx& ctx);

// Begins the transaction of a CREATE. One that is only parsed needs no DATA_DEFINITION mode.
sts_status RvSQLBeginCreate(RvSQLCompCtx& ctx);
// After the class of CREATE METHOD, where a request for the prototype ends.
sts_status RvSQLEndMethodHead(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result,
                              std::string_view class_name);

}  // namespace rv
