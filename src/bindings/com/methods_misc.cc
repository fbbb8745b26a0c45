// Errors, checks, figures of the connection and of the library, and types.

#include "bindings/com/arguments.h"
#include "bindings/com/native_object.h"

namespace rv::com {
namespace {

constexpr LONG kMajorVersion = 9;
constexpr LONG kMinorVersion = 1;

}  // namespace

HRESULT CRvNative::PError(BSTR comment) {
  std::string text;
  if (SUCCEEDED(BstrToString(comment, kCommentCapacity, text))) {
    RvCtxPError(context_, text.c_str());
  }
  return S_OK;
}

HRESULT CRvNative::Error(BSTR* errorMsg) {
  if (!errorMsg) return E_POINTER;
  return StringToBstr(RvCtxError(context_), errorMsg);
}

HRESULT CRvNative::GetInvalidObject(LONG* obj) {
  if (!obj) return E_POINTER;
  *obj = static_cast<LONG>(RvCtxGetInvalidObject(context_));
  return S_OK;
}

HRESULT CRvNative::CheckError(LONG status, VARIANT_BOOL* res) {
  if (!res) return E_POINTER;
  *res = automation_bool(RvCtxCheckErrorP(context_, static_cast<sts_status>(status)) != 0);
  return S_OK;
}

HRESULT CRvNative::CheckObject(LONG obj) {
  return Check(RvCtxCheckObject(context_, static_cast<RvOid>(obj)),
               "RvCtxCheckObject(connection, (RvOid)object)");
}

HRESULT CRvNative::CheckProperty(LONG property, LONG obj) {
  return Check(RvCtx_CheckProperty(context_, static_cast<RvOid>(property), static_cast<RvOid>(obj)),
               "RvCtx_CheckProperty(connection, (RvOid)property, (RvOid)object)");
}

HRESULT CRvNative::CheckAttribute(LONG attribute, LONG obj) {
  return Check(
      RvCtx_CheckAttribute(context_, static_cast<RvOid>(attribute), static_cast<RvOid>(obj)),
      "RvCtx_CheckAttribute(connection, (RvOid)attribute, (RvOid)object)");
}

HRESULT CRvNative::CheckRelationship(LONG relationship, LONG obj) {
  return Check(
      RvCtx_CheckRelationship(context_, static_cast<RvOid>(relationship), static_cast<RvOid>(obj)),
      "RvCtx_CheckRelationship(connection, (RvOid)relationship, (RvOid)object)");
}

HRESULT CRvNative::GetNumDataBytesReceived(LONG* num) {
  if (!num) return E_POINTER;
  uint32_t bytes = 0;
  const HRESULT result = Check(RvCtxGetNumDataBytesReceived(context_, &bytes),
                               "RvCtxGetNumDataBytesReceived(connection, (RvSize*)num)");
  *num = static_cast<LONG>(bytes);
  return result;
}

HRESULT CRvNative::GetNumDataBytesSent(LONG* num) {
  if (!num) return E_POINTER;
  uint32_t bytes = 0;
  const HRESULT result = Check(RvCtxGetNumDataBytesSent(context_, &bytes),
                               "RvCtxGetNumDataBytesSent(connection, (RvSize*)num)");
  *num = static_cast<LONG>(bytes);
  return result;
}

HRESULT CRvNative::GetConnectionState(LONG* state) {
  if (!state) return E_POINTER;
  RvConnectionState read = RV_STATE_INITED;
  const HRESULT result =
      Check(RvCtxGetConnectionState(context_, &read),
            "RvCtxGetConnectionState(connection, (RvConnectionState*)connectionState)");
  *state = static_cast<LONG>(read);
  return result;
}

HRESULT CRvNative::GetConfigurationInfo(LONG type, LONG* size) {
  if (!size) return E_POINTER;
  *size = static_cast<LONG>(RvCtxGetConfigurationInfo(context_, static_cast<uint32_t>(type)));
  return S_OK;
}

HRESULT CRvNative::TypeToString(LONG type, BSTR* typeName) {
  if (!typeName) return E_POINTER;
  return StringToBstr(RvTypeToString(static_cast<RvTypeCode>(type)), typeName);
}

HRESULT CRvNative::StringToType(BSTR typeName, LONG* type) {
  if (!type) return E_POINTER;
  std::string name;
  *type = 0;
  if (SUCCEEDED(BstrToString(typeName, kNameCapacity, name))) {
    *type = static_cast<LONG>(RvStringToType(name.c_str()));
  }
  return S_OK;
}

HRESULT CRvNative::GetMajorVersion(LONG* majorVersion) {
  if (!majorVersion) return E_POINTER;
  *majorVersion = kMajorVersion;
  return S_OK;
}

HRESULT CRvNative::GetMinorVersion(LONG* minorVersion) {
  if (!minorVersion) return E_POINTER;
  *minorVersion = kMinorVersion;
  return S_OK;
}

}  // namespace rv::com
