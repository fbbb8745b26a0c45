/*
 * Lets an application attach its own pointers to objects, under fields that it creates in a
 * context. Calls on one object's value go through field_call, which turns the field into its table
 * before any work runs, so an unknown field ends the call there. Creating and clearing a field go
 * straight to the context's RvUserAppli.
 */
#include "client/api/frame.h"
#include "client/objects/schema/catalog.h"
#include "ravonel/transactions.h"

using namespace rv;

namespace {

constexpr Admission kFieldCall = kAnyState.with_null_context(sts::NULLPOINTER);

template <class Work>
sts_status field_call(RvContext context, const char* name, RvField field, Work work) {
  return api_call(context, name, kFieldCall, [&](RvUserAppli& app) {
    RvUserFieldTab* table = nullptr;
    // Returns on failure, so the table is dereferenced only once it has been found.
    RV_TRY(app.GetUserField(field, table));
    return work(app, *table);
  });
}

}  // namespace

sts_status RvCtxInitUserField(RvContext context, RvField* field, void (*release)(void* value)) {
  // The field is zeroed before InitUserField runs, so an exception from it can't leave an old
  // number in the caller's variable.
  return api_call(context, "RvInitUserField", kFieldCall, {field}, [&](RvUserAppli& app) {
    *field = 0;
    *field = app.InitUserField(release);
    return sts::SUCCESS;
  });
}

sts_status RvCtxSetUserFieldValue(RvContext context, RvField field, RvOid object, void* value) {
  return field_call(context, "RvSetUserFieldValue", field,
                    [&](RvUserAppli&, RvUserFieldTab& table) {
                      table.Set(object, value);
                      return sts::SUCCESS;
                    });
}

sts_status RvCtxGetUserFieldValue(RvContext context, RvField field, RvOid object, void** value) {
  return field_call(context, "RvGetUserFieldValue", field,
                    [&](RvUserAppli& app, RvUserFieldTab& table) {
                      // Tested here and not by the frame, so an unknown field is reported ahead of
                      // a null `value`.
                      if (!value) return app.Fail(sts::NULLPOINTER);
                      *value = table.Find(object);
                      return sts::SUCCESS;
                    });
}

sts_status RvCtxRemoveUserFieldValue(RvContext context, RvField field, RvOid object) {
  return field_call(context, "RvRemoveUserFieldValue", field,
                    [&](RvUserAppli&, RvUserFieldTab& table) {
                      table.Remove(object);
                      return sts::SUCCESS;
                    });
}

sts_status RvCtxClearUserField(RvContext context, RvField field) {
  return api_call(context, "RvClearUserField", kFieldCall,
                  [&](RvUserAppli& app) { return app.ClearUserField(field); });
}
