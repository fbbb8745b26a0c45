// A host of automation objects: it registers the library, finds the class by its ProgID, loads the
// library from the registered path and calls its objects by IDispatch names.

#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/automation.h"
#include "runtime/environment.h"

namespace rv::test {

// A VARIANT that owns its value.
class Var {
 public:
  // Marks the value as VT_EMPTY; the other constructors delegate here first, so the destructor can
  // always clear it.
  Var() { VariantInit(&v_); }
  Var(int value) : Var() { v_.vt = VT_I4, v_.lVal = value; }
  Var(double value) : Var() { v_.vt = VT_R8, v_.dblVal = value; }
  Var(const char* utf8) : Var() {
    v_.vt = VT_BSTR;
    v_.bstrVal = bstr_from_utf8(utf8);
  }
  Var(const std::string& utf8) : Var(utf8.c_str()) {}
  // Stores raw bits without allocating. With bits 0, a pointer type starts out null and the caller
  // attaches the pointer through get().
  static Var Of(VARTYPE type, int64_t bits) {
    Var made;
    made.v_.vt = type;
    made.v_.llVal = bits;
    return made;
  }
  // The unsigned cast prevents sign extension: VARIANT_TRUE, which is -1, is stored as 0xFFFF and
  // leaves the upper bits zero.
  static Var Boolean(VARIANT_BOOL value) { return Of(VT_BOOL, static_cast<uint16_t>(value)); }
  static Var Date(DATE value) {
    Var made;
    made.v_.vt = VT_DATE, made.v_.date = value;
    return made;
  }
  static Var Missing() { return Of(VT_ERROR, static_cast<uint32_t>(DISP_E_PARAMNOTFOUND)); }
  // VT_ARRAY | VT_VARIANT.
  static Var Array(std::initializer_list<Var> elements) {
    Var made;
    made.v_.vt = VT_ARRAY | VT_VARIANT;
    made.v_.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(elements.size()));
    LONG i = 0;
    // SafeArrayPutElement stores a copy, so the array and the initializer list each free their own
    // strings and arrays.
    for (const Var& element : elements) SafeArrayPutElement(made.v_.parray, &i, &element.v_), ++i;
    return made;
  }
  // An array of VT_I4 elements, as a host passes Long() arrays.
  static Var Longs(const std::vector<LONG>& values) {
    Var made;
    made.v_.vt = VT_ARRAY | VT_I4;
    // The lower bound is 1 here and 0 in Array(), so callers of the two helpers exercise both
    // kinds of bounds.
    made.v_.parray = SafeArrayCreateVector(VT_I4, 1, static_cast<ULONG>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      const LONG index = static_cast<LONG>(i) + 1;
      SafeArrayPutElement(made.v_.parray, &index, &values[i]);
    }
    return made;
  }

  // The destination has to be initialized first, because VariantCopy clears whatever it holds
  // before copying.
  Var(const Var& other) : Var() { VariantCopy(&v_, &other.v_); }
  Var& operator=(const Var& other) {
    VariantCopy(&v_, &other.v_);
    return *this;
  }
  ~Var() { VariantClear(&v_); }

  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }
  VARTYPE type() const { return v_.vt; }
  // Reads the member without converting or checking the type: a text "7" does not come back as 7.
  LONG Long() const { return v_.lVal; }

  // The value as text, through the runtime's own conversion.
  std::string Text() const {
    ScopedVariant text;
    // A value with no text form shows its type number instead: VT_ARRAY | VT_VARIANT would give
    // "<8204>".
    if (FAILED(VariantChangeType(&text, &v_, 0, VT_BSTR))) return "<" + std::to_string(v_.vt) + ">";
    return utf8_from_bstr(text.bstrVal).value_or("<not UTF-16>");
  }
  std::vector<Var> Elements() const {
    std::vector<Var> elements;
    // Other types, including the VT_I4 arrays made by Longs(values), give an empty vector.
    if (v_.vt != (VT_ARRAY | VT_VARIANT)) return elements;
    // These defaults describe an empty range, so the loop does not run if the bounds cannot be
    // read.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v_.parray, 1, &lower);
    SafeArrayGetUBound(v_.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
      Var element;
      // The element is a copy owned by its Var, so the vector stays valid after the array is
      // destroyed.
      SafeArrayGetElement(v_.parray, &i, element.get());
      elements.push_back(element);
    }
    return elements;
  }
  std::vector<LONG> Longs() const {
    std::vector<LONG> values;
    for (const Var& element : Elements()) values.push_back(element.Long());
    return values;
  }

 private:
  VARIANT v_;
};

// The name is only pointed to and has to outlive the call; string literals do. The value is owned.
struct Named {
  const char16_t* name;
  Var value;
};

// What a failed call tells.
struct Failure {
  // Filled in only when a call returns DISP_E_EXCEPTION; after any other result the fields keep
  // their earlier values.
  HRESULT scode = S_OK;
  std::string description;
  std::string source;
};

// Calls an object by the names of its members.
class Automation {
 public:
  // Takes over the caller's reference without AddRef; the destructor gives it back. Copying is
  // deleted because two owners would release it twice.
  explicit Automation(IDispatch* object) : object_(object) {}
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;
  ~Automation() {
    if (object_) object_->Release();
  }
  IDispatch* object() const { return object_; }

  // Looks up the member and its argument names in one GetIDsOfNames call, so ids[0] is the member
  // and ids[i + 1] belongs to named[i]. Both result and failure may be null.
  HRESULT Invoke(const char16_t* member, std::vector<Var> arguments, std::vector<Named> named,
                 Var* result, Failure* failure) {
    std::vector<OLECHAR*> names = {const_cast<OLECHAR*>(member)};
    for (const Named& n : named) names.push_back(const_cast<OLECHAR*>(n.name));
    std::vector<DISPID> ids(names.size());
    const HRESULT found = object_->GetIDsOfNames(IID_NULL, names.data(),
                                                 static_cast<UINT>(names.size()), 0, ids.data());
    // An unknown name ends here, before the object is invoked, with result and failure untouched.
    if (FAILED(found)) return found;
    // The named arguments come first, then the positional ones, the last first.
    std::vector<VARIANT> given;
    std::vector<DISPID> named_ids;
    for (size_t i = 0; i < named.size(); ++i) {
      // These are bitwise copies that nobody clears: arguments and named keep ownership and live
      // until this method returns.
      given.push_back(*named[i].value);
      named_ids.push_back(ids[i + 1]);
    }
    // Positional a, b with one named n become {n, b, a}, with one entry in named_ids.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) given.push_back(**it);
    DISPPARAMS parameters = {given.data(), named_ids.data(), static_cast<UINT>(given.size()),
                             static_cast<UINT>(named_ids.size())};
    EXCEPINFO exception{};
    // Receives a result the caller did not ask for, so that its destructor frees it.
    Var ignored;
    // Both flags are passed so that methods and readable properties such as status go through the
    // same path.
    const HRESULT invoked =
        object_->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &parameters,
                        result ? result->get() : ignored.get(), &exception, nullptr);
    if (invoked == DISP_E_EXCEPTION) {
      Failure told{exception.scode, utf8_from_bstr(exception.bstrDescription).value_or(""),
                   utf8_from_bstr(exception.bstrSource).value_or("")};
      // The texts were copied above, since the three strings belong to the caller and are freed
      // even when failure is null.
      if (failure) *failure = told;
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
    }
    return invoked;
  }

  // A call that has to succeed.
  Var Call(const char16_t* member, std::vector<Var> arguments = {}, std::vector<Named> named = {}) {
    Var result;
    Failure failure;
    const HRESULT invoked =
        Invoke(member, std::move(arguments), std::move(named), &result, &failure);
    // Exactly S_OK is expected, so S_FALSE counts as a failure too. The check is not fatal: the
    // test goes on with an empty result.
    EXPECT_EQ(invoked, S_OK) << utf8_from_bstr(UniqueBstr(SysAllocString(member)).get()).value()
                             << ": " << failure.description;
    return result;
  }

  // A call that has to fail with E_FAIL; gives the description.
  std::string Fails(const char16_t* member, std::vector<Var> arguments = {},
                    std::vector<Named> named = {}) {
    Failure failure;
    const HRESULT invoked =
        Invoke(member, std::move(arguments), std::move(named), nullptr, &failure);
    // Invoke reports a member's own failure as DISP_E_EXCEPTION; the member's E_FAIL is carried in
    // scode.
    EXPECT_EQ(invoked, DISP_E_EXCEPTION);
    EXPECT_EQ(failure.scode, E_FAIL);
    EXPECT_EQ(failure.source, "RvNative");
    return failure.description;
  }

 private:
  IDispatch* object_;
};

// The library as a host finds it: by the registration of its class.
class AutomationLibrary {
 public:
  using GetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);

  // Registers the library of this build, then loads it again from where the registration says.
  AutomationLibrary() {
    // This first handle serves only to register the library and is closed before anything else can
    // fail.
    void* const built = dlopen(RAVONEL_COM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!built) throw std::runtime_error(dlerror());
    const auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(built, "DllRegisterServer"));
    // A missing export is treated as a failed registration, so the handle is closed on that path
    // as well.
    const HRESULT registered = register_server ? register_server() : E_FAIL;
    dlclose(built);
    if (FAILED(registered)) throw std::runtime_error("DllRegisterServer failed");

    const auto clsid_text = rvs_getenv_registry("Classes\\Ravonel.RvNative\\CLSID");
    if (!clsid_text || !guid_from_text(*clsid_text)) throw std::runtime_error("no CLSID");
    clsid_ = *guid_from_text(*clsid_text);
    const auto path = rvs_getenv_registry("Classes\\CLSID\\" + *clsid_text + "\\InprocServer32");
    if (!path) throw std::runtime_error("no InprocServer32");
    // Uses the registered path and not the build's, so a wrong InprocServer32 entry shows up here.
    handle_ = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
  }
  AutomationLibrary(const AutomationLibrary&) = delete;
  AutomationLibrary& operator=(const AutomationLibrary&) = delete;
  // Objects and factories have to be released before this, because their code lives in the
  // library.
  ~AutomationLibrary() { dlclose(handle_); }

  const CLSID& clsid() const { return clsid_; }
  template <typename T>
  T symbol(const char* name) const {
    // Gives null when the library does not export the name; T has to match the real type of the
    // symbol.
    return reinterpret_cast<T>(dlsym(handle_, name));
  }

  // The caller owns the returned factory and releases it. It is null if the class object could not
  // be obtained.
  IClassFactory* Factory() const {
    IClassFactory* factory = nullptr;
    const HRESULT got = symbol<GetClassObject>("DllGetClassObject")(
        clsid_, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    EXPECT_EQ(got, S_OK);
    return factory;
  }

  IDispatch* Create() const {
    IClassFactory* const factory = Factory();
    IDispatch* object = nullptr;
    const HRESULT made =
        factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
    // Released before the result is checked, so the factory does not leak when the exception is
    // thrown.
    factory->Release();
    if (FAILED(made)) throw std::runtime_error("CreateInstance failed");
    return object;
  }

 private:
  void* handle_ = nullptr;
  CLSID clsid_{};
};

}  // namespace rv::test
