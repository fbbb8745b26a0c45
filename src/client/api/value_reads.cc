/*
 * Reads an attribute's value, list elements, dimension or encoding from an object. The exported
 * functions come in pairs, one taking the attribute's name and one its RvOid; both become a
 * SchemaRef and meet in one shared function. That function clears certain outputs before it enters
 * the frame, so a call that fails later doesn't leave old data in them. Most reads then go through
 * read_call, which finds the object, the attribute and its type.
 */
#include "client/api/frame.h"
#include "client/api/property_target.h"
#include "client/api/variadic.h"
#include "ravonel/values.h"

using namespace rv;

namespace {

// Runs `read(RvUserAppli&, RvUserObject&, RvAT&, const RvTypeInfo&)`.
template <class Read>
sts_status read_call(RvContext context, const char* name,
                     std::initializer_list<const void*> required, RvOid oid, SchemaRef which,
                     Read read) {
  // Each step depends on the one before: admission and null checks, then the object and attribute,
  // then the type. The first failure is returned and `read` doesn't run.
  return api_call(context, name, kObjectAccess, required, [&](RvUserAppli& app) {
    return with_attribute(app, oid, which, [&](RvUserObject& object, RvAT& attribute) {
      RvTypeInfo info;
      RV_TRY(object.GetValueTypeInfo(app, attribute, info));
      return read(app, object, attribute, info);
    });
  });
}

// Each fact is optional, and a null pointer means that the caller doesn't want it.
void reset(const RvValueFacts& facts) {
  if (facts.type) *facts.type = RV_NULL;
  if (facts.rank) *facts.rank = 0;
  if (facts.is_default) *facts.is_default = false;
}

sts_status get_value(RvContext context, RvOid oid, SchemaRef which, void* buffer, uint32_t* size,
                     const RvValueFacts& facts) {
  // Done ahead of the frame, so even a refused call has its facts reset. Without a context the
  // caller's variables stay untouched.
  if (context) reset(facts);
  // Nothing is required here: `buffer` and `size` go on to GetValue even when null.
  return read_call(context, "RvGetValue", {}, oid, which,
                   [&](RvUserAppli& app, RvUserObject& object, RvAT& attribute, auto& info) {
                     return object.GetValue(app, attribute, info, buffer, size, facts);
                   });
}

sts_status mget_value(RvContext context, RvOid oid, SchemaRef which, void** value,
                      const RvValueFacts& facts) {
  if (context) reset(facts);
  // Cleared first, so that after a failure the caller can't mistake an old pointer for a new
  // value.
  if (context && value) *value = nullptr;
  return read_call(context, "RvMGetValue", {}, oid, which,
                   [&](RvUserAppli& app, RvUserObject& object, RvAT& attribute, auto& info) {
                     return object.MGetValue(app, attribute, info, value, facts);
                   });
}

sts_status get_list_elements(RvContext context, RvOid oid, SchemaRef which, RvTypeCode type,
                             va_list arguments) {
  // The order and types must match what callers pass after `type`: buffer, count, first. Separate
  // statements fix that order, which the arguments of a single call would not.
  void* const buffer = va_arg(arguments, void*);
  uint32_t* const count = va_arg(arguments, uint32_t*);
  // Variadic arguments aren't converted to the type read here, so a caller that passes a 64-bit
  // count has to cast it to uint32_t.
  const uint32_t first = va_arg(arguments, uint32_t);
  // Both pointers were only fetched so far. `*count` is read inside the lambda, after the frame
  // has refused nulls.
  return read_call(context, "RvGetListElements", {buffer, count}, oid, which,
                   [&](RvUserAppli& app, RvUserObject& object, RvAT& attribute, auto& info) {
                     return object.GetListElements(app, attribute, info, type, buffer, *count,
                                                   first);
                   });
}

sts_status get_dimension(RvContext context, RvOid oid, SchemaRef which, uint32_t rank,
                         uint32_t* count) {
  if (context && count) *count = 0;
  // Enters the frame directly, since a dimension needs the attribute but not its type information.
  return api_call(context, "RvGetDimension", kObjectAccess, {count}, [&](RvUserAppli& app) {
    return with_attribute(app, oid, which, [&](RvUserObject& object, RvAT& attribute) {
      return object.GetDimension(app, attribute, rank, *count);
    });
  });
}

sts_status get_encoding(RvContext context, RvOid oid, SchemaRef which,
                        RvCharacterEncoding* encoding) {
  // The status tells whether the call succeeded; a 0 left here is only the starting value.
  if (context && encoding) *encoding = 0;
  // The answer comes from the type information alone, without reading the value.
  return read_call(context, "RvGetCharacterEncoding", {encoding}, oid, which,
                   [&](RvUserAppli&, RvUserObject&, RvAT&, const RvTypeInfo& info) {
                     *encoding = info.encoding;
                     return sts::SUCCESS;
                   });
}

}  // namespace

sts_status RvCtxGetValue(RvContext context, RvOid object, const char* attribute, RvTypeCode* type,
                         void* buffer, uint32_t* rank, uint32_t* size, RvBoolean* is_default) {
  // The braces fill RvValueFacts by position, as type, rank and is_default. The last two are both
  // pointers but of different types, and `buffer` and `size` travel separately.
  return get_value(context, object, attribute, buffer, size, {type, rank, is_default});
}

sts_status RvCtx_GetValue(RvContext context, RvOid object, RvOid attribute, RvTypeCode* type,
                          void* buffer, uint32_t* rank, uint32_t* size, RvBoolean* is_default) {
  return get_value(context, object, attribute, buffer, size, {type, rank, is_default});
}

sts_status RvCtxMGetValue(RvContext context, RvOid object, const char* attribute, RvTypeCode* type,
                          void** value, uint32_t* rank, RvBoolean* is_default) {
  return mget_value(context, object, attribute, value, {type, rank, is_default});
}

sts_status RvCtx_MGetValue(RvContext context, RvOid object, RvOid attribute, RvTypeCode* type,
                           void** value, uint32_t* rank, RvBoolean* is_default) {
  return mget_value(context, object, attribute, value, {type, rank, is_default});
}

sts_status RvCtxGetListElements(RvContext context, RvOid object, const char* attribute,
                                RvTypeCode type, ...) {
  // `type` is the last named parameter, the one after which the variable arguments begin.
  RV_WITH_ARGUMENTS(type, get_list_elements(context, object, attribute, type, arguments));
}

sts_status RvCtx_GetListElements(RvContext context, RvOid object, RvOid attribute, RvTypeCode type,
                                 ...) {
  RV_WITH_ARGUMENTS(type, get_list_elements(context, object, attribute, type, arguments));
}

sts_status RvCtxGetDimension(RvContext context, RvOid object, const char* attribute, uint32_t rank,
                             uint32_t* count) {
  return get_dimension(context, object, attribute, rank, count);
}

sts_status RvCtx_GetDimension(RvContext context, RvOid object, RvOid attribute, uint32_t rank,
                              uint32_t* count) {
  // The RvOid converts to a SchemaRef in this call, just as the name does in the function above,
  // so a change to get_dimension reaches both.
  return get_dimension(context, object, attribute, rank, count);
}

sts_status RvCtxGetCharacterEncoding(RvContext context, RvOid object, const char* attribute,
                                     RvCharacterEncoding* encoding) {
  return get_encoding(context, object, attribute, encoding);
}

sts_status RvCtx_GetCharacterEncoding(RvContext context, RvOid object, RvOid attribute,
                                      RvCharacterEncoding* encoding) {
  return get_encoding(context, object, attribute, encoding);
}
