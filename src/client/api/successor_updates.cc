/*
 * Changes the successors of an object in a relationship, and builds relationships over existing
 * keys. The exported functions for successors come in pairs, one taking the relationship by name
 * and one by id, and SchemaRef accepts both. Each picks a member function of RvUserObject and the
 * name to report, then hands them to a helper that opens the update call, finds the object and the
 * relationship, and applies the member. The build functions pack their arguments into link ends
 * and go through build_call, which looks up the relationship by id.
 */
#include "client/api/property_target.h"
#include "client/api/update_frame.h"
#include "client/api/variadic.h"
#include "ravonel/updates.h"

using namespace rv;

namespace {

using PlaceOne = sts_status (RvUserObject::*)(RvObjMan&, RvRS&, oid_t, RvWhere, oid_t);
using ChangeMany = sts_status (RvUserObject::*)(RvObjMan&, RvRS&, Ids);

// Typed as PlaceOne so that place() can serve adding and setting alike; a member with another
// signature would not compile here.
constexpr PlaceOne kAddOne = &RvUserObject::AddSuccessor;
constexpr PlaceOne kSetOne = &RvUserObject::SetSuccessor;
// The same for whole lists: change_many() does not know whether it adds or removes.
constexpr ChangeMany kAddMany = &RvUserObject::AddSuccessors;
constexpr ChangeMany kRemoveMany = &RvUserObject::RemoveSuccessors;

// Adds or sets one successor. The caller's va_list holds at most one argument of interest, the
// object to place the successor after.
sts_status place(RvContext context, const char* name, PlaceOne change, RvOid oid, SchemaRef which,
                 RvOid successor, RvWhere where, va_list arguments) {
  // Read only for RVAFTER, because reading an argument that was not passed is undefined. The
  // application must pass it with the type RvOid, since the compiler converts no variadic argument
  // to it. For other positions the reference is 0.
  const RvOid reference = where == RVAFTER ? va_arg(arguments, RvOid) : 0;
  return update_call(context, name, {}, [&](RvUserAppli& app) {
    return with_relationship(app, oid, which, [&](RvUserObject& object, RvRS& relationship) {
      // The member is chosen by the exported function; the order of successor, position and
      // reference is the one that PlaceOne fixes.
      return (object.*change)(app, relationship, successor, where, reference);
    });
  });
}

// Common end of the array and the listed forms, run inside an update call that they have already
// opened.
sts_status change_many(RvUserAppli& app, ChangeMany change, RvOid oid, SchemaRef which,
                       uint32_t count, const RvOid* successors) {
  // Comes before the pointer test, so an empty list is reported as INVALNB even when its pointer
  // is null, as the data of an empty array may be.
  if (count == 0) return app.Fail(sts::INVALNB, count);
  // Matters for the array form, where the pointer comes from the application.
  if (!successors) return app.Fail(sts::NULLPOINTER);
  return with_relationship(app, oid, which, [&](RvUserObject& object, RvRS& relationship) {
    return (object.*change)(app, relationship, {successors, count});
  });
}

// Uses the application's array where it lies, so it must hold at least `count` ids and stay
// unchanged until the call returns.
sts_status change_array(RvContext context, const char* name, ChangeMany change, RvOid oid,
                        SchemaRef which, uint32_t count, const RvOid* successors) {
  return update_call(context, name, {}, [&](RvUserAppli& app) {
    return change_many(app, change, oid, which, count, successors);
  });
}

// Turns variadic arguments into an array and then works like change_array.
sts_status change_listed(RvContext context, const char* name, ChangeMany change, RvOid oid,
                         SchemaRef which, uint32_t count, va_list arguments) {
  return update_call(context, name, {}, [&](RvUserAppli& app) {
    // Gathered inside the update call, so no argument is read unless the body runs. With a count
    // of 3, exactly three ids are taken; the application must have passed at least that many, each
    // as an RvOid.
    RvOidArray successors(count);
    for (oid_t& successor : successors) successor = va_arg(arguments, RvOid);
    // The array lives until change_many has returned, so passing its data is enough.
    return change_many(app, change, oid, which, count, successors.data());
  });
}

// Takes no list, so it skips change_many and its tests of count and pointer.
sts_status remove_all(RvContext context, const char* name, RvOid oid, SchemaRef which) {
  return update_call(context, name, {}, [&](RvUserAppli& app) {
    return with_relationship(app, oid, which, [&](RvUserObject& object, RvRS& relationship) {
      return object.RemoveAllSuccessors(app, relationship);
    });
  });
}

// Runs `build(RvUserAppli&, RvRS&)`. A key has at least one attribute.
template <class Build>
sts_status build_call(RvContext context, const char* name, std::initializer_list<const void*> keys,
                      std::initializer_list<uint32_t> key_counts, RvOid relationship_id,
                      Build build) {
  return api_call(context, name, kUpdateAccess, keys, [&](RvUserAppli& app) {
    // Every count is tested before the schema is touched: with counts of 2 and 0 the call fails
    // with INVALNB for the 0, and no relationship is looked up.
    for (const uint32_t count : key_counts) {
      if (count == 0) return app.Fail(sts::INVALNB, count);
    }
    RvRS* relationship = nullptr;
    // A failed lookup returns here, so `build` never sees a null relationship.
    RV_TRY(app.GetSchemaObject(relationship_id, relationship));
    return build(app, *relationship);
  });
}

}  // namespace

// `where` is the last fixed parameter, the point after which the variadic arguments begin. One
// more RvOid is expected there for RVAFTER and nothing otherwise.
sts_status RvCtxAddSuccessor(RvContext context, RvOid object, const char* relationship,
                             RvOid successor, RvWhere where, ...) {
  RV_WITH_ARGUMENTS(where, place(context, "RvAddSuccessor", kAddOne, object, relationship,
                                 successor, where, arguments));
}

// Reports under the same name as the call that takes the relationship by name.
sts_status RvCtx_AddSuccessor(RvContext context, RvOid object, RvOid relationship, RvOid successor,
                              RvWhere where, ...) {
  RV_WITH_ARGUMENTS(where, place(context, "RvAddSuccessor", kAddOne, object, relationship,
                                 successor, where, arguments));
}

// Takes the same arguments as adding, the optional reference included; only the member function
// differs.
sts_status RvCtxSetSuccessor(RvContext context, RvOid object, const char* relationship,
                             RvOid successor, RvWhere where, ...) {
  RV_WITH_ARGUMENTS(where, place(context, "RvSetSuccessor", kSetOne, object, relationship,
                                 successor, where, arguments));
}

sts_status RvCtx_SetSuccessor(RvContext context, RvOid object, RvOid relationship, RvOid successor,
                              RvWhere where, ...) {
  RV_WITH_ARGUMENTS(where, place(context, "RvSetSuccessor", kSetOne, object, relationship,
                                 successor, where, arguments));
}

// Here `count` is the last fixed parameter, and that many RvOid arguments follow it.
sts_status RvCtxAddSuccessors(RvContext context, RvOid object, const char* relationship,
                              uint32_t count, ...) {
  RV_WITH_ARGUMENTS(count, change_listed(context, "RvAddSuccessors", kAddMany, object, relationship,
                                         count, arguments));
}

sts_status RvCtx_AddSuccessors(RvContext context, RvOid object, RvOid relationship, uint32_t count,
                               ...) {
  RV_WITH_ARGUMENTS(count, change_listed(context, "Rv_AddSuccessors", kAddMany, object,
                                         relationship, count, arguments));
}

// For applications that know the number of successors only at run time; the variadic form needs it
// fixed in the source.
sts_status RvCtxAddNumSuccessors(RvContext context, RvOid object, const char* relationship,
                                 uint32_t count, const RvOid* successors) {
  return change_array(context, "RvAddNumSuccessors", kAddMany, object, relationship, count,
                      successors);
}

sts_status RvCtx_AddNumSuccessors(RvContext context, RvOid object, RvOid relationship,
                                  uint32_t count, const RvOid* successors) {
  return change_array(context, "Rv_AddNumSuccessors", kAddMany, object, relationship, count,
                      successors);
}

sts_status RvCtxRemoveSuccessors(RvContext context, RvOid object, const char* relationship,
                                 uint32_t count, ...) {
  RV_WITH_ARGUMENTS(count, change_listed(context, "RvRemoveSuccessors", kRemoveMany, object,
                                         relationship, count, arguments));
}

sts_status RvCtx_RemoveSuccessors(RvContext context, RvOid object, RvOid relationship,
                                  uint32_t count, ...) {
  RV_WITH_ARGUMENTS(count, change_listed(context, "Rv_RemoveSuccessors", kRemoveMany, object,
                                         relationship, count, arguments));
}

// Reported with a shortened name, here and in the form by id, so look for RvRmNumSuccessors when
// tracing a message back to this call.
sts_status RvCtxRemoveNumSuccessors(RvContext context, RvOid object, const char* relationship,
                                    uint32_t count, const RvOid* successors) {
  return change_array(context, "RvRmNumSuccessors", kRemoveMany, object, relationship, count,
                      successors);
}

sts_status RvCtx_RemoveNumSuccessors(RvContext context, RvOid object, RvOid relationship,
                                     uint32_t count, const RvOid* successors) {
  return change_array(context, "Rv_RmNumSuccessors", kRemoveMany, object, relationship, count,
                      successors);
}

// Needs no count, because the relationship itself tells what there is to remove.
sts_status RvCtxRemoveAllSuccessors(RvContext context, RvOid object, const char* relationship) {
  return remove_all(context, "RvRemoveAllSuccessors", object, relationship);
}

sts_status RvCtx_RemoveAllSuccessors(RvContext context, RvOid object, RvOid relationship) {
  return remove_all(context, "Rv_RemoveAllSuccessors", object, relationship);
}

sts_status RvCtx_BuildOneToManyRelationship(RvContext context, RvOid relationship,
                                            RvOid target_class, const RvOid* key,
                                            RvOid source_class, const RvOid* foreign_key,
                                            uint32_t key_count, RvOid target_index,
                                            RvBoolean unique, RvBoolean preserve_order,
                                            uint32_t max_successors) {
  // Filled by position, so the order must follow the members of RvLinkEnd. The foreign key takes
  // the place that the link class's attributes have in the two functions below. One count serves
  // both arrays: a key_count of 2 takes two ids from `key` and two from `foreign_key`.
  const RvLinkEnd target = {target_class, {key, key_count}, {foreign_key, key_count},
                            target_index, preserve_order,   max_successors};
  return build_call(context, "Rv_BuildOneToManyRelationship", {key, foreign_key}, {key_count},
                    relationship, [&](RvUserAppli& app, RvRS& built) {
                      return built.BuildOneToMany(app, target, source_class, unique);
                    });
}

// Joins two classes through a link class. Each end has its own count, which covers both its key
// and its attributes in the link: with a_key_count 1 and b_key_count 2, a_in_link holds one id and
// b_in_link two.
sts_status RvCtx_BuildOneToManyOrderedRelationship(
    RvContext context, RvOid relationship, RvOid a_class, const RvOid* a_key, uint32_t a_key_count,
    RvOid b_class, const RvOid* b_key, uint32_t b_key_count, RvOid link_class,
    const RvOid* a_in_link, const RvOid* b_in_link, RvOid a_index, RvOid b_index, RvBoolean unique,
    RvBoolean a_preserve_order, uint32_t a_max_successors) {
  const RvLinkEnd a = {a_class, {a_key, a_key_count}, {a_in_link, a_key_count},
                       a_index, a_preserve_order,     a_max_successors};
  // The last two members are left to their defaults, since this call takes an order and a limit
  // for the `a` end only.
  const RvLinkEnd b = {b_class, {b_key, b_key_count}, {b_in_link, b_key_count}, b_index};
  // All four arrays and both counts are handed over for checking before the relationship is looked
  // up.
  return build_call(context, "Rv_BuildOneToManyOrderedRelationship",
                    {a_key, b_key, a_in_link, b_in_link}, {a_key_count, b_key_count}, relationship,
                    [&](RvUserAppli& app, RvRS& built) {
                      return built.BuildOneToManyOrdered(app, a, b, link_class, unique);
                    });
}

sts_status RvCtx_BuildManyToManyRelationship(
    RvContext context, RvOid relationship, RvOid a_class, const RvOid* a_key, uint32_t a_key_count,
    RvOid b_class, const RvOid* b_key, uint32_t b_key_count, RvOid link_class,
    const RvOid* a_in_link, const RvOid* b_in_link, RvOid a_index, RvOid b_index, RvBoolean unique,
    RvBoolean a_preserve_order, uint32_t a_max_successors, RvBoolean b_preserve_order,
    uint32_t b_max_successors) {
  // Both ends are complete here, so each direction can have its own index, order and limit.
  // Swapping the two ends would swap the directions, as BuildManyToMany tells them apart by
  // position.
  const RvLinkEnd a = {a_class, {a_key, a_key_count}, {a_in_link, a_key_count},
                       a_index, a_preserve_order,     a_max_successors};
  const RvLinkEnd b = {b_class, {b_key, b_key_count}, {b_in_link, b_key_count},
                       b_index, b_preserve_order,     b_max_successors};
  return build_call(context, "Rv_BuildManyToManyRelationship", {a_key, b_key, a_in_link, b_in_link},
                    {a_key_count, b_key_count}, relationship, [&](RvUserAppli& app, RvRS& built) {
                      return built.BuildManyToMany(app, a, b, link_class, unique);
                    });
}
