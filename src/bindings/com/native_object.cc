#include "bindings/com/native_object.h"

#include <new>

#include "bindings/com/dispatch_table.h"
#include "bindings/com/module.h"

namespace rv::com {

HRESULT CRvNative::Create(IUnknown* outer, const IID& iid, void** object) {
  CRvNative* const made = new (std::nothrow) CRvNative(outer);
  if (!made) return E_OUTOFMEMORY;
  made->inner_.AddRef();
  HRESULT result;
  if (!made->context_) {
    // A context that cannot be made fails the creation, with the library's text as the error.
    made->Post(RvCtxError(nullptr));
    result = E_FAIL;
  } else if (!made->host_name_ || !made->database_name_) {
    result = E_OUTOFMEMORY;
  } else {
    result = made->inner_.QueryInterface(iid, object);
  }
  made->inner_.Release();
  return result;
}

CRvNative::CRvNative(IUnknown* outer)
    : outer_(outer ? outer : &inner_),
      host_name_(SysAllocString(u"")),
      database_name_(SysAllocString(u"")) {
  module_counts().object_made();
  status_ = RvCtxAllocateContext(&context_);
  if (!RV_SUCCEEDED(status_)) context_ = nullptr;
}

CRvNative::~CRvNative() {
  if (context_) {
    status_ = RvCtxFreeContext(context_);
    if (!RV_SUCCEEDED(status_)) {
      // A connected context gives up its work and its connection, and is freed the second time.
      Log(std::string("RvCtxFreeContext Failed:") + RvCtxError(context_) + "\n");
      RvBoolean in_version = 0, in_transaction = 0;
      RvCtxIsVersionAccessInProgress(context_, &in_version);
      RvCtxIsTransactionInProgress(context_, &in_transaction);
      if (in_version) RvCtxEndVersionAccess(context_);
      if (in_transaction) RvCtxAbortTransaction(context_);
      RvCtxDisconnectDatabase(context_);
      RvCtxFreeContext(context_);
    }
  }
  module_counts().object_gone();
}

HRESULT CRvNative::Inner::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
  } else if (iid == IID_IRvNative || iid == IID_IDispatch) {
    *object = static_cast<IRvNative*>(&self_);
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(&self_);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  static_cast<IUnknown*>(*object)->AddRef();
  return S_OK;
}

ULONG CRvNative::Inner::Release() {
  const ULONG left = --self_.references_;
  if (left == 0) delete &self_;
  return left;
}

HRESULT CRvNative::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_IRvNative ? S_OK : S_FALSE;
}

HRESULT CRvNative::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;  // the dispatch table stands in for a type library
  return S_OK;
}

HRESULT CRvNative::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT CRvNative::GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID, DISPID* ids) {
  return dispatch_ids_of_names(rv_native_members(), names, count, ids);
}

HRESULT CRvNative::Invoke(DISPID member, const IID&, LCID, WORD flags, DISPPARAMS* parameters,
                          VARIANT* result, EXCEPINFO* exception, UINT* argument_error) {
  return dispatch_invoke(rv_native_members(), static_cast<IRvNative*>(this), member, flags,
                         parameters, result, exception, argument_error);
}

}  // namespace rv::com
