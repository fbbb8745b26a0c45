// What an in-process server needs to hand out its objects: the counts that DllCanUnloadNow reads,
// and the class factory behind DllGetClassObject.

#pragma once

#include <atomic>

#include "platform/automation/types.h"

// The live objects and server locks of one module.
class ModuleCounts {
 public:
  void object_made() { ++objects_; }
  void object_gone() { --objects_; }
  void lock(bool taken) { taken ? ++locks_ : --locks_; }
  bool can_unload() const { return objects_ == 0 && locks_ <= 0; }

 private:
  std::atomic<long> objects_ = 0;
  std::atomic<long> locks_ = 0;
};

// Makes an object, aggregated in `outer` unless it is null, and asks it for `iid`.
using CreateInstanceFunction = HRESULT (*)(IUnknown* outer, const IID& iid, void** object);

// A factory of one class. It lives as long as its module: references are not counted.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(ModuleCounts& counts, CreateInstanceFunction create)
      : counts_(counts), create_(create) {}

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  ModuleCounts& counts_;
  CreateInstanceFunction create_;
};

// DllGetClassObject of a module that offers one class.
HRESULT get_class_object(const CLSID& wanted, const CLSID& offered, ClassFactory& factory,
                         const IID& iid, void** object);
