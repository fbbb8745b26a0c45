#include <cstdio>

#include "client/api/frame.h"
#include "client/objects/user/user_object.h"
#include "ravonel/transactions.h"

using namespace rv;

sts_status RvCtxPrint(RvContext context, RvOid oid, FILE* stream) {
  return api_call(context, "RvPrint", kObjectAccess, [&](RvUserAppli& app) {
    RvUserObject* object = nullptr;
    RV_TRY(app.LoadObject(oid, object));
    std::fprintf(stream ? stream : stdout, "%s\n", object->Describe(app).c_str());
    return sts::SUCCESS;
  });
}

sts_status RvCtxObjectPrint(RvContext context, RvOid oid, FILE* stream) {
  return api_call(context, "RvObjectPrint", kObjectAccess, [&](RvUserAppli& app) {
    RvUserObject* object = nullptr;
    RV_TRY(app.LoadObject(oid, object));
    return object->PrintValues(app, stream ? stream : stdout);
  });
}
