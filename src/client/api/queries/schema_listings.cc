// The exported calls that list the members and relatives of a class or a namespace.

#include <functional>
#include <type_traits>

#include "client/api/frame.h"
#include "client/api/id_result.h"
#include "client/api/plan_calls.h"
#include "client/api/resolve.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/namespace.h"
#include "ravonel/schema.h"

using namespace rv;

namespace {

// `list` is a member of Owner that either returns the list or computes it.
template <class Owner, class Lister>
sts_status List(RvContext context, const IdResult& result, SchemaRef ref, Lister list) {
  return api_call(context, nullptr, kObjectAccess, {result.count()}, [&](RvUserAppli& app) {
    Owner* owner = nullptr;
    RV_TRY(Resolve(app, ref, owner));
    if constexpr (std::is_invocable_v<Lister, Owner&>) {
      return result.Deliver(app, std::invoke(list, *owner));
    } else {
      RvOidArray ids;
      RV_TRY(std::invoke(list, *owner, app, ids));
      return result.Deliver(app, ids);
    }
  });
}

}  // namespace

#define RV_ALLOCATING_LISTINGS(What, Owner, member)                                            \
  sts_status RvCtxMGetAll##What(RvContext context, uint32_t* count, RvOid** oids,              \
                                const char* name) {                                            \
    return List<Owner>(context, {count, oids}, name, &Owner::member);                          \
  }                                                                                            \
  sts_status RvCtx_MGetAll##What(RvContext context, uint32_t* count, RvOid** oids, RvOid id) { \
    return List<Owner>(context, {count, oids}, id, &Owner::member);                            \
  }

#define RV_LISTINGS(What, Owner, member)                                                     \
  RV_ALLOCATING_LISTINGS(What, Owner, member)                                                \
  sts_status RvCtxGetAll##What(RvContext context, uint32_t* count, RvOid* oids,              \
                               const char* name) {                                           \
    return List<Owner>(context, {count, oids}, name, &Owner::member);                        \
  }                                                                                          \
  sts_status RvCtx_GetAll##What(RvContext context, uint32_t* count, RvOid* oids, RvOid id) { \
    return List<Owner>(context, {count, oids}, id, &Owner::member);                          \
  }

RV_LISTINGS(Attributes, RvClass, all_attributes)
RV_LISTINGS(Relationships, RvClass, all_relationships)
RV_LISTINGS(InverseRelationships, RvClass, GetAllInverseRelationships)
RV_LISTINGS(Superclasses, RvClass, all_superclasses)
RV_LISTINGS(Subclasses, RvClass, GetAllSubclasses)
RV_LISTINGS(Indexes, RvClass, all_indexes)
RV_LISTINGS(EntryPointDictionaries, RvClass, GetAllEntryPointDictionaries)
RV_LISTINGS(Subnamespaces, RvNamespace, GetAllSubnamespaces)
RV_ALLOCATING_LISTINGS(Methods, RvClass, GetAllMethods)

sts_status rv::RvCtx_MGetAllClassRelationships(RvContext context, uint32_t* count, RvOid** oids,
                                               RvOid class_oid) {
  return List<RvClass>(context, {count, oids}, class_oid, &RvClass::GetAllSuccessorOfRelationships);
}
