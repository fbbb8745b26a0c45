// The automation runtime: strings, variants, arrays, dates and error information, shared by a host
// and the objects that it loads. It is one shared library, so that all of them keep one error
// record a thread and can free one another's strings.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/types.h"

// ---- Strings. Each allocation may fail and return null.

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // a null `text` leaves units at 0
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// The narrow side of a BSTR is UTF-8. Null when `text` is not UTF-8 or memory runs out.
BSTR bstr_from_utf8(std::string_view text);
// Null when the BSTR holds an unpaired surrogate.
std::optional<std::string> utf8_from_bstr(BSTR text);

struct BstrDeleter {
  void operator()(BSTR text) const { SysFreeString(text); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrDeleter>;

// ---- Variants

void VariantInit(VARIANT* variant);
// Frees what the variant owns and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* variant);
// A deep copy; `destination` is cleared first.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Converts to `type`, in place when both are the same variant. A VT_BYREF source is read through.
// Flags are taken for compatibility and have no effect. DISP_E_TYPEMISMATCH when the types do not
// convert, DISP_E_OVERFLOW when the value does not fit; `destination` is then unchanged.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type);

// A variant that clears itself.
struct ScopedVariant : VARIANT {
  ScopedVariant() { VariantInit(this); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { VariantClear(this); }
};

// ---- Arrays

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG count);
// Frees the elements that the array owns; DISP_E_ARRAYISLOCKED while its data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy);
UINT SafeArrayGetDim(const SAFEARRAY* array);
UINT SafeArrayGetElemsize(const SAFEARRAY* array);
HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* type);
// Dimensions count from 1; DISP_E_BADINDEX for another.
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// `indices` has one index a dimension. The element is copied in or out: a BSTR or a VARIANT as a
// deep copy, an interface with a reference of its own. PutElement takes a BSTR or an interface
// pointer itself, and every other element by its address; GetElement writes to the address.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* element);
HRESULT SafeArrayGetElement(const SAFEARRAY* array, const LONG* indices, void* element);

struct SafeArrayDeleter {
  void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};
using UniqueSafeArray = std::unique_ptr<SAFEARRAY, SafeArrayDeleter>;

// ---- Dates. Both give 0 (false) for a time outside the years 100 to 9999.

// Milliseconds are kept; the day of the week is ignored.
INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);
// Rounds to the nearest millisecond, and fills the day of the week.
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);

// ---- Error information: one record a thread, which the last failing call leaves.

HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the thread's record; a null `info` clears it. `reserved` must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the record over to the caller and clears it: S_FALSE, with a null `info`, when there is
// none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// The system's text for a result, as a sentence; also for results that it does not know.
std::string hresult_message(HRESULT result);
