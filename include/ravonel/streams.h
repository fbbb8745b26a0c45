/* Streams: reading many objects, properties, index entries or versions a few at a time.
 *
 * A stream shows the changes that the transaction had made when it was opened. It lasts until
 * RvCtxCloseStream, or until its transaction or version access ends. After the last item each
 * reading call fails with RAVONEL_ENDOFSTREAM.
 *
 * `fetch_size` is the number of items that one request brings; 0 is as many as a message holds. A
 * class that is only a filter may be null or 0; it stands for its subclasses too. */
#ifndef RAVONEL_STREAMS_H
#define RAVONEL_STREAMS_H

#include <stdint.h>

#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Streams of objects. */
sts_status RvCtxOpenInstancesStream(RvContext context, RvCtxHandle* stream, const char* class_name,
                                    uint32_t fetch_size);
sts_status RvCtx_OpenInstancesStream(RvContext context, RvCtxHandle* stream, RvOid class_oid,
                                     uint32_t fetch_size);
sts_status RvCtxOpenOwnInstancesStream(RvContext context, RvCtxHandle* stream,
                                       const char* class_name, uint32_t fetch_size);
sts_status RvCtx_OpenOwnInstancesStream(RvContext context, RvCtxHandle* stream, RvOid class_oid,
                                        uint32_t fetch_size);

sts_status RvCtxOpenSuccessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                     const char* relationship_name);
sts_status RvCtx_OpenSuccessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                      RvOid relationship);
sts_status RvCtxOpenPredecessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                       const char* relationship_name);
sts_status RvCtx_OpenPredecessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                        RvOid relationship);

sts_status RvCtxOpenEntryPointStream(RvContext context, RvCtxHandle* stream, const char* key,
                                     const char* dictionary_name, const char* class_name,
                                     uint32_t fetch_size);
sts_status RvCtx_OpenEntryPointStream(RvContext context, RvCtxHandle* stream, const char* key,
                                      RvOid dictionary, RvOid class_oid, uint32_t fetch_size);

sts_status RvCtxNextObject(RvContext context, RvCtxHandle stream, RvOid* oid);
/* `count` goes in as the number wanted. Fewer come out only at the end of the stream. */
sts_status RvCtxNextObjects(RvContext context, RvCtxHandle stream, RvOid* oids, uint32_t* count);
sts_status RvCtxSkipObjects(RvContext context, RvCtxHandle stream, uint32_t* count);

typedef int32_t RvDirection;
enum { RVDIRECT = 1, RVREVERSE = -1 };

/* Index scans. `start` and `end` point to values for the first `criteria_count` criteria, and each
 * criterion of an entry lies between its two, inclusive. They follow the order of the index in
 * either direction, so on a descending criterion the start is the greater. A null array leaves its
 * end open, and a null value in an array leaves that criterion open at its end; with a
 * `criteria_count` above 0 at least one of the arrays is given, else the call fails with
 * NULLPOINTER. An objects stream gives ids only, and is the faster. */
sts_status RvCtxOpenIndexEntriesStream(RvContext context, RvCtxHandle* stream,
                                       const char* index_name, const char* class_name,
                                       RvDirection direction, uint32_t criteria_count,
                                       void* const* start, void* const* end, uint32_t fetch_size);
sts_status RvCtx_OpenIndexEntriesStream(RvContext context, RvCtxHandle* stream, RvOid index,
                                        RvOid class_oid, RvDirection direction,
                                        uint32_t criteria_count, void* const* start,
                                        void* const* end, uint32_t fetch_size);
sts_status RvCtxOpenIndexObjectsStream(RvContext context, RvCtxHandle* stream,
                                       const char* index_name, const char* class_name,
                                       RvDirection direction, uint32_t criteria_count,
                                       void* const* start, void* const* end, uint32_t fetch_size);
sts_status RvCtx_OpenIndexObjectsStream(RvContext context, RvCtxHandle* stream, RvOid index,
                                        RvOid class_oid, RvDirection direction,
                                        uint32_t criteria_count, void* const* start,
                                        void* const* end, uint32_t fetch_size);
/* With the flat keys of queries.h. */
sts_status RvCtx_OpenIndexObjectsStreamFlat(RvContext context, RvCtxHandle* stream, RvOid index,
                                            RvOid class_oid, RvDirection direction,
                                            uint32_t criteria_count, const void* flat_start,
                                            const void* flat_end, uint32_t fetch_size);

/* `values`, unless it is null, points to a place for each criterion, of the size that
 * RvCtxGetIndexInfo tells; a string needs room for that many characters and a terminator. */
sts_status RvCtxNextIndexEntry(RvContext context, RvCtxHandle stream, void* const* values,
                               RvOid* oid);

/* The attributes, and the relationships, of the object's class; and the other relationships by
 * which the object has successors. */
sts_status RvCtxOpenAttributesStream(RvContext context, RvCtxHandle* stream, RvOid object);
sts_status RvCtxOpenRelationshipsStream(RvContext context, RvCtxHandle* stream, RvOid object);
sts_status RvCtxOpenInverseRelationshipsStream(RvContext context, RvCtxHandle* stream,
                                               RvOid object);
/* `is_set` tells whether the object has a value, or successors, of its own. */
sts_status RvCtxNextProperty(RvContext context, RvCtxHandle stream, RvOid* property,
                             RvBoolean* is_set);

/* The named versions of the database. Needs only a connection. */
sts_status RvCtxOpenVersionStream(RvContext context, RvCtxHandle* stream);
/* `size` is the room in `name`; `time` may be null. */
sts_status RvCtxNextVersion(RvContext context, RvCtxHandle stream, char* name, uint32_t size,
                            uint32_t* time);

sts_status RvCtxCloseStream(RvContext context, RvCtxHandle stream);

#ifdef __cplusplus
}
#endif

#endif
