/*
 * Empties the context's one query block and opens the access a statement needs, so that clause
 * actions can then fill the block; execution only hands over to plan generation.
 */
#include "sql/compiler/plan/actions/query_statement.h"

#include "client/api/sql/transactions.h"
#include "sql/compiler/plan/query_plan.h"

namespace rv {

RvSQLQueryBlock& RvSQLEnsureQueryBlock(RvSQLCompCtx& ctx) {
  if (!ctx.block) ctx.block = &ctx.New<RvSQLQueryBlock>();
  return *ctx.block;
}

sts_status RvSQLBeginQueryBlock(RvSQLCompCtx& ctx, RvSQLBlockMode mode) {
  // Assigned in place, so the block keeps its address and whatever an earlier statement left in it
  // is gone.
  RvSQLEnsureQueryBlock(ctx) = {};
  switch (mode) {
    case RvSQLBlockMode::kModify:
      return RvSQLBeginImplicitDMLTransaction(ctx, /*allow_version_access=*/false);
    case RvSQLBlockMode::kQuery:
      return ctx.Check(RvSQLEnsureReadAccess(ctx));
    case RvSQLBlockMode::kNested:
      break;
  }
  return sts::SUCCESS;
}

sts_status RvSQLExecuteQueryStatement(RvSQLCompCtx& ctx, RvStatement& statement) {
  return RvSQLGenerateQueryPlan(ctx, statement);
}

}  // namespace rv
