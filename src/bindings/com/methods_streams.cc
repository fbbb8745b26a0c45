// Streams of objects, properties and versions.

#include <algorithm>
#include <cstring>
#include <new>

#include "bindings/com/arguments.h"
#include "bindings/com/native_object.h"

namespace rv::com {
namespace {

// One more than the longest version name, for its terminator.
constexpr uint32_t kVersionNameRoom = 32;

}  // namespace

HRESULT CRvNative::OpenInstancesStream(LONG clazz, LONG nbObjectsPerCall, LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(stream,
                    "RvCtx_OpenInstancesStream(connection, (RvStream*)instStream, (RvOid)clazz, "
                    "(RvSize)nbObjectsPerCall)",
                    [&](RvCtxHandle* opened) {
                      return RvCtx_OpenInstancesStream(context_, opened, static_cast<RvOid>(clazz),
                                                       static_cast<uint32_t>(nbObjectsPerCall));
                    });
}

HRESULT CRvNative::OpenOwnInstancesStream(LONG clazz, LONG nbObjectsPerCall, LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(stream,
                    "RvCtx_OpenOwnInstancesStream(connection, (RvStream*)instStream, (RvOid)clazz, "
                    "(RvSize)nbObjectsPerCall)",
                    [&](RvCtxHandle* opened) {
                      return RvCtx_OpenOwnInstancesStream(context_, opened,
                                                          static_cast<RvOid>(clazz),
                                                          static_cast<uint32_t>(nbObjectsPerCall));
                    });
}

HRESULT CRvNative::OpenSuccessorsStream(LONG obj, LONG relationship, LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(stream,
                    "RvCtx_OpenSuccessorsStream(connection, (RvStream*)succStream, (RvOid)object, "
                    "(RvOid)relationship)",
                    [&](RvCtxHandle* opened) {
                      return RvCtx_OpenSuccessorsStream(context_, opened, static_cast<RvOid>(obj),
                                                        static_cast<RvOid>(relationship));
                    });
}

HRESULT CRvNative::OpenPredecessorsStream(LONG obj, LONG relationship, LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(
      stream,
      "RvCtx_OpenPredecessorsStream(connection, (RvStream*)predStream, (RvOid)object, "
      "(RvOid)relationship)",
      [&](RvCtxHandle* opened) {
        return RvCtx_OpenPredecessorsStream(context_, opened, static_cast<RvOid>(obj),
                                            static_cast<RvOid>(relationship));
      });
}

HRESULT CRvNative::OpenEntryPointStream(BSTR entryPoint, LONG attribute, LONG clazz,
                                        LONG nbObjectsPerCall, LONG* stream) {
  if (!stream) return E_POINTER;
  *stream = 0;
  ClientValue key;
  const HRESULT read = EntryPointKey(entryPoint, attribute, clazz, key);
  if (FAILED(read)) return read;
  return OpenStream(
      stream,
      "RvCtx_OpenEntryPointStream(connection, (RvStream*)entryPointStream, (RvString)_entryPoint, "
      "(RvOid)attribute, (RvOid)clazz, (RvSize)nbObjectsPerCall)",
      [&](RvCtxHandle* opened) {
        return RvCtx_OpenEntryPointStream(context_, opened, static_cast<const char*>(key.data),
                                          static_cast<RvOid>(attribute), static_cast<RvOid>(clazz),
                                          static_cast<uint32_t>(nbObjectsPerCall));
      });
}

HRESULT CRvNative::NextObject(LONG stream, LONG* obj) {
  if (!obj) return E_POINTER;
  *obj = 0;
  RvOid next = 0;
  const sts_status status = RvCtxNextObject(context_, static_cast<RvCtxHandle>(stream), &next);
  status_ = status;
  if (status == RAVONEL_ENDOFSTREAM) return S_OK;
  const HRESULT result = Check(status, "status");
  if (SUCCEEDED(result)) *obj = static_cast<LONG>(next);
  return result;
}

HRESULT CRvNative::NextObjects(LONG stream, LONG num, VARIANT* objs) {
  if (!objs) return E_POINTER;
  if (num == 0) return S_OK;
  VariantInit(objs);
  if (num < 0) return Refuse("invalid count");
  const std::unique_ptr<RvOid[]> ids(new (std::nothrow) RvOid[static_cast<uint32_t>(num)]());
  if (!ids) return OutOfMemory();
  auto count = static_cast<uint32_t>(num);
  const sts_status status =
      RvCtxNextObjects(context_, static_cast<RvCtxHandle>(stream), ids.get(), &count);
  status_ = status;
  if (status == RAVONEL_ENDOFSTREAM) return ListToVariant(RV_OID, ids.get(), 0, objs);
  const HRESULT result = Check(status, "status");
  if (FAILED(result)) return result;
  return ListToVariant(RV_OID, ids.get(), std::min(count, static_cast<uint32_t>(num)), objs);
}

HRESULT CRvNative::SkipObjects(LONG stream, LONG* num) {
  if (!num) return E_POINTER;
  if (*num == 0) return S_OK;
  if (*num < 0) return Refuse("invalid count");
  auto count = static_cast<uint32_t>(*num);
  const sts_status status = RvCtxSkipObjects(context_, static_cast<RvCtxHandle>(stream), &count);
  status_ = status;
  if (status == RAVONEL_ENDOFSTREAM) {
    *num = 0;
    return S_OK;
  }
  const HRESULT result = Check(status, "status");
  if (SUCCEEDED(result)) *num = static_cast<LONG>(count);
  return result;
}

HRESULT CRvNative::CriterionValues(const VARIANT& given, const RvIndexCriteriaInfo& criteria,
                                   uint32_t used, std::vector<ClientValue>& values,
                                   std::vector<void*>& pointers) {
  values.clear();
  values.resize(used);
  pointers.assign(used, nullptr);
  const VARIANT& v = referent(given);
  if (is_missing(v)) return S_OK;
  if (!(v.vt & VT_ARRAY)) return Refuse("not an array");
  SAFEARRAY* const array = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
  if (!array || SafeArrayGetDim(array) == 0) return Refuse("not an array");
  if (SafeArrayGetDim(array) > 1) return Refuse("multidimentional not supported");
  uint32_t count = 0;
  HRESULT result = ArrayLength(array, count);
  if (FAILED(result)) return result;
  const VARTYPE elements_type = v.vt & VT_TYPEMASK;
  void* data = nullptr;
  result = SafeArrayAccessData(array, &data);
  if (FAILED(result)) return FailAutomation("SafeArrayAccessData(sa, (void**)&vElements)", result);
  const uint32_t known =
      std::min({used, count, criteria.criteria_count, static_cast<uint32_t>(RV_MAX_CRITERIA)});
  for (uint32_t i = 0; i < known && SUCCEEDED(result); ++i) {
    VARIANT lent;
    VariantInit(&lent);
    const VARIANT* element = &lent;
    if (elements_type == VT_VARIANT) {
      element = &referent(static_cast<const VARIANT*>(data)[i]);
    } else {
      lent.vt = elements_type;
      std::memcpy(&lent.llVal, static_cast<const std::byte*>(data) + i * array->cbElements,
                  std::min<size_t>(array->cbElements, sizeof lent.llVal));
    }
    if (element->vt == VT_EMPTY || element->vt == VT_NULL || is_missing(*element)) continue;
    // String keys go as the criterion's attribute holds its strings.
    const RvTypeCode type = criteria.criteria[i].type;
    const RvTypeCode scalar = element_type(type);
    const bool utf16 = (scalar == RV_STRING || scalar == RV_TEXT) &&
                       AttributeHoldsUtf16(criteria.criteria[i].attribute);
    result = ToClientValue(scalar, *element, values[i], utf16);
    pointers[i] = const_cast<void*>(values[i].data);
  }
  const HRESULT released = SafeArrayUnaccessData(array);
  if (SUCCEEDED(result) && FAILED(released)) {
    result = FailAutomation("SafeArrayUnaccessData(sa)", released);
  }
  return result;
}

HRESULT CRvNative::OpenIndexObjectsStream(LONG index, LONG clazz, LONG direction, LONG numCriteria,
                                          VARIANT startValues, VARIANT endValues,
                                          LONG numObjectsPerBuffer, LONG* stream) {
  if (!stream) return E_POINTER;
  if (numCriteria < 0 || numCriteria > RV_MAX_CRITERIA) return Refuse("invalid count");
  const auto used = static_cast<uint32_t>(numCriteria);
  const bool bounded = !is_missing(startValues) || !is_missing(endValues);
  RvIndexCriteriaInfo criteria{};
  if (bounded && used > 0) {
    // The values are converted by the types of the index's criteria.
    const HRESULT described =
        Check(RvCtx_GetIndexInfo(context_, static_cast<RvOid>(index), nullptr, &criteria, nullptr,
                                 nullptr),
              "RvCtx_GetIndexInfo(connection, (RvOid)index, NULL, &criteria, NULL, NULL)");
    if (FAILED(described)) return described;
  }
  std::vector<ClientValue> start_values;
  std::vector<ClientValue> end_values;
  std::vector<void*> start;
  std::vector<void*> end;
  HRESULT result = CriterionValues(startValues, criteria, used, start_values, start);
  if (SUCCEEDED(result)) result = CriterionValues(endValues, criteria, used, end_values, end);
  if (FAILED(result)) return result;
  const auto pointers = [](const VARIANT& given, const std::vector<void*>& values) {
    return is_missing(given) || values.empty() ? nullptr : values.data();
  };
  return OpenStream(
      stream,
      "RvCtx_OpenIndexObjectsStream(connection, (RvStream*)indexStream, (RvOid)index, "
      "(RvOid)clazz, (RvDirection)direction, (RvSize)numCriteria, start, end, (RvSize) numObjects)",
      [&](RvCtxHandle* opened) {
        return RvCtx_OpenIndexObjectsStream(
            context_, opened, static_cast<RvOid>(index), static_cast<RvOid>(clazz),
            static_cast<RvDirection>(direction), static_cast<uint32_t>(numCriteria),
            pointers(startValues, start), pointers(endValues, end),
            static_cast<uint32_t>(numObjectsPerBuffer));
      });
}

HRESULT CRvNative::OpenAttributesStream(LONG obj, LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(stream,
                    "RvCtxOpenAttributesStream(connection, (RvStream*)attStream, (RvOid)object)",
                    [&](RvCtxHandle* opened) {
                      return RvCtxOpenAttributesStream(context_, opened, static_cast<RvOid>(obj));
                    });
}

HRESULT CRvNative::OpenRelationshipsStream(LONG obj, LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(
      stream, "RvCtxOpenRelationshipsStream(connection, (RvStream*)relStream, (RvOid)object)",
      [&](RvCtxHandle* opened) {
        return RvCtxOpenRelationshipsStream(context_, opened, static_cast<RvOid>(obj));
      });
}

HRESULT CRvNative::OpenInverseRelationshipsStream(LONG obj, LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(
      stream,
      "RvCtxOpenInverseRelationshipsStream(connection, (RvStream*)iRelStream, (RvOid)object)",
      [&](RvCtxHandle* opened) {
        return RvCtxOpenInverseRelationshipsStream(context_, opened, static_cast<RvOid>(obj));
      });
}

HRESULT CRvNative::NextProperty(LONG stream, LONG* property) {
  if (!property) return E_POINTER;
  *property = 0;
  RvOid next = 0;
  RvBoolean is_set = 0;
  const sts_status status =
      RvCtxNextProperty(context_, static_cast<RvCtxHandle>(stream), &next, &is_set);
  status_ = status;
  if (status == RAVONEL_ENDOFSTREAM) return S_OK;
  const HRESULT result = Check(status, "status");
  if (SUCCEEDED(result)) *property = static_cast<LONG>(next);
  return result;
}

HRESULT CRvNative::CloseStream(LONG stream) {
  return Check(RvCtxCloseStream(context_, static_cast<RvCtxHandle>(stream)),
               "RvCtxCloseStream(connection, (RvStream)stream)");
}

HRESULT CRvNative::OpenVersionStream(LONG* stream) {
  if (!stream) return E_POINTER;
  return OpenStream(stream, "RvCtxOpenVersionStream(connection, (RvStream*)versionStream)",
                    [&](RvCtxHandle* opened) { return RvCtxOpenVersionStream(context_, opened); });
}

HRESULT CRvNative::NextVersion(LONG versionStream, BSTR* buf) {
  if (!buf) return E_POINTER;
  *buf = nullptr;
  char name[kVersionNameRoom] = {};
  uint32_t time = 0;
  const sts_status status =
      RvCtxNextVersion(context_, static_cast<RvCtxHandle>(versionStream), name, sizeof name, &time);
  status_ = status;
  if (status != RAVONEL_ENDOFSTREAM) {
    const HRESULT result = Check(
        status, "RvCtxNextVersion(connection, (RvStream)stream, str, RV_VERSION_NAME_MAX_LEN, &v)");
    if (FAILED(result)) return result;
  } else {
    name[0] = '\0';
  }
  return StringToBstr(name, buf);
}

}  // namespace rv::com
