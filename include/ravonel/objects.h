/* The classes, links and cache residence of objects, in a transaction or a version access. Every
 * answer includes the changes of the current transaction. */
#ifndef RAVONEL_OBJECTS_H
#define RAVONEL_OBJECTS_H

#include <stdint.h>

#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

sts_status RvCtxGetObjectClass(RvContext context, RvOid* class_oid, RvOid object);
/* Replaces each id by that of the object's class. A failure leaves the array as it was. */
sts_status RvCtxGetObjectsClasses(RvContext context, RvOid* oids, uint32_t count);

/* Whether the object is an instance of the class or of one of its subclasses. */
sts_status RvCtxIsInstanceOf(RvContext context, RvBoolean* result, RvOid object,
                             const char* class_name);
sts_status RvCtx_IsInstanceOf(RvContext context, RvBoolean* result, RvOid object, RvOid class_oid);

/* With the instances of the subclasses, and without. */
sts_status RvCtxGetInstancesNumber(RvContext context, uint32_t* count, const char* class_name);
sts_status RvCtx_GetInstancesNumber(RvContext context, uint32_t* count, RvOid class_oid);
sts_status RvCtxGetOwnInstancesNumber(RvContext context, uint32_t* count, const char* class_name);
sts_status RvCtx_GetOwnInstancesNumber(RvContext context, uint32_t* count, RvOid class_oid);

/* The bytes of the object as it is stored. */
sts_status RvCtxObjectSize(RvContext context, uint32_t* size, RvOid object);

/* The objects that this one refers to by the relationship.
 *
 * Without M, `count` goes in as the capacity of `oids`; when that is too small the call fails with
 * RAVONEL_ARRAYTOOSMALL and the count that is needed. With M the array is allocated, to be released
 * with RvMFree; it is null when there is no object. A null `oids` asks for the count alone. */
sts_status RvCtxGetSuccessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                              const char* relationship_name);
sts_status RvCtx_GetSuccessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                               RvOid relationship);
sts_status RvCtxMGetSuccessors(RvContext context, uint32_t* count, RvOid** oids, RvOid object,
                               const char* relationship_name);
sts_status RvCtx_MGetSuccessors(RvContext context, uint32_t* count, RvOid** oids, RvOid object,
                                RvOid relationship);

/* The objects that refer to this one by the relationship. */
sts_status RvCtxGetPredecessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                                const char* relationship_name);
sts_status RvCtx_GetPredecessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                                 RvOid relationship);
sts_status RvCtxMGetPredecessors(RvContext context, uint32_t* count, RvOid** oids, RvOid object,
                                 const char* relationship_name);
sts_status RvCtx_MGetPredecessors(RvContext context, uint32_t* count, RvOid** oids, RvOid object,
                                  RvOid relationship);

/* The successors that the transaction has added, and those that it has removed. Here
 * RAVONEL_ARRAYTOOSMALL leaves the count 0. */
sts_status RvCtxGetAddedSuccessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                                   const char* relationship_name);
sts_status RvCtx_GetAddedSuccessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                                    RvOid relationship);
sts_status RvCtxMGetAddedSuccessors(RvContext context, uint32_t* count, RvOid** oids, RvOid object,
                                    const char* relationship_name);
sts_status RvCtx_MGetAddedSuccessors(RvContext context, uint32_t* count, RvOid** oids, RvOid object,
                                     RvOid relationship);
sts_status RvCtxGetRemovedSuccessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                                     const char* relationship_name);
sts_status RvCtx_GetRemovedSuccessors(RvContext context, uint32_t* count, RvOid* oids, RvOid object,
                                      RvOid relationship);
sts_status RvCtxMGetRemovedSuccessors(RvContext context, uint32_t* count, RvOid** oids,
                                      RvOid object, const char* relationship_name);
sts_status RvCtx_MGetRemovedSuccessors(RvContext context, uint32_t* count, RvOid** oids,
                                       RvOid object, RvOid relationship);

enum { RV_LOAD_FULL_OBJECT = 1, RV_LOAD_ATTRIBUTES = 2, RV_LOAD_RELATIONSHIPS = 3 };

/* Reads many objects into the cache at once, which is much faster than touching them one by one.
 * RvCtxGetConfigurationInfo tells how many. The variadic form takes `count` ids and loads fully. */
sts_status RvCtxLoadObjects(RvContext context, uint32_t count, ...);
sts_status RvCtxLoadNumObjects(RvContext context, uint32_t count, const RvOid* oids, uint32_t mode);

/* Drops objects from the cache. Schema objects, and those that the transaction has changed, stay.
 */
sts_status RvCtxFreeObjects(RvContext context, uint32_t count, ...);
sts_status RvCtxFreeNumObjects(RvContext context, uint32_t count, const RvOid* oids);

#ifdef __cplusplus
}
#endif

#endif
