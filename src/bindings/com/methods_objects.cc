// Schema lookups, objects, their classes and their links.

#include <algorithm>
#include <new>

#include "bindings/com/arguments.h"
#include "bindings/com/native_object.h"

namespace rv::com {
namespace {

// Room for `count` ids that the caller asked for, or nothing when that is no count or too many.
std::unique_ptr<RvOid[]> id_room(LONG count) {
  if (count < 0) return nullptr;
  return std::unique_ptr<RvOid[]>(new (std::nothrow) RvOid[std::max<LONG>(count, 1)]());
}

}  // namespace

HRESULT CRvNative::LookUp(LONG* out, sts_status status, const RvOid& found,
                          std::initializer_list<sts_status> not_found) {
  if (!out) return E_POINTER;
  *out = 0;
  status_ = status;
  if (std::find(not_found.begin(), not_found.end(), status) != not_found.end()) return S_OK;
  const HRESULT result = Check(status, "status");
  if (SUCCEEDED(result)) *out = static_cast<LONG>(found);
  return result;
}

HRESULT CRvNative::ReturnIds(sts_status status, std::string_view call, const uint32_t& count,
                             RvOid* const& ids, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  HRESULT result = Check(status, call);
  if (SUCCEEDED(result)) result = ListToVariant(RV_OID, ids, ids ? count : 0, out);
  RvMFree(ids);
  return result;
}

HRESULT CRvNative::AsBoolean(sts_status status, std::string_view call, const RvBoolean& value,
                             VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  const HRESULT result = Check(status, call);
  *out = automation_bool(SUCCEEDED(result) && value == 1);
  return result;
}

HRESULT CRvNative::GetObjectClass(LONG obj, LONG* clazz) {
  if (!clazz) return E_POINTER;
  RvOid found = 0;
  const HRESULT result = Check(RvCtxGetObjectClass(context_, &found, static_cast<RvOid>(obj)),
                               "RvCtxGetObjectClass(connection, (RvOid*)clazz, (RvOid)object)");
  *clazz = static_cast<LONG>(found);
  return result;
}

HRESULT CRvNative::GetClass(BSTR className, LONG* clazz) {
  if (!clazz) return E_POINTER;
  return LookUpByName(className, clazz, {RAVONEL_NOSUCHCLASS}, [&](RvOid* found, const char* name) {
    return RvCtxGetClass(context_, found, name);
  });
}

HRESULT CRvNative::GetAttribute(BSTR attributeName, LONG* attribute) {
  if (!attribute) return E_POINTER;
  return LookUpByName(
      attributeName, attribute, {RAVONEL_NOSUCHATT},
      [&](RvOid* found, const char* name) { return RvCtxGetAttribute(context_, found, name); });
}

HRESULT CRvNative::GetClassAttribute(LONG clazz, BSTR attributeName, LONG* attribute) {
  if (!attribute) return E_POINTER;
  return LookUpByName(attributeName, attribute, {RAVONEL_NOSUCHCLASSATT, RAVONEL_NOSUCHATT},
                      [&](RvOid* found, const char* name) {
                        return RvCtx_GetClassAttribute(context_, found, static_cast<RvOid>(clazz),
                                                       name);
                      });
}

HRESULT CRvNative::GetRelationship(BSTR relationshipName, LONG* relationship) {
  if (!relationship) return E_POINTER;
  return LookUpByName(
      relationshipName, relationship, {RAVONEL_NOSUCHREL},
      [&](RvOid* found, const char* name) { return RvCtxGetRelationship(context_, found, name); });
}

HRESULT CRvNative::GetClassRelationship(LONG clazz, BSTR relationshipName, LONG* relationship) {
  if (!relationship) return E_POINTER;
  return LookUpByName(relationshipName, relationship, {RAVONEL_NOSUCHCLASSREL, RAVONEL_NOSUCHREL},
                      [&](RvOid* found, const char* name) {
                        return RvCtx_GetClassRelationship(context_, found,
                                                          static_cast<RvOid>(clazz), name);
                      });
}

HRESULT CRvNative::GetEntryPointDictionary(BSTR entryPointDictionaryName,
                                           LONG* entryPointDictionary) {
  if (!entryPointDictionary) return E_POINTER;
  return LookUpByName(entryPointDictionaryName, entryPointDictionary, {RAVONEL_NOSUCHEPDICT},
                      [&](RvOid* found, const char* name) {
                        return RvCtxGetEntryPointDictionary(context_, found, name);
                      });
}

HRESULT CRvNative::GetIndex(BSTR indexName, LONG* index) {
  if (!index) return E_POINTER;
  return LookUpByName(
      indexName, index, {RAVONEL_NOSUCHINDEX, RAVONEL_NOSUCHCLASSINDEX},
      [&](RvOid* found, const char* name) { return RvCtxGetIndex(context_, found, name); });
}

HRESULT CRvNative::LoadObjects(VARIANT objs) {
  ClientValue ids;
  const HRESULT read = ArrayToBuffer(RV_OID, objs, ids);
  if (FAILED(read)) return read;
  return Check(RvCtxLoadNumObjects(context_, ids.count, static_cast<const RvOid*>(ids.data),
                                   RV_LOAD_FULL_OBJECT),
               "RvCtxLoadNumObjects(connection, num, val, RV_LOAD_FULL_OBJECT)");
}

HRESULT CRvNative::FreeObjects(VARIANT objs) {
  ClientValue ids;
  const HRESULT read = ArrayToBuffer(RV_OID, objs, ids);
  if (FAILED(read)) return read;
  return Check(RvCtxFreeNumObjects(context_, ids.count, static_cast<const RvOid*>(ids.data)),
               "RvCtxFreeNumObjects(connection, num, val)");
}

HRESULT CRvNative::GetObjectsFromEntryPoint(BSTR entryPoint, LONG epdict, LONG clazz,
                                            VARIANT* objs) {
  if (!objs) return E_POINTER;
  VariantInit(objs);
  ClientValue key;
  const HRESULT read = EntryPointKey(entryPoint, epdict, clazz, key);
  if (FAILED(read)) return read;
  return ListIds(RvCtx_MGetObjectsFromEntryPoint,
                 "RvCtx_MGetObjectsFromEntryPoint(connection, &numObjects, &objs, _entryPoint, "
                 "(RvOid)attribute, (RvOid)clazz)",
                 objs, static_cast<const char*>(key.data), epdict, clazz);
}

HRESULT CRvNative::GetObjectFromEntryPoint(BSTR entryPoint, LONG epdict, LONG clazz, LONG* obj) {
  if (!obj) return E_POINTER;
  *obj = 0;
  ClientValue key;
  const HRESULT read = EntryPointKey(entryPoint, epdict, clazz, key);
  if (FAILED(read)) return read;
  uint32_t count = 1;
  RvOid found = 0;
  status_ =
      RvCtx_GetObjectsFromEntryPoint(context_, &count, &found, static_cast<const char*>(key.data),
                                     static_cast<RvOid>(epdict), static_cast<RvOid>(clazz));
  if (status_ == RAVONEL_ARRAYTOOSMALL) return Refuse("too many match");
  const HRESULT result = Check(status_, "status");
  if (SUCCEEDED(result) && count == 1) *obj = static_cast<LONG>(found);
  return result;
}

HRESULT CRvNative::GetSuccessorNumber(LONG obj, LONG relationship, LONG* numSuccessors) {
  if (!numSuccessors) return E_POINTER;
  *numSuccessors = 0;
  uint32_t count = 0;
  const HRESULT result =
      Check(RvCtx_GetSuccessors(context_, &count, nullptr, static_cast<RvOid>(obj),
                                static_cast<RvOid>(relationship)),
            "RvCtx_GetSuccessors(connection, (RvSize*)numSuccessors, NULL, (RvOid)obj, "
            "(RvOid)relationship)");
  if (SUCCEEDED(result)) *numSuccessors = static_cast<LONG>(count);
  return result;
}

HRESULT CRvNative::GetSuccessor(LONG obj, LONG relationship, LONG* successor) {
  if (!successor) return E_POINTER;
  *successor = 0;
  uint32_t count = 1;
  RvOid found = 0;
  status_ = RvCtx_GetSuccessors(context_, &count, &found, static_cast<RvOid>(obj),
                                static_cast<RvOid>(relationship));
  if (status_ == RAVONEL_ARRAYTOOSMALL) return Refuse("too many successors");
  const HRESULT result =
      Check(status_,
            "RvCtx_GetSuccessors(connection, (RvSize*)&num, (RvOid*)successor, (RvOid)obj, "
            "(RvOid)relationship)");
  if (SUCCEEDED(result) && count == 1) *successor = static_cast<LONG>(found);
  return result;
}

HRESULT CRvNative::GetSuccessors(LONG obj, LONG relationship, VARIANT* successors) {
  if (!successors) return E_POINTER;
  return ListIds(
      RvCtx_MGetSuccessors,
      "RvCtx_MGetSuccessors(connection, &num, &oids, (RvOid)object, (RvOid)relationship)",
      successors, obj, relationship);
}

HRESULT CRvNative::GetPredecessors(LONG obj, LONG relationship, VARIANT* predecessors) {
  if (!predecessors) return E_POINTER;
  return ListIds(
      RvCtx_MGetPredecessors,
      "RvCtx_MGetPredecessors(connection, &num, &oids, (RvOid)object, (RvOid)relationship)",
      predecessors, obj, relationship);
}

HRESULT CRvNative::GetAddedSuccessors(LONG obj, LONG relationship, VARIANT* allAddedSuccessors) {
  if (!allAddedSuccessors) return E_POINTER;
  return ListIds(
      RvCtx_MGetAddedSuccessors,
      "RvCtx_MGetAddedSuccessors(connection, &num, &oids, (RvOid)object, (RvOid)relationship)",
      allAddedSuccessors, obj, relationship);
}

HRESULT CRvNative::GetRemovedSuccessors(LONG obj, LONG relationship, VARIANT* allRemSuccessors) {
  if (!allRemSuccessors) return E_POINTER;
  return ListIds(
      RvCtx_MGetRemovedSuccessors,
      "RvCtx_MGetRemovedSuccessors(connection, &num, &oids, (RvOid)object, (RvOid)relationship)",
      allRemSuccessors, obj, relationship);
}

HRESULT CRvNative::GetAllAttributes(LONG clazz, VARIANT* attributes) {
  if (!attributes) return E_POINTER;
  return ListIds(RvCtx_MGetAllAttributes,
                 "RvCtx_MGetAllAttributes(connection, &num, &oids, (RvOid)clazz)", attributes,
                 clazz);
}

HRESULT CRvNative::GetAllRelationships(LONG clazz, VARIANT* relationships) {
  if (!relationships) return E_POINTER;
  return ListIds(RvCtx_MGetAllRelationships,
                 "RvCtx_MGetAllRelationships(connection, &num, &oids, (RvOid)clazz)", relationships,
                 clazz);
}

HRESULT CRvNative::GetAllInverseRelationships(LONG clazz, VARIANT* iRelationships) {
  if (!iRelationships) return E_POINTER;
  return ListIds(RvCtx_MGetAllInverseRelationships,
                 "RvCtx_MGetAllInverseRelationships(connection, &num, &oids, (RvOid)clazz)",
                 iRelationships, clazz);
}

HRESULT CRvNative::GetAllSuperclasses(LONG clazz, VARIANT* superclasses) {
  if (!superclasses) return E_POINTER;
  return ListIds(RvCtx_MGetAllSuperclasses,
                 "RvCtx_MGetAllSuperclasses(connection, &num, &oids, (RvOid)clazz)", superclasses,
                 clazz);
}

HRESULT CRvNative::GetAllSubclasses(LONG clazz, VARIANT* subclasses) {
  if (!subclasses) return E_POINTER;
  return ListIds(RvCtx_MGetAllSubclasses,
                 "RvCtx_MGetAllSubclasses(connection, &num, &oids, (RvOid)clazz)", subclasses,
                 clazz);
}

HRESULT CRvNative::CreateObject(LONG clazz, LONG* obj) {
  if (!obj) return E_POINTER;
  RvOid made = 0;
  const HRESULT result = Check(RvCtx_CreateObject(context_, &made, static_cast<RvOid>(clazz)),
                               "RvCtx_CreateObject(connection, (RvOid*)object, (RvOid)clazz)");
  *obj = SUCCEEDED(result) ? static_cast<LONG>(made) : 0;
  return result;
}

HRESULT CRvNative::CreateObjects(LONG clazz, LONG numObjects, VARIANT* objs) {
  if (!objs) return E_POINTER;
  VariantInit(objs);
  if (numObjects < 0) return Refuse("invalid count");
  const std::unique_ptr<RvOid[]> ids = id_room(numObjects);
  if (!ids) return OutOfMemory();
  const auto count = static_cast<uint32_t>(numObjects);
  const HRESULT result =
      Check(RvCtx_CreateNumObjects(context_, count, ids.get(), static_cast<RvOid>(clazz)),
            "RvCtx_CreateNumObjects(connection, (RvSize)num, oids, (RvOid)clazz)");
  if (FAILED(result)) return result;
  return ListToVariant(RV_OID, ids.get(), count, objs);
}

HRESULT CRvNative::RemoveObject(LONG obj) {
  return Check(RvCtxRemoveObject(context_, static_cast<RvOid>(obj)),
               "RvCtxRemoveObject(connection, (RvOid)object)");
}

HRESULT CRvNative::GetInstancesNumber(LONG clazz, LONG* instancesNumber) {
  if (!instancesNumber) return E_POINTER;
  uint32_t count = 0;
  const HRESULT result =
      Check(RvCtx_GetInstancesNumber(context_, &count, static_cast<RvOid>(clazz)),
            "RvCtx_GetInstancesNumber(connection, (RvSize*)instancesNumber, (RvOid)object)");
  *instancesNumber = SUCCEEDED(result) ? static_cast<LONG>(count) : 0;
  return result;
}

HRESULT CRvNative::IsInstanceOf(LONG obj, LONG clazz, VARIANT_BOOL* res) {
  if (!res) return E_POINTER;
  RvBoolean result = 0;
  return AsBoolean(
      RvCtx_IsInstanceOf(context_, &result, static_cast<RvOid>(obj), static_cast<RvOid>(clazz)),
      "RvCtx_IsInstanceOf(connection, &result, (RvOid)object, (RvOid)clazz)", result, res);
}

HRESULT CRvNative::IsPredefinedObject(LONG obj, VARIANT_BOOL* res) {
  if (!res) return E_POINTER;
  RvBoolean result = 0;
  return AsBoolean(RvCtxIsPredefinedObject(context_, &result, static_cast<RvOid>(obj)),
                   "RvCtxIsPredefinedObject(connection, &result, (RvOid)object)", result, res);
}

HRESULT CRvNative::ObjectSize(LONG obj, LONG* size) {
  if (!size) return E_POINTER;
  uint32_t bytes = 0;
  const HRESULT result = Check(RvCtxObjectSize(context_, &bytes, static_cast<RvOid>(obj)),
                               "RvCtxObjectSize(connection, (RvSize*)size, (RvOid)object)");
  *size = static_cast<LONG>(bytes);
  return result;
}

}  // namespace rv::com
