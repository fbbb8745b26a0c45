#include "platform/automation/class_factory.h"

HRESULT ClassFactory::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An aggregating object must hold the inner one by its own IUnknown.
  if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  return create_(outer, iid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  counts_.lock(lock != 0);
  return S_OK;
}

HRESULT get_class_object(const CLSID& wanted, const CLSID& offered, ClassFactory& factory,
                         const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(wanted == offered)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}
