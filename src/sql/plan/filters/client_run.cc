/*
 * Binds a register to an object while the rest of the instruction list runs, so that later
 * instructions on that register can test the object instead of scanning.
 */
#include "sql/plan/filters/client_run.h"

#include "ravonel/ravonel.h"
#include "sql/common/convert.h"

namespace rv {

void RvSQLContinueWithObject(RvSQLExecContext& context, uint32_t variable, oid_t object,
                             const RvSQLRest& rest) {
  context.object(variable) = object;
  context.mark_bound(variable, true);
  RvSQLContinue(context, rest);
  context.mark_bound(variable, false);
}

void RvSQLForEachObject(RvSQLExecContext& context, uint32_t variable,
                        std::span<const oid_t> objects, const RvSQLRest& rest) {
  context.mark_bound(variable, true);
  for (const oid_t object : objects) {
    context.object(variable) = object;
    RvSQLContinue(context, rest);
    // The break, unlike a return, still frees the register below, and a stopped run skips the
    // release.
    if (context.stopped() || !context.Check(context.ReleaseObject(object))) break;
  }
  context.mark_bound(variable, false);
}

sts_status RvSQLDrainStream(RvContext api, RvCtxHandle stream, OidList& objects) {
  objects.clear();
  oid_t object = 0;
  sts_status status;
  while (succeeded(status = RvCtxNextObject(api, stream, &object))) objects.push_back(object);
  // Closes the stream after a failed read too; that failure then wins over the result of closing,
  // while a normal end returns the latter.
  const sts_status closed = RvCtxCloseStream(api, stream);
  return status == sts::ENDOFSTREAM ? closed : status;
}

oid_t RvSQLObjectOf(const SqlValue& value) {
  if (value.is(TypeCode::kOid)) return value.oid();
  if (value.is(TypeCode::kSelection)) return value.ids().empty() ? 0 : value.ids().front();
  return value.is_string() ? sql_parse_oid(value).value_or(0) : 0;
}

}  // namespace rv
