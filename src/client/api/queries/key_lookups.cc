// The exported calls that find the objects under a key.

#include <algorithm>

#include "client/api/frame.h"
#include "client/api/id_result.h"
#include "client/api/queries/flat_key.h"
#include "client/api/resolve.h"
#include "client/objects/indexes/index.h"
#include "client/objects/streams/index_stream.h"
#include "ravonel/queries.h"

using namespace rv;

namespace {

sts_status FromEntryPoint(RvContext context, const IdResult& result, const char* key,
                          SchemaRef dictionary, SchemaRef filter) {
  const std::initializer_list<const void*> required = {result.count(), key, dictionary.required()};
  return api_call(context, nullptr, kObjectAccess, required, [&](RvUserAppli& app) {
    EntryPointTarget target;
    RV_TRY(ResolveEntryPoint(app, key, dictionary, filter, target));
    if (result.wants_ids()) {
      std::vector<oid_t> objects;
      RV_TRY(app.EntryPointLookup(target.key, *target.attribute, target.filter, result.capacity(),
                                  objects));
      if (objects.size() <= result.capacity()) return result.Deliver(app, objects);
    }
    uint32_t count = 0;
    RV_TRY(app.EntryPointCount(target.key, *target.attribute, target.filter, count));
    if (result.wants_ids()) return result.Refuse(app, count, IdResult::Overflow::kCountNeeded);
    *result.count() = count;
    return sts::SUCCESS;
  });
}

sts_status ReadUpTo(RvBasicStream& stream, size_t limit, std::vector<oid_t>& objects) {
  while (objects.size() < limit) {
    oid_t oid = 0;
    const sts_status status = stream.NextObject(oid);
    if (status == sts::ENDOFSTREAM) break;
    RV_TRY(status);
    objects.push_back(oid);
  }
  return sts::SUCCESS;
}

sts_status ScanKey(RvObjMan& man, RvIndex& index, RvKeyValues key, RvClass* filter, size_t limit,
                   std::vector<oid_t>& objects) {
  RvIndexStream stream(man, static_cast<uint32_t>(limit), RvIndexStream::Yield::kObjects);
  RV_TRY(stream.Open(index, {.filter = filter,
                             .criteria_count = static_cast<uint32_t>(key.size()),
                             .start_values = key.data(),
                             .end_values = key.data()}));
  const sts_status status = ReadUpTo(stream, limit, objects);
  if (succeeded(status)) return stream.Close();

  // The failure to report is the first.
  const ScopedValue first_failure(man.error_record(), man.error_record());
  stream.Close();
  return status;
}

sts_status LookUp(RvObjMan& man, const IdResult& result, RvIndex& index, RvKeyValues key,
                  SchemaRef filter_ref) {
  RvClass* filter = nullptr;
  RV_TRY(ResolveFilter(man, filter_ref, filter));
  if (!result.wants_ids()) return index.CountObjectsFromKey(man, key, filter, *result.count());

  std::vector<oid_t> objects;
  RV_TRY(index.IsUniqueKey(man) ? index.GetObjectsFromKey(man, key, filter, objects)
                                : ScanKey(man, index, key, filter, result.capacity(), objects));
  objects.resize(std::min(objects.size(), result.capacity()));
  return result.Deliver(man, objects);
}

sts_status FromIndex(RvContext context, const IdResult& result, const void* const* key,
                     uint32_t criteria_count, SchemaRef index_ref, SchemaRef filter) {
  const std::initializer_list<const void*> required = {result.count(), key, index_ref.required()};
  return api_call(context, nullptr, kObjectAccess, required, [&](RvUserAppli& app) {
    RvIndex* index = nullptr;
    RV_TRY(Resolve(app, index_ref, index));
    return LookUp(app, result, *index, {key, criteria_count}, filter);
  });
}

sts_status FromIndexFlat(RvContext context, const IdResult& result, const void* flat_key,
                         uint32_t criteria_count, RvOid index_oid, RvOid filter) {
  return api_call(context, nullptr, kObjectAccess, {result.count(), flat_key},
                  [&](RvUserAppli& app) {
                    RvIndex* index = nullptr;
                    RV_TRY(Resolve(app, index_oid, index));
                    FlatKey key;
                    RV_TRY(key.Parse(app, *index, flat_key, criteria_count));
                    return LookUp(app, result, *index, {key.values(), criteria_count}, filter);
                  });
}

}  // namespace

sts_status RvCtxGetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid* oids,
                                         const char* key, const char* dictionary_name,
                                         const char* class_name) {
  return FromEntryPoint(context, {count, oids}, key, dictionary_name, class_name);
}

sts_status RvCtx_GetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid* oids,
                                          const char* key, RvOid dictionary, RvOid class_oid) {
  return FromEntryPoint(context, {count, oids}, key, dictionary, class_oid);
}

sts_status RvCtxMGetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid** oids,
                                          const char* key, const char* dictionary_name,
                                          const char* class_name) {
  return FromEntryPoint(context, {count, oids}, key, dictionary_name, class_name);
}

sts_status RvCtx_MGetObjectsFromEntryPoint(RvContext context, uint32_t* count, RvOid** oids,
                                           const char* key, RvOid dictionary, RvOid class_oid) {
  return FromEntryPoint(context, {count, oids}, key, dictionary, class_oid);
}

sts_status RvCtxGetObjectsFromIndex(RvContext context, uint32_t* count, RvOid* oids,
                                    void* const* key, uint32_t criteria_count,
                                    const char* index_name, const char* class_name) {
  return FromIndex(context, {count, oids}, key, criteria_count, index_name, class_name);
}

sts_status RvCtx_GetObjectsFromIndex(RvContext context, uint32_t* count, RvOid* oids,
                                     void* const* key, uint32_t criteria_count, RvOid index,
                                     RvOid class_oid) {
  return FromIndex(context, {count, oids}, key, criteria_count, index, class_oid);
}

sts_status RvCtxMGetObjectsFromIndex(RvContext context, uint32_t* count, RvOid** oids,
                                     void* const* key, uint32_t criteria_count,
                                     const char* index_name, const char* class_name) {
  return FromIndex(context, {count, oids}, key, criteria_count, index_name, class_name);
}

sts_status RvCtx_MGetObjectsFromIndex(RvContext context, uint32_t* count, RvOid** oids,
                                      void* const* key, uint32_t criteria_count, RvOid index,
                                      RvOid class_oid) {
  return FromIndex(context, {count, oids}, key, criteria_count, index, class_oid);
}

sts_status RvCtx_GetObjectsFromIndexFlat(RvContext context, uint32_t* count, RvOid* oids,
                                         const void* flat_key, uint32_t criteria_count, RvOid index,
                                         RvOid class_oid) {
  return FromIndexFlat(context, {count, oids}, flat_key, criteria_count, index, class_oid);
}

sts_status RvCtx_MGetObjectsFromIndexFlat(RvContext context, uint32_t* count, RvOid** oids,
                                          const void* flat_key, uint32_t criteria_count,
                                          RvOid index, RvOid class_oid) {
  return FromIndexFlat(context, {count, oids}, flat_key, criteria_count, index, class_oid);
}
