#include <vector>

#include "client/api/resolve.h"
#include "client/api/update_frame.h"
#include "client/api/variadic.h"
#include "client/objects/schema/attribute.h"
#include "ravonel/updates.h"

using namespace rv;

namespace {

constexpr Admission kLockAccess = {kTransactionStates, kIdleStates | kVersionStates, sts::NOTRANS,
                                   sts::NULLPOINTER};

sts_status lock_objects(RvUserAppli& app, Ids objects, std::span<const RvLock> modes) {
  RV_TRY(app.CheckLockModes(modes));
  return app.LockObjects(objects, modes);
}

sts_status lock_listed(RvContext context, uint32_t count, va_list arguments) {
  return api_call(context, "RvLockObjects", kLockAccess, [&](RvUserAppli& app) {
    RV_TRY(check_request_count(app, count));
    std::vector<oid_t> objects(count);
    std::vector<RvLock> modes(count);
    for (uint32_t i = 0; i < count; ++i) {
      objects[i] = va_arg(arguments, RvOid);
      modes[i] = va_arg(arguments, RvLock);
    }
    return lock_objects(app, objects, modes);
  });
}

sts_status lock_from_entry_point(RvContext context, const char* name, RvLock mode, const char* key,
                                 SchemaRef dictionary, SchemaRef filter) {
  return api_call(context, name, kLockAccess, {dictionary.required(), key}, [&](RvUserAppli& app) {
    EntryPointTarget target;
    RV_TRY(ResolveEntryPoint(app, key, dictionary, filter, target));
    RV_TRY(app.CheckLockModes({&mode, 1}));
    if (!target.attribute->HasEntryPoints(app)) return sts::SUCCESS;
    return app.LockObjectsFromEntryPoint(mode, target.key, *target.attribute, target.filter);
  });
}

}  // namespace

sts_status RvCtxLockObjects(RvContext context, uint32_t count, ...) {
  RV_WITH_ARGUMENTS(count, lock_listed(context, count, arguments));
}

sts_status RvCtxLockNumObjects(RvContext context, uint32_t count, const RvOid* objects,
                               const RvLock* modes) {
  return api_call(context, "RvLockNumObjects", kLockAccess, [&](RvUserAppli& app) {
    RV_TRY(check_request_count(app, count));
    if (!objects || !modes) return app.Fail(sts::NULLPOINTER);
    return lock_objects(app, {objects, count}, {modes, count});
  });
}

sts_status RvCtxLockObjectsFromEntryPoint(RvContext context, RvLock mode, const char* key,
                                          const char* dictionary, const char* class_name) {
  return lock_from_entry_point(context, "RvLockObjectsFromEntryPoint", mode, key, dictionary,
                               class_name);
}

sts_status RvCtx_LockObjectsFromEntryPoint(RvContext context, RvLock mode, const char* key,
                                           RvOid dictionary, RvOid class_id) {
  return lock_from_entry_point(context, "Rv_LockObjectsFromEntryPoint", mode, key, dictionary,
                               class_id);
}
