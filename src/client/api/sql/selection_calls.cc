// The exported calls on selections.

#include <cstring>

#include "client/api/sql/statement_call.h"
#include "client/api/sql/statement_stream.h"
#include "client/objects/schema/class.h"
#include "client/objects/values/caller_memory.h"

using namespace rv;

namespace {

// Differs from kObjectAccess in the status that a null context gives.
constexpr Admission kSelectionCall = kObjectAccess.with_null_context(sts::NULLPOINTER);

// Counts bytes without the NUL, and a name of exactly kMaxNameLength passes. `name` must not be
// null; both callers list it among the pointers given to the call.
sts_status check_name_size(RvUserAppli& app, const char* name) {
  if (std::strlen(name) <= RvStatement::kMaxNameLength) return sts::SUCCESS;
  return app.Fail(sts::INVALNAMESIZE, "name", "a selection", RvStatement::kMaxNameLength);
}

}  // namespace

// The class and the length of the name are checked before anything is created, so only SetName can
// fail once the statement exists.
sts_status RvCtxSelectionCreate(RvContext context, RvCtxHandle* selection, const char* name,
                                RvOid class_oid) {
  return api_call(context, nullptr, kSelectionCall, {selection, name}, [&](RvUserAppli& app) {
    RvClass* cls = nullptr;
    RV_TRY(app.GetSchemaObject(class_oid, cls));
    RV_TRY(check_name_size(app, name));
    RvStatement& created = NewStatement(app, class_oid, RvStatement::Kind::kSelection);
    const sts_status status = created.SetName(name);
    if (failed(status)) {
      // The new statement must not outlive a refused name, as the caller gets no handle to free it
      // with. The status returned is that of SetName, not of Free.
      created.Free();
    } else {
      *selection = created.handle();
    }
    return status;
  });
}

sts_status RvCtxSelectionFree(RvContext context, RvCtxHandle selection) {
  return statement_call(context, kSelectionCall, RvStatement::Kind::kSelection, selection, {},
                        [](RvStatement& record) { return record.Free(); });
}

// `name` is not in the pointer list, so a null one reaches FindStatement, and the message then
// shows "(null)".
sts_status RvCtxSelectionGet(RvContext context, RvCtxHandle* selection, const char* name) {
  // Cleared ahead of the call, so the handle is 0 after any failure, even one that comes before
  // the body runs.
  if (selection) *selection = 0;
  return api_call(context, nullptr, kSelectionCall, {selection}, [&](RvUserAppli& app) {
    const RvStatement* const found = FindStatement(app, name);
    if (!found) return app.Fail(sts::NOSUCHSELECTION, name ? name : "(null)");
    *selection = found->handle();
    return sts::SUCCESS;
  });
}

// A selection without a name gives a null pointer and still SUCCESS. Otherwise the caller receives
// a copy of its own, which does not change with a later SetName.
sts_status RvCtxSelectionGetName(RvContext context, char** name, RvCtxHandle selection) {
  return statement_call(context, kSelectionCall, RvStatement::Kind::kSelection, selection, {name},
                        [&](RvStatement& record) {
                          *name = record.name().empty() ? nullptr
                                                        : copy_for_caller(record.name()).release();
                          return sts::SUCCESS;
                        });
}

sts_status RvCtxSelectionSetName(RvContext context, RvCtxHandle selection, const char* name) {
  return statement_call(context, kSelectionCall, RvStatement::Kind::kSelection, selection, {name},
                        [&](RvStatement& record) {
                          // The same limit as at creation, checked first so that a name that is
                          // too long leaves the old one in place.
                          RV_TRY(check_name_size(record.app(), name));
                          return record.SetName(name);
                        });
}

sts_status RvCtxSelectionGetClass(RvContext context, RvOid* class_oid, RvCtxHandle selection) {
  return statement_call(context, kSelectionCall, RvStatement::Kind::kSelection, selection,
                        {class_oid}, [&](RvStatement& record) {
                          *class_oid = record.class_oid();
                          return sts::SUCCESS;
                        });
}

// Reads the count that the record holds now; objects added later need another call.
sts_status RvCtxSelectionGetNumberObjects(RvContext context, uint32_t* count,
                                          RvCtxHandle selection) {
  return statement_call(context, kSelectionCall, RvStatement::Kind::kSelection, selection, {count},
                        [&](RvStatement& record) {
                          *count = record.objects().count();
                          return sts::SUCCESS;
                        });
}

// Adding objects, here and in RvCtxSelectionAddObjects, is admitted under kSqlCall, unlike the
// calls above that use kSelectionCall.
sts_status RvCtxSelectionAddObject(RvContext context, RvCtxHandle selection, RvOid object) {
  return statement_call(context, kSqlCall, RvStatement::Kind::kSelection, selection, {},
                        [&](RvStatement& record) {
                          record.AddObject(object);
                          return sts::SUCCESS;
                        });
}

sts_status RvCtxSelectionAddObjects(RvContext context, RvCtxHandle selection, uint32_t count,
                                    const RvOid* objects) {
  return statement_call(context, kSqlCall, RvStatement::Kind::kSelection, selection, {objects},
                        [&](RvStatement& record) {
                          // The pointer comes first and the count second, the reverse of the order
                          // of the parameters.
                          record.AddObjects({objects, count});
                          return sts::SUCCESS;
                        });
}

// Gives the kind along, as the helper takes statements of more than one kind.
sts_status RvCtxSelectionOpenStream(RvContext context, RvCtxHandle* stream, RvCtxHandle selection) {
  return open_statement_stream(context, stream, selection, RvStatement::Kind::kSelection);
}
