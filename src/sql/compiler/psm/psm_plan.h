// The plan of a block, a CALL or the body of a method. See README.md.

#pragma once

#include "runtime/bytes.h"
#include "runtime/status.h"

namespace rv {

class RvStatement;
struct RvSQLCompCtx;

// `ctx` is the outermost context, after its parse. With `stored_plan` the plan is put there;
// otherwise it is run, and leaves its result on the statement.
sts_status RvSQLGeneratePsmPlan(RvSQLCompCtx& ctx, RvStatement& statement,
                                ByteVector* stored_plan = nullptr);

// The executor of a block or a CALL that stands alone.
sts_status RvSQLExecutePsm(RvSQLCompCtx& ctx, RvStatement& statement);

}  // namespace rv
