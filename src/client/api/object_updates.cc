// Creating and removing objects.
#include "client/api/resolve.h"
#include "client/api/update_frame.h"
#include "client/objects/schema/class.h"
#include "client/objects/user/schema_mode_rule.h"
#include "ravonel/updates.h"

using namespace rv;

namespace {

sts_status create(RvContext context, const char* name, uint32_t count, RvOid* objects,
                  SchemaRef which) {
  const Admission any_state = kAnyState.with_null_context(sts::NULLPOINTER);
  return api_call(context, name, any_state, {objects}, [&](RvUserAppli& app) {
    RV_TRY(check_request_count(app, count));
    const std::span<oid_t> created(objects, count);
    std::ranges::fill(created, 0);
    RV_TRY(admit(app, name, kUpdateAccess));

    const sts_status status = with_transaction_state(app, RV_STATE_SRVNOCHECK, [&] {
      RvClass* of_class = nullptr;
      RV_TRY(Resolve(app, which, of_class));
      of_class->Classify(app);
      return under_schema_mode_rule(app, of_class->kind() == RvObjectKind::kUserClass,
                                    [&] { return of_class->CreateInstances(app, created); });
    });
    if (failed(status)) std::ranges::fill(created, 0);
    return status;
  });
}

}  // namespace

sts_status RvCtxCreateObject(RvContext context, RvOid* object, const char* class_name) {
  return create(context, "RvCreateObject", 1, object, class_name);
}

sts_status RvCtx_CreateObject(RvContext context, RvOid* object, RvOid class_id) {
  return create(context, "Rv_CreateObject", 1, object, class_id);
}

sts_status RvCtxCreateNumObjects(RvContext context, uint32_t count, RvOid* objects,
                                 const char* class_name) {
  return create(context, "RvCreateNumObjects", count, objects, class_name);
}

sts_status RvCtx_CreateNumObjects(RvContext context, uint32_t count, RvOid* objects,
                                  RvOid class_id) {
  return create(context, "Rv_CreateNumObjects", count, objects, class_id);
}

sts_status RvCtxPreallocateObjects(RvContext context, uint32_t* count) {
  return api_call(context, "RvPreallocateObjects", kUpdateAccess, {count},
                  [&](RvUserAppli& app) { return app.PreallocateObjects(*count); });
}

sts_status RvCtxNumPreallocatedObjects(RvContext context, uint32_t* count) {
  if (context && count) *count = 0;
  return api_call(context, "RvNumPreallocatedObjects",
                  kObjectAccess.with_null_context(sts::NULLPOINTER), {count},
                  [&](RvUserAppli& app) {
                    *count = app.NumPreallocatedObjects();
                    return sts::SUCCESS;
                  });
}

sts_status RvCtxRemoveObject(RvContext context, RvOid object) {
  return update_call(context, "RvRemoveObject", {}, [&](RvUserAppli& app) {
    RvUserObject* removed = nullptr;
    RV_TRY(app.LoadObject(object, removed));
    return removed->Remove(app);
  });
}
