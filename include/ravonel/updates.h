/* Locking, creating, changing and removing objects, in a transaction.
 *
 * Changes stay in the context until the commit, which also checks them against the schema. In
 * DATA_DEFINITION mode a transaction changes either the schema or instances of user classes; trying
 * both is RAVONEL_INVALMODIF.
 *
 * One call locks or creates at most as many objects as RvCtxGetConfigurationInfo gives for index
 * 0; more is RAVONEL_EXCEEDSLIMIT. */
#ifndef RAVONEL_UPDATES_H
#define RAVONEL_UPDATES_H

#include "ravonel/errors.h"
#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Locks. They last until the transaction ends. */

/* Followed by `count` pairs of an RvOid and an RvLock. */
sts_status RvCtxLockObjects(RvContext context, uint32_t count, ...);
sts_status RvCtxLockNumObjects(RvContext context, uint32_t count, const RvOid* objects,
                               const RvLock* modes);

/* Locks the objects under an entry-point key; with a class, only its instances. */
sts_status RvCtxLockObjectsFromEntryPoint(RvContext context, RvLock mode, const char* key,
                                          const char* dictionary, const char* class_name);
sts_status RvCtx_LockObjectsFromEntryPoint(RvContext context, RvLock mode, const char* key,
                                           RvOid dictionary, RvOid class_id);

/* ---- Objects */

sts_status RvCtxCreateObject(RvContext context, RvOid* object, const char* class_name);
sts_status RvCtx_CreateObject(RvContext context, RvOid* object, RvOid class_id);
sts_status RvCtxCreateNumObjects(RvContext context, uint32_t count, RvOid* objects,
                                 const char* class_name);
sts_status RvCtx_CreateNumObjects(RvContext context, uint32_t count, RvOid* objects,
                                  RvOid class_id);

/* Reserves ids, so that creating objects need not ask the server for each. `count` goes in as the
 * number wanted and comes out as the number in reserve. */
sts_status RvCtxPreallocateObjects(RvContext context, uint32_t* count);
sts_status RvCtxNumPreallocatedObjects(RvContext context, uint32_t* count);

/* Also takes the object out of every relationship, index and entry-point dictionary. */
sts_status RvCtxRemoveObject(RvContext context, RvOid object);

/* ---- Values */

/* A type for RvCtxSetValue that gives the encoding of a string, in the place of the attribute's. */
#define RV_ENCODED_TYPE(type, encoding) ((uint32_t)(type) | (uint32_t)(encoding) << 16)

/* `value` points to the value, or to the first element of a list. `rank` is 1 for a list, and the
 * uint32_t number of its elements then follows; otherwise it is 0. A null `value` is the NULL
 * string or, with rank 0, the empty list. A list, BYTES or media value given with rank 1 and 0
 * elements is the empty value, whether or not `value` is null; SQL reads it as such, never as NULL,
 * and a NOT NULL attribute takes it. Elements counted with a null `value` are RAVONEL_NULLPOINTER.
 * NULL is RV_NULL. Numerics are converted in place to the attribute's precision and scale; nothing
 * else is written through `value`. */
sts_status RvCtxSetValue(RvContext context, RvOid object, const char* attribute, RvTypeCode type,
                         const void* value, uint32_t rank, ...);
sts_status RvCtx_SetValue(RvContext context, RvOid object, RvOid attribute, RvTypeCode type,
                          const void* value, uint32_t rank, ...);

/* Replaces or appends `count` elements of a list, or bytes of a text, from `first`: an index from
 * 0, RV_END_OFFSET or RV_CURRENT_OFFSET; `elements` may be null when `count` is 0. With
 * `discard_after` the value ends with them. Large
 * values go to the server as they are written. Not for an attribute that is indexed or has an
 * entry-point dictionary. Numerics are converted in place. */
sts_status RvCtxSetListElements(RvContext context, RvOid object, const char* attribute,
                                RvTypeCode type, const void* elements, uint32_t count,
                                uint32_t first, RvBoolean discard_after);
sts_status RvCtx_SetListElements(RvContext context, RvOid object, RvOid attribute, RvTypeCode type,
                                 const void* elements, uint32_t count, uint32_t first,
                                 RvBoolean discard_after);

/* The attribute then reads as its default. RAVONEL_NOVALUE when it already did. */
sts_status RvCtxRemoveValue(RvContext context, RvOid object, const char* attribute);
sts_status RvCtx_RemoveValue(RvContext context, RvOid object, RvOid attribute);

/* ---- Successors. Each call also changes the inverse relationship of the successors. */

/* With RVAFTER one more argument follows: the RvOid of the successor to come after. Add refuses an
 * object that is a successor already; Set moves it. */
sts_status RvCtxAddSuccessor(RvContext context, RvOid object, const char* relationship,
                             RvOid successor, RvWhere where, ...);
sts_status RvCtx_AddSuccessor(RvContext context, RvOid object, RvOid relationship, RvOid successor,
                              RvWhere where, ...);
sts_status RvCtxSetSuccessor(RvContext context, RvOid object, const char* relationship,
                             RvOid successor, RvWhere where, ...);
sts_status RvCtx_SetSuccessor(RvContext context, RvOid object, RvOid relationship, RvOid successor,
                              RvWhere where, ...);

/* Append or remove `count` successors: the RvOid arguments that follow, or those of an array. */
sts_status RvCtxAddSuccessors(RvContext context, RvOid object, const char* relationship,
                              uint32_t count, ...);
sts_status RvCtx_AddSuccessors(RvContext context, RvOid object, RvOid relationship, uint32_t count,
                               ...);
sts_status RvCtxAddNumSuccessors(RvContext context, RvOid object, const char* relationship,
                                 uint32_t count, const RvOid* successors);
sts_status RvCtx_AddNumSuccessors(RvContext context, RvOid object, RvOid relationship,
                                  uint32_t count, const RvOid* successors);
sts_status RvCtxRemoveSuccessors(RvContext context, RvOid object, const char* relationship,
                                 uint32_t count, ...);
sts_status RvCtx_RemoveSuccessors(RvContext context, RvOid object, RvOid relationship,
                                  uint32_t count, ...);
sts_status RvCtxRemoveNumSuccessors(RvContext context, RvOid object, const char* relationship,
                                    uint32_t count, const RvOid* successors);
sts_status RvCtx_RemoveNumSuccessors(RvContext context, RvOid object, RvOid relationship,
                                     uint32_t count, const RvOid* successors);

/* RAVONEL_NOSUCCESSORS when there are none. */
sts_status RvCtxRemoveAllSuccessors(RvContext context, RvOid object, const char* relationship);
sts_status RvCtx_RemoveAllSuccessors(RvContext context, RvOid object, RvOid relationship);

/* ---- Linking stored objects by key, in the server.
 *
 * A key is an array of attribute ids. An index is a unique one over that key, or 0 for a temporary
 * one. `preserve_order` and `max_successors` are those of the relationship that leaves that class.
 */

/* Gives each instance of `source_class`, as its successor by `relationship`, the instance of
 * `target_class` whose key equals its foreign key. */
sts_status RvCtx_BuildOneToManyRelationship(RvContext context, RvOid relationship,
                                            RvOid target_class, const RvOid* key,
                                            RvOid source_class, const RvOid* foreign_key,
                                            uint32_t key_count, RvOid target_index,
                                            RvBoolean unique, RvBoolean preserve_order,
                                            uint32_t max_successors);

/* In these two, each instance of `link_class` names an A and a B to be linked, by the attributes
 * `a_in_link` and `b_in_link`. Here `relationship` leads from each B to its one A. */
sts_status RvCtx_BuildOneToManyOrderedRelationship(
    RvContext context, RvOid relationship, RvOid a_class, const RvOid* a_key, uint32_t a_key_count,
    RvOid b_class, const RvOid* b_key, uint32_t b_key_count, RvOid link_class,
    const RvOid* a_in_link, const RvOid* b_in_link, RvOid a_index, RvOid b_index, RvBoolean unique,
    RvBoolean a_preserve_order, uint32_t a_max_successors);

/* Here it leads from A to B. */
sts_status RvCtx_BuildManyToManyRelationship(RvContext context, RvOid relationship, RvOid a_class,
                                             const RvOid* a_key, uint32_t a_key_count,
                                             RvOid b_class, const RvOid* b_key,
                                             uint32_t b_key_count, RvOid link_class,
                                             const RvOid* a_in_link, const RvOid* b_in_link,
                                             RvOid a_index, RvOid b_index, RvBoolean unique,
                                             RvBoolean a_preserve_order, uint32_t a_max_successors,
                                             RvBoolean b_preserve_order, uint32_t b_max_successors);

#ifdef __cplusplus
}
#endif

#endif
