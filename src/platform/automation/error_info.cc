/*
 * Carries error details beside an HRESULT and turns result codes into text. A caller fills a
 * record from CreateErrorInfo, asks it for IErrorInfo and hands that to SetErrorInfo, which keeps
 * a reference in a slot of the calling thread. GetErrorInfo on the same thread takes the record
 * out of the slot, so one report is read once. hresult_message works from the code alone and does
 * not look at the slot.
 */
#include <atomic>
#include <cstdio>
#include <new>

#include "platform/automation/automation.h"

namespace {

// One record, written through ICreateErrorInfo and read through IErrorInfo.
class ErrorRecord final : public IErrorInfo, public ICreateErrorInfo {
 public:
  // IUnknown is answered through the IErrorInfo base: the class has two IUnknown bases, and COM
  // identity needs the same pointer whichever interface is asked.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The new count is kept in a local because `references_` may not be read after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return copy_out(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return copy_out(description_, description); }
  HRESULT GetHelpFile(BSTR* file) override { return copy_out(help_file_, file); }
  HRESULT GetHelpContext(DWORD* context) override {
    if (!context) return E_INVALIDARG;
    *context = help_context_;
    return S_OK;
  }

  HRESULT SetGUID(const GUID& guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(const OLECHAR* source) override { return copy_in(source, source_); }
  HRESULT SetDescription(const OLECHAR* description) override {
    return copy_in(description, description_);
  }
  HRESULT SetHelpFile(const OLECHAR* file) override { return copy_in(file, help_file_); }
  HRESULT SetHelpContext(DWORD context) override {
    help_context_ = context;
    return S_OK;
  }

 private:
  // The caller owns the copy. A string that was not set comes out as a null BSTR with S_OK, so a
  // null result means lack of memory just when there was something to copy.
  static HRESULT copy_out(const UniqueBstr& from, BSTR* to) {
    if (!to) return E_INVALIDARG;
    *to = from ? SysAllocStringLen(from.get(), SysStringLen(from.get())) : nullptr;
    return from && !*to ? E_OUTOFMEMORY : S_OK;
  }
  // The copy is made before the old text is replaced, so a failed allocation leaves the record as
  // it was. A null `from` is not an error.
  static HRESULT copy_in(const OLECHAR* from, UniqueBstr& to) {
    UniqueBstr copy(SysAllocString(from));
    if (from && !copy) return E_OUTOFMEMORY;
    to = std::move(copy);
    return S_OK;
  }

  // The first reference belongs to the creator, so CreateErrorInfo hands the record out without an
  // AddRef.
  std::atomic<ULONG> references_ = 1;
  GUID guid_ = IID_NULL;
  UniqueBstr source_;
  UniqueBstr description_;
  UniqueBstr help_file_;
  DWORD help_context_ = 0;
};

// The thread's record, released when the thread ends.
struct ThreadRecord {
  IErrorInfo* info = nullptr;
  ~ThreadRecord() {
    if (info) info->Release();
  }
};
thread_local ThreadRecord thread_record;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = new (std::nothrow) ErrorRecord;
  return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // The new record is referenced before the old one is released: when the same record is set
  // again, the slot may hold its last reference. A null `info` just empties the slot.
  if (info) info->AddRef();
  if (thread_record.info) thread_record.info->Release();
  thread_record.info = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (reserved != 0 || !info) return E_INVALIDARG;
  *info = thread_record.info;
  // The slot's reference passes to the caller, so the slot must be emptied or the record would be
  // released twice. A second call gives null and S_FALSE.
  thread_record.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

std::string hresult_message(HRESULT result) {
  switch (result) {
    case S_OK:
      return "The operation completed successfully.";
    case E_NOTIMPL:
      return "Not implemented.";
    case E_NOINTERFACE:
      return "No such interface supported.";
    case E_POINTER:
      return "Invalid pointer.";
    case E_FAIL:
      return "Unspecified error.";
    case E_UNEXPECTED:
      return "Catastrophic failure.";
    case E_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this operation.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    case DISP_E_MEMBERNOTFOUND:
      return "Member not found.";
    case DISP_E_PARAMNOTFOUND:
      return "Parameter not found.";
    case DISP_E_TYPEMISMATCH:
      return "Type mismatch.";
    case DISP_E_UNKNOWNNAME:
      return "Unknown name.";
    case DISP_E_NONAMEDARGS:
      return "No named arguments.";
    case DISP_E_BADVARTYPE:
      return "Bad variable type.";
    case DISP_E_EXCEPTION:
      return "Exception occurred.";
    case DISP_E_OVERFLOW:
      return "Out of present range.";
    case DISP_E_BADINDEX:
      return "Invalid index.";
    case DISP_E_ARRAYISLOCKED:
      return "Memory is locked.";
    case DISP_E_BADPARAMCOUNT:
      return "Invalid number of parameters.";
    case DISP_E_PARAMNOTOPTIONAL:
      return "Parameter not optional.";
    case CLASS_E_NOAGGREGATION:
      return "Class does not support aggregation (or class object is remote).";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "ClassFactory cannot supply requested class.";
    default: {
      char text[48];
      // The cast prints the bits rather than a negative number. S_FALSE has no case above, so it
      // gives "Unknown error 0x00000001."
      std::snprintf(text, sizeof text, "Unknown error 0x%08X.", static_cast<unsigned>(result));
      return text;
    }
  }
}
