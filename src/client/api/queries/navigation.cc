// The exported calls that follow the links of an object.

#include "client/objects/user/navigation.h"

#include "client/api/id_result.h"
#include "client/api/plan_calls.h"
#include "client/api/read_call.h"
#include "client/api/resolve.h"
#include "client/objects/schema/relationship.h"
#include "ravonel/objects.h"

using namespace rv;

namespace {

struct Navigation {
  sts_status (RvObjMan::*load)(oid_t, RvUserObject*&);
  sts_status (*read)(RvObjMan&, RvUserObject&, RvRS&, Ids&);
  IdResult::Overflow overflow;
};

constexpr Navigation kSuccessors = {&RvObjMan::LoadObjectRelationships, ReadSuccessors,
                                    IdResult::Overflow::kCountNeeded};
constexpr Navigation kPredecessors = {&RvObjMan::LoadObjectRelationships, ReadPredecessors,
                                      IdResult::Overflow::kCountNeeded};
constexpr Navigation kAddedSuccessors = {&RvObjMan::GetObjectHandle, ReadAddedSuccessors,
                                         IdResult::Overflow::kCountZero};
constexpr Navigation kRemovedSuccessors = {&RvObjMan::GetObjectHandle, ReadRemovedSuccessors,
                                           IdResult::Overflow::kCountZero};

sts_status Navigate(RvContext context, const IdResult& result, RvOid oid, SchemaRef ref,
                    const Navigation& navigation) {
  return api_call(context, nullptr, kObjectAccess, {result.count()}, [&](RvUserAppli& app) {
    RvUserObject* object = nullptr;
    RV_TRY((app.*navigation.load)(oid, object));
    RvRS* relationship = nullptr;
    RV_TRY(Resolve(app, object->object_class(), ref, relationship));
    Ids ids;
    RV_TRY(navigation.read(app, *object, *relationship, ids));
    return result.Deliver(app, ids, navigation.overflow);
  });
}

}  // namespace

#define RV_NAVIGATION(call, Array, Relationship, navigation)                    \
  sts_status call(RvContext context, uint32_t* count, Array oids, RvOid object, \
                  Relationship ref) {                                           \
    return Navigate(context, {count, oids}, object, ref, navigation);           \
  }

#define RV_NAVIGATIONS(What)                                    \
  RV_NAVIGATION(RvCtxGet##What, RvOid*, const char*, k##What)   \
  RV_NAVIGATION(RvCtx_Get##What, RvOid*, RvOid, k##What)        \
  RV_NAVIGATION(RvCtxMGet##What, RvOid**, const char*, k##What) \
  RV_NAVIGATION(RvCtx_MGet##What, RvOid**, RvOid, k##What)

RV_NAVIGATIONS(Successors)
RV_NAVIGATIONS(Predecessors)
RV_NAVIGATIONS(AddedSuccessors)
RV_NAVIGATIONS(RemovedSuccessors)

sts_status rv::RvCtx_GetSuccessorAt(RvContext context, RvOid* successor, uint32_t position,
                                    RvOid object, RvOid relationship) {
  return read_call(context, successor, [&](RvUserAppli& app, oid_t& found) {
    RvUserObject* loaded = nullptr;
    RV_TRY(app.LoadObjectRelationships(object, loaded));
    RvRS* descriptor = nullptr;
    RV_TRY(app.GetSchemaObject(relationship, descriptor));
    const Ids successors = loaded->relationships().Find(relationship).successors();
    if (position >= successors.size()) return app.Fail(sts::OUTOFRANGE);
    found = successors[position];
    return sts::SUCCESS;
  });
}
