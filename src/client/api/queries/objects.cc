// The exported calls about the classes of objects and their residence in the cache.

#include "ravonel/objects.h"

#include <algorithm>

#include "client/api/read_call.h"
#include "client/api/resolve.h"
#include "client/api/variadic.h"
#include "client/objects/schema/class.h"

using namespace rv;

namespace {

using Counter = sts_status (RvAppli::*)(RvClass&, bool estimate, uint32_t& count);

sts_status Count(RvContext context, uint32_t* count, SchemaRef class_ref, Counter counter) {
  return read_call(context, count, [&](RvUserAppli& app, uint32_t& result) {
    RvClass* cls = nullptr;
    RV_TRY(Resolve(app, class_ref, cls));
    return (app.*counter)(*cls, false, result);
  });
}

sts_status IsInstanceOf(RvContext context, RvBoolean* result, RvOid object, SchemaRef class_ref) {
  return read_call(context, result, [&](RvUserAppli& app, RvBoolean& answer) {
    RvClass* cls = nullptr;
    RV_TRY(Resolve(app, class_ref, cls));
    bool is_instance = false;
    RV_TRY(cls->IsInstanceOf(app, object, is_instance));
    answer = is_instance;
    return sts::SUCCESS;
  });
}

// Objects made one after the other lie together, so the server reads them best in id order.
sts_status LoadInOrder(RvUserAppli& app, RvOidArray oids, uint32_t mode) {
  std::ranges::sort(oids);
  return app.LoadObjects(oids, static_cast<MobReadMode>(mode));
}

RvOidArray ReadOids(va_list arguments, uint32_t count) {
  RvOidArray oids(count);
  for (oid_t& oid : oids) oid = va_arg(arguments, RvOid);
  return oids;
}

sts_status LoadListed(RvContext context, uint32_t count, va_list arguments) {
  return api_call(context, nullptr, kObjectAccess, [&](RvUserAppli& app) {
    RV_TRY(check_request_count(app, count));
    return LoadInOrder(app, ReadOids(arguments, count), RV_LOAD_FULL_OBJECT);
  });
}

sts_status FreeListed(RvContext context, uint32_t count, va_list arguments) {
  return api_call(context, nullptr, kObjectAccess, [&](RvUserAppli& app) {
    if (count == 0) return app.Fail(sts::INVALNB, count);
    app.FreeObjects(ReadOids(arguments, count));
    return sts::SUCCESS;
  });
}

}  // namespace

sts_status RvCtxGetObjectClass(RvContext context, RvOid* class_oid, RvOid object) {
  return read_call(context, class_oid, [&](RvUserAppli& app, oid_t& found) {
    RvUserObject* handle = nullptr;
    RV_TRY(app.GetObjectHandle(object, handle));
    found = handle->object_class().oid();
    return sts::SUCCESS;
  });
}

sts_status RvCtxGetObjectsClasses(RvContext context, RvOid* oids, uint32_t count) {
  return api_call(context, nullptr, kAnyState, {oids}, [&](RvUserAppli& app) {
    if (count == 0) return sts::SUCCESS;
    RV_TRY(admit(app, nullptr, kObjectAccess));
    const std::span objects(oids, count);
    RV_TRY(app.GetObjectHandles(objects));
    for (oid_t& oid : objects) oid = app.FindAny(oid)->object_class().oid();
    return sts::SUCCESS;
  });
}

sts_status RvCtxIsInstanceOf(RvContext context, RvBoolean* result, RvOid object,
                             const char* class_name) {
  return IsInstanceOf(context, result, object, class_name);
}

sts_status RvCtx_IsInstanceOf(RvContext context, RvBoolean* result, RvOid object, RvOid class_oid) {
  return IsInstanceOf(context, result, object, class_oid);
}

sts_status RvCtxGetInstancesNumber(RvContext context, uint32_t* count, const char* class_name) {
  return Count(context, count, class_name, &RvAppli::CountInstances);
}

sts_status RvCtx_GetInstancesNumber(RvContext context, uint32_t* count, RvOid class_oid) {
  return Count(context, count, class_oid, &RvAppli::CountInstances);
}

sts_status RvCtxGetOwnInstancesNumber(RvContext context, uint32_t* count, const char* class_name) {
  return Count(context, count, class_name, &RvAppli::CountOwnInstances);
}

sts_status RvCtx_GetOwnInstancesNumber(RvContext context, uint32_t* count, RvOid class_oid) {
  return Count(context, count, class_oid, &RvAppli::CountOwnInstances);
}

sts_status RvCtxObjectSize(RvContext context, uint32_t* size, RvOid object) {
  return read_call(context, size, [&](RvUserAppli& app, uint32_t& bytes) {
    return app.ObjectSize(object, bytes);
  });
}

sts_status RvCtxLoadObjects(RvContext context, uint32_t count, ...) {
  RV_WITH_ARGUMENTS(count, LoadListed(context, count, arguments));
}

sts_status RvCtxLoadNumObjects(RvContext context, uint32_t count, const RvOid* oids,
                               uint32_t mode) {
  return api_call(context, nullptr, kObjectAccess, [&](RvUserAppli& app) {
    RV_TRY(check_request_count(app, count));
    if (!oids) return app.Fail(sts::NULLPOINTER);
    return LoadInOrder(app, RvOidArray(oids, oids + count), mode);
  });
}

sts_status RvCtxFreeObjects(RvContext context, uint32_t count, ...) {
  RV_WITH_ARGUMENTS(count, FreeListed(context, count, arguments));
}

sts_status RvCtxFreeNumObjects(RvContext context, uint32_t count, const RvOid* oids) {
  return api_call(context, nullptr, kObjectAccess, [&](RvUserAppli& app) {
    if (count == 0) return app.Fail(sts::INVALNB, count);
    if (!oids) return app.Fail(sts::NULLPOINTER);
    app.FreeObjects({oids, count});
    return sts::SUCCESS;
  });
}
