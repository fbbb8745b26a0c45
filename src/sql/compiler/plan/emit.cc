/*
 * Appends the small instructions that the generators share, numbers their values and object
 * registers, and puts a finished filter through the optimiser. The numbers come from counters that
 * the whole compilation shares, so a number taken here is not given out again further on. Values
 * marked as assigned gather in the shared state until RvSQLOptimizeList reads them.
 */
#include "sql/compiler/plan/emit.h"

#include <algorithm>

#include "sql/plan/filters/optimizer/optimizer.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/psm/assignment.h"
#include "sql/plan/psm/shared.h"

namespace rv {

sts_status RvSQLCheckPlanLimits(RvSQLCompCtx& ctx) {
  const RvSQLCompilation& shared = ctx.shared();
  // Each kind is numbered on its own, so the largest of the three counts decides, not their sum.
  const uint32_t most =
      std::max({ctx.values().size(), shared.source_counter, shared.navigation_counter});
  if (most < kMaxPlanVariables) return sts::SUCCESS;
  return ctx.Fail(
      sts::STMT_TOO_COMPLEX,
      sts_format("a plan holds at most %d values, sources and paths", kMaxPlanVariables - 1));
}

uint32_t RvSQLNewObjectVariable(RvSQLCompCtx& ctx) { return ctx.shared().source_counter++; }

uint32_t RvSQLAppendConstant(RvSQLCompCtx& ctx, RvSQLList& list, RvSQLVariable constant) {
  // Read before the append: with 5 values so far, getting back 3 means an equal constant was
  // found, while 6 is a new value and not shared.
  const uint32_t earlier_values = ctx.values().size();
  const uint32_t value = ctx.values().AppendConstant(std::move(constant));
  RvSQLListEmplace<RvSQL_ILierVar>(list, value).is_shared = value <= earlier_values;
  return value;
}

void RvSQLMarkAssigned(RvSQLCompCtx& ctx, uint32_t value) {
  ctx.shared().assigned_values.push_back(value);
}

void RvSQLAppendObjectAssign(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t value,
                             uint32_t object_variable, bool mark_assigned) {
  RvSQLListEmplace<RvSQLPsm_IAssign>(list, RvSQLOpcode::kVarAssign, value, object_variable);
  if (mark_assigned) RvSQLMarkAssigned(ctx, value);
}

void RvSQLAppendPushed(RvSQLList& list, uint32_t object_variable) {
  RvSQLListEmplace<RvSQLPsm_IShared>(list, RvSQLOpcode::kPushed, object_variable);
}

void RvSQLAppendPushProjValue(RvSQLList& list) {
  RvSQLListEmplace<RvSQLPsm_IShared>(list, RvSQLOpcode::kPushProjVal);
}

sts_status RvSQLOptimizeList(RvSQLCompCtx& ctx, RvSQLList& filter, uint32_t object_variable) {
  RV_TRY(RvSQLCheckPlanLimits(ctx));
  RvSQLVarFlags given;
  for (const uint32_t value : ctx.shared().assigned_values) given.Define(value);
  // The loops around the statement hold their objects while it runs.
  for (const RvSQLCompCtx* outer = ctx.parent(); outer; outer = outer->parent()) {
    // Registers are shifted by kVariableShift, so that they and the values fit into one set of
    // flags.
    if (outer->kind != RvSQLStatementKind::kFor) continue;
    given.Define(outer->block->first_source().object_variable() + kVariableShift);
  }

  RvSQLOptimizedFilter optimized;
  RV_TRY(ctx.Check(RvSQLPreExecuteList(ctx.statement(), filter, RvSQLOpcode::kEndList, ctx.values(),
                                       optimized, object_variable, given)));
  filter = std::move(optimized.instructions);
  // Tested again, as the optimiser is handed ctx.values() and may have added to it.
  return RvSQLCheckPlanLimits(ctx);
}

}  // namespace rv
