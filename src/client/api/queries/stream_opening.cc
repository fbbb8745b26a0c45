// The exported calls that open streams.

#include "client/api/open_stream.h"
#include "client/api/plan_calls.h"
#include "client/api/queries/flat_key.h"
#include "client/api/resolve.h"
#include "client/objects/streams/class_stream.h"
#include "client/objects/streams/ep_stream.h"
#include "client/objects/streams/index_stream.h"
#include "client/objects/streams/object_streams.h"
#include "client/objects/streams/time_stream.h"
#include "client/objects/user/user_object.h"
#include "ravonel/streams.h"

using namespace rv;

namespace {

static_assert(RVDIRECT == kDirect && RVREVERSE == kReverse);

using Yield = RvIndexStream::Yield;

enum class Instances { kAll, kOwn };

sts_status OpenInstances(RvContext context, RvCtxHandle* handle, SchemaRef class_ref,
                         Instances which, uint32_t fetch_size) {
  const auto open = [&](RvObjMan& man, RvClassStream& stream) {
    RvClass* cls = nullptr;
    RV_TRY(Resolve(man, class_ref, cls));
    return stream.Open(*cls, which == Instances::kOwn);
  };
  return open_stream<RvClassStream>(context, handle, open, fetch_size);
}

template <class Stream>
sts_status OpenLinks(RvContext context, RvCtxHandle* handle, RvOid oid, SchemaRef ref) {
  return open_stream<Stream>(context, handle, [&](RvObjMan& man, Stream& stream) {
    RvUserObject* object = nullptr;
    RV_TRY(man.LoadObjectRelationships(oid, object));
    RvRS* relationship = nullptr;
    RV_TRY(Resolve(man, object->object_class(), ref, relationship));
    return stream.Open(*object, *relationship);
  });
}

sts_status OpenEntryPoint(RvContext context, RvCtxHandle* handle, const char* key,
                          SchemaRef dictionary, SchemaRef filter, uint32_t fetch_size) {
  const auto open = [&](RvObjMan& man, RvEPStream& stream) {
    if (!key) return man.Fail(sts::NULLPOINTER);
    EntryPointTarget target;
    RV_TRY(ResolveEntryPoint(man, key, dictionary, filter, target));
    return stream.Open(target.key, *target.attribute, target.filter);
  };
  return open_stream<RvEPStream>(context, handle, open, fetch_size);
}

using Loader = sts_status (RvObjMan::*)(oid_t, RvUserObject*&);

template <class Stream>
sts_status OpenProperties(RvContext context, RvCtxHandle* handle, RvOid oid, Loader load) {
  return open_stream<Stream>(context, handle, [&](RvObjMan& man, Stream& stream) {
    RvUserObject* object = nullptr;
    RV_TRY((man.*load)(oid, object));
    return stream.Open(*object);
  });
}

sts_status OpenIndex(RvContext context, RvCtxHandle* handle, SchemaRef index_ref, SchemaRef filter,
                     RvIndexScan scan, uint32_t fetch_size, Yield yield) {
  const auto open = [&](RvObjMan& man, RvIndexStream& stream) {
    RvIndex* index = nullptr;
    RV_TRY(Resolve(man, index_ref, index));
    RV_TRY(ResolveFilter(man, filter, scan.filter));
    return stream.Open(*index, scan);
  };
  return open_stream<RvIndexStream>(context, handle, open, fetch_size, yield);
}

RvIndexScan Scan(RvDirection direction, uint32_t criteria_count, const void* const* start,
                 const void* const* end) {
  return {.direction = direction,
          .criteria_count = criteria_count,
          .start_values = start,
          .end_values = end};
}

}  // namespace

sts_status RvCtxOpenInstancesStream(RvContext context, RvCtxHandle* stream, const char* class_name,
                                    uint32_t fetch_size) {
  return OpenInstances(context, stream, class_name, Instances::kAll, fetch_size);
}

sts_status RvCtx_OpenInstancesStream(RvContext context, RvCtxHandle* stream, RvOid class_oid,
                                     uint32_t fetch_size) {
  return OpenInstances(context, stream, class_oid, Instances::kAll, fetch_size);
}

sts_status RvCtxOpenOwnInstancesStream(RvContext context, RvCtxHandle* stream,
                                       const char* class_name, uint32_t fetch_size) {
  return OpenInstances(context, stream, class_name, Instances::kOwn, fetch_size);
}

sts_status RvCtx_OpenOwnInstancesStream(RvContext context, RvCtxHandle* stream, RvOid class_oid,
                                        uint32_t fetch_size) {
  return OpenInstances(context, stream, class_oid, Instances::kOwn, fetch_size);
}

sts_status RvCtxOpenSuccessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                     const char* relationship_name) {
  return OpenLinks<RvUserRSStream>(context, stream, object, relationship_name);
}

sts_status RvCtx_OpenSuccessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                      RvOid relationship) {
  return OpenLinks<RvUserRSStream>(context, stream, object, relationship);
}

sts_status RvCtxOpenPredecessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                       const char* relationship_name) {
  return OpenLinks<RvUserIRStream>(context, stream, object, relationship_name);
}

sts_status RvCtx_OpenPredecessorsStream(RvContext context, RvCtxHandle* stream, RvOid object,
                                        RvOid relationship) {
  return OpenLinks<RvUserIRStream>(context, stream, object, relationship);
}

sts_status RvCtxOpenEntryPointStream(RvContext context, RvCtxHandle* stream, const char* key,
                                     const char* dictionary_name, const char* class_name,
                                     uint32_t fetch_size) {
  return OpenEntryPoint(context, stream, key, dictionary_name, class_name, fetch_size);
}

sts_status RvCtx_OpenEntryPointStream(RvContext context, RvCtxHandle* stream, const char* key,
                                      RvOid dictionary, RvOid class_oid, uint32_t fetch_size) {
  return OpenEntryPoint(context, stream, key, dictionary, class_oid, fetch_size);
}

sts_status RvCtxOpenAttributesStream(RvContext context, RvCtxHandle* stream, RvOid object) {
  return OpenProperties<RvObjectATStream>(context, stream, object, &RvObjMan::LoadObjectAttributes);
}

sts_status RvCtxOpenRelationshipsStream(RvContext context, RvCtxHandle* stream, RvOid object) {
  return OpenProperties<RvObjectRSStream>(context, stream, object,
                                          &RvObjMan::LoadObjectRelationships);
}

sts_status RvCtxOpenInverseRelationshipsStream(RvContext context, RvCtxHandle* stream,
                                               RvOid object) {
  return OpenProperties<RvObjectIRStream>(context, stream, object,
                                          &RvObjMan::LoadObjectRelationships);
}

sts_status RvCtxOpenVersionStream(RvContext context, RvCtxHandle* stream) {
  return open_stream<RvTimeStream>(context, stream,
                                   [](RvObjMan&, RvTimeStream& made) { return made.Open(); });
}

sts_status RvCtxOpenIndexEntriesStream(RvContext context, RvCtxHandle* stream,
                                       const char* index_name, const char* class_name,
                                       RvDirection direction, uint32_t criteria_count,
                                       void* const* start, void* const* end, uint32_t fetch_size) {
  return OpenIndex(context, stream, index_name, class_name,
                   Scan(direction, criteria_count, start, end), fetch_size, Yield::kEntries);
}

sts_status RvCtx_OpenIndexEntriesStream(RvContext context, RvCtxHandle* stream, RvOid index,
                                        RvOid class_oid, RvDirection direction,
                                        uint32_t criteria_count, void* const* start,
                                        void* const* end, uint32_t fetch_size) {
  return OpenIndex(context, stream, index, class_oid, Scan(direction, criteria_count, start, end),
                   fetch_size, Yield::kEntries);
}

sts_status RvCtxOpenIndexObjectsStream(RvContext context, RvCtxHandle* stream,
                                       const char* index_name, const char* class_name,
                                       RvDirection direction, uint32_t criteria_count,
                                       void* const* start, void* const* end, uint32_t fetch_size) {
  return OpenIndex(context, stream, index_name, class_name,
                   Scan(direction, criteria_count, start, end), fetch_size, Yield::kObjects);
}

sts_status RvCtx_OpenIndexObjectsStream(RvContext context, RvCtxHandle* stream, RvOid index,
                                        RvOid class_oid, RvDirection direction,
                                        uint32_t criteria_count, void* const* start,
                                        void* const* end, uint32_t fetch_size) {
  return OpenIndex(context, stream, index, class_oid, Scan(direction, criteria_count, start, end),
                   fetch_size, Yield::kObjects);
}

sts_status rv::RvCtx_OpenClassIndexObjectsStream(RvContext context, RvCtxHandle* stream,
                                                 RvOid index, RvOid class_oid,
                                                 RvDirection direction, uint32_t criteria_count,
                                                 void* const* start, const uint8_t* start_operators,
                                                 void* const* end, const uint8_t* end_operators,
                                                 uint32_t fetch_size) {
  RvIndexScan scan = Scan(direction, criteria_count, start, end);
  scan.start_operators = start_operators;
  scan.end_operators = end_operators;
  return OpenIndex(context, stream, index, class_oid, scan, fetch_size, Yield::kObjects);
}

sts_status RvCtx_OpenIndexObjectsStreamFlat(RvContext context, RvCtxHandle* stream, RvOid index,
                                            RvOid class_oid, RvDirection direction,
                                            uint32_t criteria_count, const void* flat_start,
                                            const void* flat_end, uint32_t fetch_size) {
  const auto open = [&](RvObjMan& man, RvIndexStream& made) {
    RvIndex* descriptor = nullptr;
    RV_TRY(Resolve(man, index, descriptor));
    FlatKey start;
    FlatKey end;
    RV_TRY(start.Parse(man, *descriptor, flat_start, criteria_count));
    RV_TRY(end.Parse(man, *descriptor, flat_end, criteria_count));
    RvIndexScan scan = Scan(direction, criteria_count, start.values(), end.values());
    RV_TRY(ResolveFilter(man, class_oid, scan.filter));
    return made.Open(*descriptor, scan);
  };
  return open_stream<RvIndexStream>(context, stream, open, fetch_size, Yield::kObjects);
}
