// The types of the automation interface: results, identifiers, strings, variants, arrays and the
// interfaces through which a host and an in-process object talk.
//
// Objects live in one thread (the apartment model): nothing here takes a lock, except the module
// counts that the class factory keeps.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using HRESULT = int32_t;
using SCODE = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using BYTE = uint8_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using FLOAT = float;
using DOUBLE = double;
using LCID = uint32_t;
using DISPID = int32_t;
using VARTYPE = uint16_t;

// Days since 30 December 1899; the fraction is the time of day, whatever the sign.
using DATE = double;

// An automation boolean: VARIANT_TRUE or VARIANT_FALSE.
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A UTF-16 string that carries its length in bytes in the four bytes before the first unit and ends
// with a 0 unit that the length does not count. A null BSTR is the empty string.
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// clang-format off
constexpr HRESULT S_OK                         = 0;
constexpr HRESULT S_FALSE                      = 1;
constexpr HRESULT E_NOTIMPL                    = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE                = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER                    = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL                       = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED                 = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY                = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG                 = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE      = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND        = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND         = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH          = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME           = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS           = static_cast<HRESULT>(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE            = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION             = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW              = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX              = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED         = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT         = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL      = static_cast<HRESULT>(0x8002000F);
constexpr HRESULT CLASS_E_NOAGGREGATION        = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE    = static_cast<HRESULT>(0x80040111);
constexpr HRESULT SELFREG_E_CLASS              = static_cast<HRESULT>(0x80040201);

enum : VARTYPE {
  VT_EMPTY    = 0,
  VT_NULL     = 1,
  VT_I2       = 2,
  VT_I4       = 3,
  VT_R4       = 4,
  VT_R8       = 5,
  VT_DATE     = 7,
  VT_BSTR     = 8,
  VT_DISPATCH = 9,
  VT_ERROR    = 10,
  VT_BOOL     = 11,
  VT_VARIANT  = 12,
  VT_UNKNOWN  = 13,
  VT_I1       = 16,
  VT_UI1      = 17,
  VT_UI2      = 18,
  VT_UI4      = 19,
  VT_I8       = 20,
  VT_UI8      = 21,
  VT_INT      = 22,
  VT_UINT     = 23,
  VT_ARRAY    = 0x2000,
  VT_BYREF    = 0x4000,
  VT_TYPEMASK = 0x0FFF
};

// Flags of IDispatch::Invoke.
enum : WORD {
  DISPATCH_METHOD         = 1,
  DISPATCH_PROPERTYGET    = 2,
  DISPATCH_PROPERTYPUT    = 4,
  DISPATCH_PROPERTYPUTREF = 8
};
// clang-format on

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;

// The registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", in capitals.
struct GuidText {
  char text[39];
};
GuidText guid_text(const GUID& guid);
// From that form, in either case; nothing for any other text.
std::optional<GUID> guid_from_text(std::string_view text);

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// Which member of the union holds the value is told by `vt`; with VT_BYREF the pointer members
// refer to a value that the variant does not own. A variant owns its BSTR, array and interface.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int64_t llVal;
    uint64_t ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    int8_t cVal;
    BYTE bVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    // Room for two pointers, as the variant has on 64-bit platforms.
    void* reserved[2];
  };
};
static_assert(sizeof(VARIANT) == 24);

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// An array of `cDims` dimensions; `rgsabound` holds one bound a dimension, dimension 1 first. The
// elements lie in `pvData`, the first dimension varying fastest.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  VARTYPE vt;  // of the elements
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 is Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// The arguments of IDispatch::Invoke, the last one first; the named ones come first in `rgvarg`,
// in the order of `rgdispidNamedArgs`.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What IDispatch::Invoke tells of a failure that it gives as DISP_E_EXCEPTION.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
};

struct ITypeInfo;  // no type information is offered: the dispatch tables stand in for it

struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(const IID& reserved, OLECHAR** names, UINT count, LCID locale,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID member, const IID& reserved, LCID locale, WORD flags,
                         DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                         UINT* argument_error) = 0;

 protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* file) = 0;
  virtual HRESULT GetHelpContext(DWORD* context) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(const GUID& guid) = 0;
  virtual HRESULT SetSource(const OLECHAR* source) = 0;
  virtual HRESULT SetDescription(const OLECHAR* description) = 0;
  virtual HRESULT SetHelpFile(const OLECHAR* file) = 0;
  virtual HRESULT SetHelpContext(DWORD context) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// The identifiers of the standard interfaces.
extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IErrorInfo;
extern const IID IID_ICreateErrorInfo;
extern const IID IID_ISupportErrorInfo;
