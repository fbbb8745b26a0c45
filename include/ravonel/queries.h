/* Finding objects by key, in a transaction or a version access. Every answer includes the changes
 * of the current transaction.
 *
 * A class, unless it is null or 0, keeps the instances of that class and of its subclasses. Without
 * M, `count` goes in as the capacity of `oids`. With M the array is allocated, to be released with
 * RvMFree; it is null when nothing is found. A null `oids` asks for the count alone. */
#ifndef RAVONEL_QUERIES_H
#define RAVONEL_QUERIES_H

#include <stdint.h>

#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The objects under a key of an entry-point dictionary. The key has 1 to 256 bytes, in the encoding
 * of the dictionary's attribute. RAVONEL_ARRAYTOOSMALL comes with the count that is needed. */
sts_status RvCtxGetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid* oids,
                                         const char* key, const char* dictionary_name,
                                         const char* class_name);
sts_status RvCtx_GetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid* oids,
                                          const char* key, RvOid dictionary, RvOid class_oid);
sts_status RvCtxMGetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid** oids,
                                          const char* key, const char* dictionary_name,
                                          const char* class_name);
sts_status RvCtx_MGetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid** oids,
                                           const char* key, RvOid dictionary, RvOid class_oid);

/* The objects under a key of an index. `key` points to the value of each criterion; that of a list
 * is one element. Objects beyond the capacity are left out without an error. */
sts_status RvCtxGetObjectsFromIndex(RvContext context, uint32_t* count, RvOid* oids,
                                    void* const* key, uint32_t criteria_count,
                                    const char* index_name, const char* class_name);
sts_status RvCtx_GetObjectsFromIndex(RvContext context, uint32_t* count, RvOid* oids,
                                     void* const* key, uint32_t criteria_count, RvOid index,
                                     RvOid class_oid);
sts_status RvCtxMGetObjectsFromIndex(RvContext context, uint32_t* count, RvOid** oids,
                                     void* const* key, uint32_t criteria_count,
                                     const char* index_name, const char* class_name);
sts_status RvCtx_MGetObjectsFromIndex(RvContext context, uint32_t* count, RvOid** oids,
                                      void* const* key, uint32_t criteria_count, RvOid index,
                                      RvOid class_oid);

/* The same with a flat key: for each criterion a uint8_t RvTypeCode, an unaligned little-endian
 * uint16_t length, and that many bytes. A boolean is one byte; a date, timestamp (UTC), interval or
 * numeric is text; any other value is as in memory. Type 0 with length 0 is no value. */
sts_status RvCtx_GetObjectsFromIndexFlat(RvContext context, uint32_t* count, RvOid* oids,
                                         const void* flat_key, uint32_t criteria_count, RvOid index,
                                         RvOid class_oid);
sts_status RvCtx_MGetObjectsFromIndexFlat(RvContext context, uint32_t* count, RvOid** oids,
                                          const void* flat_key, uint32_t criteria_count,
                                          RvOid index, RvOid class_oid);

#ifdef __cplusplus
}
#endif

#endif
