// CRvNative, the object behind IRvNative: its state, its lifetime and the conventions by which its
// methods report failures.
//
// Every failure is posted as the thread's error information (source "RvNative", interface
// IID_IRvNative) and, when a log is open, written to it as one line; the method then returns
// E_FAIL. A failed client call also leaves its status in `status_`.

#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/com/arguments.h"
#include "bindings/com/client_value.h"
#include "bindings/com/rv_native.h"
#include "platform/automation/automation.h"
#include "ravonel/ravonel.h"

namespace rv::com {

// As the log writes statuses and results: "%x".
std::string hex_text(uint32_t value);

class CRvNative final : public IRvNative, public ISupportErrorInfo {
 public:
  // Makes an object, aggregated in `outer` unless that is null, and asks it for `iid`.
  static HRESULT Create(IUnknown* outer, const IID& iid, void** object);

  // IUnknown, delegated to the controlling unknown.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    return outer_->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& reserved, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, const IID& reserved, LCID locale, WORD flags,
                 DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                 UINT* argument_error) override;

  HRESULT get_connection(LONG* con) override;
  HRESULT get_hostName(BSTR* hostName) override;
  HRESULT get_databaseName(BSTR* databaseName) override;
  HRESULT get_status(LONG* sts) override;
  HRESULT ConnectDatabase(BSTR hn, BSTR dn, VARIANT userName, VARIANT passwd) override;
  HRESULT DisconnectDatabase() override;
  HRESULT SetConnectionOption(LONG option, LONG val) override;
  HRESULT GetConnectionOption(LONG option, LONG* value) override;
  HRESULT SetOwnPassword(BSTR oldPassword, BSTR newPassword) override;
  HRESULT StartTransaction(LONG priority) override;
  HRESULT AbortTransaction() override;
  HRESULT CommitTransaction(VARIANT prefix, VARIANT* versionName) override;
  HRESULT StartVersionAccess(VARIANT versionName) override;
  HRESULT EndVersionAccess() override;

  HRESULT GetObjectClass(LONG obj, LONG* clazz) override;
  HRESULT GetClass(BSTR className, LONG* clazz) override;
  HRESULT GetAttribute(BSTR attributeName, LONG* attribute) override;
  HRESULT GetClassAttribute(LONG clazz, BSTR attributeName, LONG* attribute) override;
  HRESULT GetRelationship(BSTR relationshipName, LONG* relationship) override;
  HRESULT GetClassRelationship(LONG clazz, BSTR relationshipName, LONG* relationship) override;
  HRESULT GetEntryPointDictionary(BSTR entryPointDictionaryName,
                                  LONG* entryPointDictionary) override;
  HRESULT GetIndex(BSTR indexName, LONG* index) override;
  HRESULT LoadObjects(VARIANT objs) override;
  HRESULT FreeObjects(VARIANT objs) override;

  HRESULT GetValue(LONG obj, LONG attribute, VARIANT* value) override;
  HRESULT GetType(LONG obj, LONG attribute, LONG* type) override;
  HRESULT GetListElements(LONG obj, LONG attribute, LONG type, LONG numElements, LONG offset,
                          VARIANT* elements) override;
  HRESULT GetDimension(LONG obj, LONG attribute, LONG rankIndex, LONG* dim) override;
  HRESULT GetObjectsFromEntryPoint(BSTR entryPoint, LONG epdict, LONG clazz,
                                   VARIANT* objs) override;
  HRESULT GetObjectFromEntryPoint(BSTR entryPoint, LONG epdict, LONG clazz, LONG* obj) override;
  HRESULT GetSuccessorNumber(LONG obj, LONG relationship, LONG* numSuccessors) override;
  HRESULT GetSuccessor(LONG obj, LONG relationship, LONG* successor) override;
  HRESULT GetSuccessors(LONG obj, LONG relationship, VARIANT* successors) override;
  HRESULT GetPredecessors(LONG obj, LONG relationship, VARIANT* predecessors) override;
  HRESULT GetAddedSuccessors(LONG obj, LONG relationship, VARIANT* allAddedSuccessors) override;
  HRESULT GetRemovedSuccessors(LONG obj, LONG relationship, VARIANT* allRemSuccessors) override;
  HRESULT GetAllAttributes(LONG clazz, VARIANT* attributes) override;
  HRESULT GetAllRelationships(LONG clazz, VARIANT* relationships) override;
  HRESULT GetAllInverseRelationships(LONG clazz, VARIANT* iRelationships) override;
  HRESULT GetAllSuperclasses(LONG clazz, VARIANT* superclasses) override;
  HRESULT GetAllSubclasses(LONG clazz, VARIANT* subclasses) override;

  HRESULT CreateObject(LONG clazz, LONG* obj) override;
  HRESULT CreateObjects(LONG clazz, LONG numObjects, VARIANT* objs) override;
  HRESULT RemoveObject(LONG obj) override;
  HRESULT SetValue(LONG obj, LONG attribute, LONG type, VARIANT value) override;
  HRESULT SetListElements(LONG obj, LONG attribute, LONG type, VARIANT list, LONG offset,
                          VARIANT_BOOL discardAfter) override;
  HRESULT RemoveValue(LONG obj, LONG attribute) override;
  HRESULT RemoveAllSuccessors(LONG obj, LONG relationship) override;
  HRESULT AddSuccessor(LONG obj, LONG relationship, LONG successor, LONG where,
                       LONG position) override;
  HRESULT AddSuccessors(LONG obj, LONG relationship, VARIANT successors) override;
  HRESULT RemoveSuccessor(LONG obj, LONG relationship, LONG successor) override;
  HRESULT RemoveSuccessors(LONG obj, LONG relationship, VARIANT successors) override;
  HRESULT SetSuccessor(LONG obj, LONG relationship, LONG successors) override;
  HRESULT SetSuccessors(LONG obj, LONG relationship, VARIANT successors) override;
  HRESULT LockObjects(VARIANT objs, LONG lock) override;
  HRESULT LockObjectsFromEntryPoint(LONG lock, BSTR entryPoint, LONG attribute,
                                    LONG clazz) override;
  HRESULT GetInstancesNumber(LONG clazz, LONG* instancesNumber) override;

  HRESULT OpenInstancesStream(LONG clazz, LONG nbObjectsPerCall, LONG* stream) override;
  HRESULT OpenOwnInstancesStream(LONG clazz, LONG nbObjectsPerCall, LONG* stream) override;
  HRESULT OpenSuccessorsStream(LONG obj, LONG relationship, LONG* stream) override;
  HRESULT OpenPredecessorsStream(LONG obj, LONG relationship, LONG* stream) override;
  HRESULT OpenEntryPointStream(BSTR entryPoint, LONG attribute, LONG clazz, LONG nbObjectsPerCall,
                               LONG* stream) override;
  HRESULT NextObject(LONG stream, LONG* obj) override;
  HRESULT NextObjects(LONG stream, LONG num, VARIANT* objs) override;
  HRESULT SkipObjects(LONG stream, LONG* num) override;
  HRESULT OpenIndexObjectsStream(LONG index, LONG clazz, LONG direction, LONG numCriteria,
                                 VARIANT startValues, VARIANT endValues, LONG numObjectsPerBuffer,
                                 LONG* stream) override;
  HRESULT OpenAttributesStream(LONG obj, LONG* stream) override;
  HRESULT OpenRelationshipsStream(LONG obj, LONG* stream) override;
  HRESULT OpenInverseRelationshipsStream(LONG obj, LONG* stream) override;
  HRESULT NextProperty(LONG stream, LONG* property) override;
  HRESULT CloseStream(LONG stream) override;
  HRESULT OpenVersionStream(LONG* stream) override;
  HRESULT NextVersion(LONG versionStream, BSTR* buf) override;

  HRESULT PError(BSTR comment) override;
  HRESULT Error(BSTR* errorMsg) override;
  HRESULT GetInvalidObject(LONG* obj) override;
  HRESULT CheckError(LONG status, VARIANT_BOOL* res) override;
  HRESULT CheckObject(LONG obj) override;
  HRESULT CheckProperty(LONG property, LONG obj) override;
  HRESULT CheckAttribute(LONG attribute, LONG obj) override;
  HRESULT CheckRelationship(LONG relationship, LONG obj) override;
  HRESULT ObjectSize(LONG obj, LONG* size) override;
  HRESULT IsPredefinedObject(LONG obj, VARIANT_BOOL* res) override;
  HRESULT GetNumDataBytesReceived(LONG* num) override;
  HRESULT GetNumDataBytesSent(LONG* num) override;
  HRESULT GetConnectionState(LONG* state) override;
  HRESULT IsDefaultValue(LONG obj, LONG attr, VARIANT_BOOL* res) override;
  HRESULT IsInstanceOf(LONG obj, LONG clazz, VARIANT_BOOL* res) override;
  HRESULT GetConfigurationInfo(LONG type, LONG* size) override;
  HRESULT TypeToString(LONG type, BSTR* typeName) override;
  HRESULT StringToType(BSTR typeName, LONG* type) override;
  HRESULT GetMajorVersion(LONG* majorVersion) override;
  HRESULT GetMinorVersion(LONG* minorVersion) override;
  HRESULT SetLogFile(BSTR fileName) override;

 private:
  // The object's own IUnknown, which an aggregate holds it by.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CRvNative& self) : self_(self) {}
    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override { return ++self_.references_; }
    ULONG Release() override;

   private:
    CRvNative& self_;
  };

  struct LogCloser {
    void operator()(FILE* file) const { std::fclose(file); }
  };

  explicit CRvNative(IUnknown* outer);
  ~CRvNative();

  // ---- Reporting (failures.cc). Each returns the result for the method to return.

  // Stores the status; an even one is reported with the call's log text.
  HRESULT Check(sts_status status, std::string_view call);
  // A failure that the object found itself.
  HRESULT Refuse(std::string_view text);
  // A failed automation call.
  HRESULT FailAutomation(std::string_view call, HRESULT result);
  HRESULT OutOfMemory();
  void Post(const std::string& description);
  void Log(const std::string& line);

  // ---- Conversions (conversions.cc)

  HRESULT StringToBstr(const char* text, BSTR* out);
  // At most `capacity` bytes of UTF-8, cut where a character begins.
  HRESULT BstrToString(BSTR text, size_t capacity, std::string& out);
  // A string argument given as a VARIANT, changed to a BSTR first.
  HRESULT VariantToString(const VARIANT& given, size_t capacity, std::string& out);
  HRESULT ValueToVariant(RvTypeCode type, const void* value, VARIANT* out);
  HRESULT VariantToValue(RvTypeCode type, const VARIANT& given, std::byte* place,
                         ClientValue& owner);
  HRESULT ListToVariant(RvTypeCode element_type, const void* buffer, uint32_t count, VARIANT* out);
  HRESULT TypedValueToVariant(RvTypeCode type, const void* value, uint32_t rank, uint32_t dimension,
                              VARIANT* out);
  // With `utf16` strings are converted for an attribute of UTF-16 strings.
  HRESULT ArrayToBuffer(RvTypeCode element_type, const VARIANT& given, ClientValue& out,
                        bool utf16 = false);
  // A scalar value, or with a list type the elements of an array.
  HRESULT ToClientValue(RvTypeCode type, const VARIANT& given, ClientValue& out,
                        bool utf16 = false);
  // Whether the attribute of the object holds UTF-16 strings.
  bool HoldsUtf16(LONG obj, LONG attribute);
  // The same from the attribute's type; false when that cannot be read, which leaves the choice to
  // the client library.
  bool AttributeHoldsUtf16(RvOid attribute);
  // An entry-point key as the client library reads it for the dictionary's attribute: UTF-16 with
  // a 0 unit for UTF-16 strings, else UTF-8; at most kNameCapacity units or bytes.
  HRESULT EntryPointKey(BSTR key, LONG dictionary, LONG clazz, ClientValue& out);
  HRESULT NumericFromText(const std::string& text, RvNumeric* out);
  // The number of elements of a one-dimensional array, from its bounds.
  HRESULT ArrayLength(SAFEARRAY* array, uint32_t& count);
  // The values of the first `used` criteria of an index from an array; a missing array, a missing
  // element or an empty or null one gives a null pointer, which is an open end.
  HRESULT CriterionValues(const VARIANT& given, const RvIndexCriteriaInfo& criteria, uint32_t used,
                          std::vector<ClientValue>& values, std::vector<void*>& pointers);

  // ---- Shared shapes of methods (methods_*.cc). Each takes the outputs of the client call by
  // reference and reads them only after the call, which is made as one of its arguments.

  // The id that a lookup by name found; 0 and S_OK for the statuses of `not_found`.
  HRESULT LookUp(LONG* out, sts_status status, const RvOid& found,
                 std::initializer_list<sts_status> not_found);
  // Ids that the client library allocated, made a list and released.
  HRESULT ReturnIds(sts_status status, std::string_view call, const uint32_t& count,
                    RvOid* const& ids, VARIANT* out);
  HRESULT AsBoolean(sts_status status, std::string_view call, const RvBoolean& value,
                    VARIANT_BOOL* out);
  // A lookup by name: `find(RvOid* found, const char* name)` is the client call.
  template <typename Find>
  HRESULT LookUpByName(BSTR name, LONG* out, std::initializer_list<sts_status> not_found,
                       Find find) {
    std::string text;
    const HRESULT read = BstrToString(name, kNameCapacity, text);
    if (FAILED(read)) return *out = 0, read;
    RvOid found = 0;
    return LookUp(out, find(&found, text.c_str()), found, not_found);
  }
  // The ids that a listing of the client library allocates, made a list.
  template <typename... Parameters, typename... Arguments>
  HRESULT ListIds(sts_status (*listing)(RvContext, uint32_t*, RvOid**, Parameters...),
                  std::string_view call, VARIANT* out, Arguments... arguments) {
    uint32_t count = 0;
    RvOid* ids = nullptr;
    return ReturnIds(listing(context_, &count, &ids, static_cast<Parameters>(arguments)...), call,
                     count, ids, out);
  }
  // A stream that `open(RvCtxHandle* stream)` opens; the out handle is 0 when it fails.
  template <typename Open>
  HRESULT OpenStream(LONG* stream, std::string_view call, Open open) {
    RvCtxHandle opened = 0;
    const HRESULT result = Check(open(&opened), call);
    *stream = SUCCEEDED(result) ? static_cast<LONG>(opened) : 0;
    return result;
  }
  // Removes all successors; none to remove is no failure.
  HRESULT ClearSuccessors(LONG obj, LONG relationship, std::string_view call);

  Inner inner_{*this};
  IUnknown* const outer_;
  ULONG references_ = 0;

  RvContext context_ = nullptr;
  UniqueBstr host_name_;
  UniqueBstr database_name_;
  std::unique_ptr<FILE, LogCloser> log_;
  sts_status status_ = 0;
  bool string_copied_ = false;
  HRESULT last_conversion_ = S_OK;
  // Set while a value of an attribute of UTF-16 strings is read.
  bool reading_utf16_ = false;
};

}  // namespace rv::com
