/* Reading attribute values, in a transaction or a version access.
 *
 * An object without a value of its own for an attribute gives the attribute's default, and
 * `is_default` is then 1. `rank` is 1 for a list with elements and otherwise 0. Unless said
 * otherwise an output may be null. */
#ifndef RAVONEL_VALUES_H
#define RAVONEL_VALUES_H

#include "ravonel/errors.h"
#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value into `buffer`. `size` goes in as the room there and comes out as the bytes used;
 * too little room is RAVONEL_NOTENOUGHSPACE. Without a buffer, `size` receives the bytes needed.
 *
 * A NULL string uses no bytes. A string list is its array of pointers, followed by the strings. */
sts_status RvCtxGetValue(RvContext context, RvOid object, const char* attribute, RvTypeCode* type,
                         void* buffer, uint32_t* rank, uint32_t* size, RvBoolean* is_default);
sts_status RvCtx_GetValue(RvContext context, RvOid object, RvOid attribute, RvTypeCode* type,
                          void* buffer, uint32_t* rank, uint32_t* size, RvBoolean* is_default);

/* `value` receives a copy to release with RvMFree, or null for a value without bytes. */
sts_status RvCtxMGetValue(RvContext context, RvOid object, const char* attribute, RvTypeCode* type,
                          void** value, uint32_t* rank, RvBoolean* is_default);
sts_status RvCtx_MGetValue(RvContext context, RvOid object, RvOid attribute, RvTypeCode* type,
                           void** value, uint32_t* rank, RvBoolean* is_default);

/* Copies a range of a list, or of the bytes of a text. `type` must be that of the value, and not
 * RV_STRING_LIST. Three arguments follow, none of the pointers null:
 *
 *   void* buffer
 *   uint32_t* count   in: the elements that fit in the buffer; out: those copied
 *   uint32_t first    an index from 0, or RV_CURRENT_OFFSET
 *
 * A range that starts after the last element is RAVONEL_INVALLISTOFFSET. The end of a text is
 * followed by a terminator, which is not counted, when there is room for one. */
sts_status RvCtxGetListElements(RvContext context, RvOid object, const char* attribute,
                                RvTypeCode type, ...);
sts_status RvCtx_GetListElements(RvContext context, RvOid object, RvOid attribute, RvTypeCode type,
                                 ...);

/* The number of elements of a list. `rank` must be 0, and `count` is required. */
sts_status RvCtxGetDimension(RvContext context, RvOid object, const char* attribute, uint32_t rank,
                             uint32_t* count);
sts_status RvCtx_GetDimension(RvContext context, RvOid object, RvOid attribute, uint32_t rank,
                              uint32_t* count);

/* The encoding of the attribute's strings; 0 when its type has none. `encoding` is required. */
sts_status RvCtxGetCharacterEncoding(RvContext context, RvOid object, const char* attribute,
                                     RvCharacterEncoding* encoding);
sts_status RvCtx_GetCharacterEncoding(RvContext context, RvOid object, RvOid attribute,
                                      RvCharacterEncoding* encoding);

#ifdef __cplusplus
}
#endif

#endif
