// The one entry into the SQL compiler.

#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/status.h"

namespace rv {

struct RvErrorRecord;
struct RvSQLCompCtx;

// Where a parse ended. Lines and columns count from 1.
struct RvSQLParseResult {
  // Written only when the parse fails. The column is 0 when a semantic action failed over something
  // that began on another line than the one the parser had reached.
  int32_t error_column = 0;
  int32_t error_line = 1;
  // The last column of the last token that the parser accepted.
  int32_t end_column = 0;
};

// Compiles the first statement of `text` into `context`, which is new. The closing semicolon is
// optional, and what follows it is ignored.
//
// Gives SUCCESS; the status of the first semantic action that failed, which has reported itself; or
// SYNTAX_ERROR, with the message recorded in `errors` (the calling thread's record when null).
sts_status RvSQLParseStatement(RvSQLCompCtx& context, std::string_view text, RvErrorRecord* errors,
                               RvSQLParseResult& result);

}  // namespace rv
