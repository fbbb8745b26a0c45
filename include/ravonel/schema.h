/* Asking about the schema, in a transaction or a version access. A name may be qualified by the
 * dotted path of its namespace, and its letter case does not matter. */
#ifndef RAVONEL_SCHEMA_H
#define RAVONEL_SCHEMA_H

#include <stdint.h>

#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Schema objects by name. */
sts_status RvCtxGetClass(RvContext context, RvOid* oid, const char* name);
sts_status RvCtxGetAttribute(RvContext context, RvOid* oid, const char* name);
sts_status RvCtxGetRelationship(RvContext context, RvOid* oid, const char* name);
sts_status RvCtxGetIndex(RvContext context, RvOid* oid, const char* name);
sts_status RvCtxGetEntryPointDictionary(RvContext context, RvOid* oid, const char* name);
sts_status RvCtxGetNamespace(RvContext context, RvOid* oid, const char* path);

/* The members of a class by name, inherited ones included. An inverse relationship is one that the
 * class has only because another relationship leads to it. */
sts_status RvCtxGetClassAttribute(RvContext context, RvOid* oid, const char* class_name,
                                  const char* name);
sts_status RvCtx_GetClassAttribute(RvContext context, RvOid* oid, RvOid class_oid,
                                   const char* name);
sts_status RvCtxGetClassRelationship(RvContext context, RvOid* oid, const char* class_name,
                                     const char* name);
sts_status RvCtx_GetClassRelationship(RvContext context, RvOid* oid, RvOid class_oid,
                                      const char* name);
sts_status RvCtxGetClassInverseRelationship(RvContext context, RvOid* oid, const char* class_name,
                                            const char* name);
sts_status RvCtx_GetClassInverseRelationship(RvContext context, RvOid* oid, RvOid class_oid,
                                             const char* name);
sts_status RvCtxGetClassMethod(RvContext context, RvOid* oid, const char* class_name,
                               const char* name);
sts_status RvCtx_GetClassMethod(RvContext context, RvOid* oid, RvOid class_oid, const char* name);

/* The attribute of the class that has this entry-point dictionary. */
sts_status RvCtx_GetClassAttributeFromDictionary(RvContext context, RvOid* attribute,
                                                 RvOid dictionary, RvOid class_oid);

/* The instance of RvType that describes the attribute's values. */
sts_status RvCtx_GetAttributeType(RvContext context, RvOid* type, RvOid attribute);

/* RAVONEL_NONAMSPC for an object of the root namespace. A method is in that of its class. */
sts_status RvCtxGetObjectNamespace(RvContext context, RvOid* namespace_oid, RvOid schema_object);
/* Release the name with RvMFree. */
sts_status RvCtxMGetObjectFullName(RvContext context, char** name, RvOid schema_object);

/* Whether the object is one of those that every database begins with. */
sts_status RvCtxIsPredefinedObject(RvContext context, RvBoolean* result, RvOid object);
/* Whether it is predefined or extends the meta-schema. */
sts_status RvCtxIsMetaSchemaObject(RvContext context, RvBoolean* result, RvOid object);
/* Whether it is a class of the meta-schema whose instances are held by namespaces. */
sts_status RvCtxIsWithNamespaceSchemaObject(RvContext context, RvBoolean* result, RvOid object);

/* Listings, at every depth of inheritance.
 *
 * Without M, `count` goes in as the capacity of `oids`; when that is too small the call fails with
 * RAVONEL_ARRAYTOOSMALL and the count 0. With M the array is allocated, to be released with
 * RvMFree; it is null when the list is empty. In both forms a null `oids` asks for the count alone.
 */
sts_status RvCtxGetAllAttributes(RvContext context, uint32_t* count, RvOid* oids,
                                 const char* class_name);
sts_status RvCtx_GetAllAttributes(RvContext context, uint32_t* count, RvOid* oids, RvOid class_oid);
sts_status RvCtxMGetAllAttributes(RvContext context, uint32_t* count, RvOid** oids,
                                  const char* class_name);
sts_status RvCtx_MGetAllAttributes(RvContext context, uint32_t* count, RvOid** oids,
                                   RvOid class_oid);

sts_status RvCtxGetAllRelationships(RvContext context, uint32_t* count, RvOid* oids,
                                    const char* class_name);
sts_status RvCtx_GetAllRelationships(RvContext context, uint32_t* count, RvOid* oids,
                                     RvOid class_oid);
sts_status RvCtxMGetAllRelationships(RvContext context, uint32_t* count, RvOid** oids,
                                     const char* class_name);
sts_status RvCtx_MGetAllRelationships(RvContext context, uint32_t* count, RvOid** oids,
                                      RvOid class_oid);

sts_status RvCtxGetAllInverseRelationships(RvContext context, uint32_t* count, RvOid* oids,
                                           const char* class_name);
sts_status RvCtx_GetAllInverseRelationships(RvContext context, uint32_t* count, RvOid* oids,
                                            RvOid class_oid);
sts_status RvCtxMGetAllInverseRelationships(RvContext context, uint32_t* count, RvOid** oids,
                                            const char* class_name);
sts_status RvCtx_MGetAllInverseRelationships(RvContext context, uint32_t* count, RvOid** oids,
                                             RvOid class_oid);

sts_status RvCtxGetAllSuperclasses(RvContext context, uint32_t* count, RvOid* oids,
                                   const char* class_name);
sts_status RvCtx_GetAllSuperclasses(RvContext context, uint32_t* count, RvOid* oids,
                                    RvOid class_oid);
sts_status RvCtxMGetAllSuperclasses(RvContext context, uint32_t* count, RvOid** oids,
                                    const char* class_name);
sts_status RvCtx_MGetAllSuperclasses(RvContext context, uint32_t* count, RvOid** oids,
                                     RvOid class_oid);

sts_status RvCtxGetAllSubclasses(RvContext context, uint32_t* count, RvOid* oids,
                                 const char* class_name);
sts_status RvCtx_GetAllSubclasses(RvContext context, uint32_t* count, RvOid* oids, RvOid class_oid);
sts_status RvCtxMGetAllSubclasses(RvContext context, uint32_t* count, RvOid** oids,
                                  const char* class_name);
sts_status RvCtx_MGetAllSubclasses(RvContext context, uint32_t* count, RvOid** oids,
                                   RvOid class_oid);

sts_status RvCtxGetAllIndexes(RvContext context, uint32_t* count, RvOid* oids,
                              const char* class_name);
sts_status RvCtx_GetAllIndexes(RvContext context, uint32_t* count, RvOid* oids, RvOid class_oid);
sts_status RvCtxMGetAllIndexes(RvContext context, uint32_t* count, RvOid** oids,
                               const char* class_name);
sts_status RvCtx_MGetAllIndexes(RvContext context, uint32_t* count, RvOid** oids, RvOid class_oid);

sts_status RvCtxGetAllEntryPointDictionaries(RvContext context, uint32_t* count, RvOid* oids,
                                             const char* class_name);
sts_status RvCtx_GetAllEntryPointDictionaries(RvContext context, uint32_t* count, RvOid* oids,
                                              RvOid class_oid);
sts_status RvCtxMGetAllEntryPointDictionaries(RvContext context, uint32_t* count, RvOid** oids,
                                              const char* class_name);
sts_status RvCtx_MGetAllEntryPointDictionaries(RvContext context, uint32_t* count, RvOid** oids,
                                               RvOid class_oid);

sts_status RvCtxGetAllSubnamespaces(RvContext context, uint32_t* count, RvOid* oids,
                                    const char* namespace_name);
sts_status RvCtx_GetAllSubnamespaces(RvContext context, uint32_t* count, RvOid* oids,
                                     RvOid namespace_oid);
sts_status RvCtxMGetAllSubnamespaces(RvContext context, uint32_t* count, RvOid** oids,
                                     const char* namespace_name);
sts_status RvCtx_MGetAllSubnamespaces(RvContext context, uint32_t* count, RvOid** oids,
                                      RvOid namespace_oid);

/* The class's own methods, then those of each superclass. */
sts_status RvCtxMGetAllMethods(RvContext context, uint32_t* count, RvOid** oids,
                               const char* class_name);
sts_status RvCtx_MGetAllMethods(RvContext context, uint32_t* count, RvOid** oids, RvOid class_oid);

enum { RV_MAX_CRITERIA = 4 };
enum { RVDESCEND = 0, RVASCEND = 1 };

typedef struct RvIndexCriterion {
  RvOid attribute;
  RvTypeCode type;
  uint32_t size;  /* the bytes of a value or list element; the most characters of a string */
  uint32_t order; /* RVASCEND or RVDESCEND */
} RvIndexCriterion;

typedef struct RvIndexCriteriaInfo {
  RvOid index;
  uint32_t criteria_count;
  RvIndexCriterion criteria[RV_MAX_CRITERIA];
} RvIndexCriteriaInfo;

/* The number of entries that the server holds, the criteria, and the indexed classes. Every output
 * may be null, but `classes` needs `class_count`, which without M goes in as its capacity. */
sts_status RvCtxGetIndexInfo(RvContext context, const char* index_name, uint32_t* entries,
                             RvIndexCriteriaInfo* criteria, uint32_t* class_count, RvOid* classes);
sts_status RvCtx_GetIndexInfo(RvContext context, RvOid index, uint32_t* entries,
                              RvIndexCriteriaInfo* criteria, uint32_t* class_count, RvOid* classes);
sts_status RvCtxMGetIndexInfo(RvContext context, const char* index_name, uint32_t* entries,
                              RvIndexCriteriaInfo** criteria, uint32_t* class_count,
                              RvOid** classes);
sts_status RvCtx_MGetIndexInfo(RvContext context, RvOid index, uint32_t* entries,
                               RvIndexCriteriaInfo** criteria, uint32_t* class_count,
                               RvOid** classes);

enum { RV_KEY_DESCRIPTOR_SIZE = 38 };

/* The layout of the index's keys as the server knows it. Needs only a connection. */
sts_status RvCtxGetIndexKeyDesc(RvContext context, RvOid index, void* descriptor, uint32_t* size);

#ifdef __cplusplus
}
#endif

#endif
