// The automation object RvNative and its dual interface IRvNative: the client API for scripting
// hosts and any other IDispatch client. Each object owns one client context for its whole life.
//
// Make one through DllGetClassObject(CLSID_RvNative, IID_IClassFactory, ...) and CreateInstance;
// the module registers itself under the ProgIDs "Ravonel.RvNative.1" and "Ravonel.RvNative".
// An object lives in the thread that made it and takes no locks.
//
// Every method returns S_OK, or E_FAIL (E_OUTOFMEMORY when memory ran out) with the error
// information of the calling thread describing the failure. Ids are I4 values, 0 for none; the
// `status` property holds the status of the last client call.

#pragma once

#include "platform/automation/types.h"

extern const CLSID CLSID_RvNative;
extern const IID IID_IRvNative;
extern const GUID LIBID_Ravonel;

struct IRvNative : IDispatch {
  virtual HRESULT get_connection(LONG* con) = 0;
  virtual HRESULT get_hostName(BSTR* hostName) = 0;
  virtual HRESULT get_databaseName(BSTR* databaseName) = 0;
  virtual HRESULT get_status(LONG* sts) = 0;
  virtual HRESULT ConnectDatabase(BSTR hn, BSTR dn, VARIANT userName, VARIANT passwd) = 0;
  virtual HRESULT DisconnectDatabase() = 0;
  virtual HRESULT SetConnectionOption(LONG option, LONG val) = 0;
  virtual HRESULT GetConnectionOption(LONG option, LONG* value) = 0;
  virtual HRESULT SetOwnPassword(BSTR oldPassword, BSTR newPassword) = 0;
  virtual HRESULT StartTransaction(LONG priority) = 0;
  virtual HRESULT AbortTransaction() = 0;
  virtual HRESULT CommitTransaction(VARIANT prefix, VARIANT* versionName) = 0;
  virtual HRESULT StartVersionAccess(VARIANT versionName) = 0;
  virtual HRESULT EndVersionAccess() = 0;

  virtual HRESULT GetObjectClass(LONG obj, LONG* clazz) = 0;
  virtual HRESULT GetClass(BSTR className, LONG* clazz) = 0;
  virtual HRESULT GetAttribute(BSTR attributeName, LONG* attribute) = 0;
  virtual HRESULT GetClassAttribute(LONG clazz, BSTR attributeName, LONG* attribute) = 0;
  virtual HRESULT GetRelationship(BSTR relationshipName, LONG* relationship) = 0;
  virtual HRESULT GetClassRelationship(LONG clazz, BSTR relationshipName, LONG* relationship) = 0;
  virtual HRESULT GetEntryPointDictionary(BSTR entryPointDictionaryName,
                                          LONG* entryPointDictionary) = 0;
  virtual HRESULT GetIndex(BSTR indexName, LONG* index) = 0;
  virtual HRESULT LoadObjects(VARIANT objs) = 0;
  virtual HRESULT FreeObjects(VARIANT objs) = 0;

  virtual HRESULT GetValue(LONG obj, LONG attribute, VARIANT* value) = 0;
  virtual HRESULT GetType(LONG obj, LONG attribute, LONG* type) = 0;
  virtual HRESULT GetListElements(LONG obj, LONG attribute, LONG type, LONG numElements,
                                  LONG offset, VARIANT* elements) = 0;
  virtual HRESULT GetDimension(LONG obj, LONG attribute, LONG rankIndex, LONG* dim) = 0;
  virtual HRESULT GetObjectsFromEntryPoint(BSTR entryPoint, LONG epdict, LONG clazz,
                                           VARIANT* objs) = 0;
  virtual HRESULT GetObjectFromEntryPoint(BSTR entryPoint, LONG epdict, LONG clazz, LONG* obj) = 0;
  virtual HRESULT GetSuccessorNumber(LONG obj, LONG relationship, LONG* numSuccessors) = 0;
  virtual HRESULT GetSuccessor(LONG obj, LONG relationship, LONG* successor) = 0;
  virtual HRESULT GetSuccessors(LONG obj, LONG relationship, VARIANT* successors) = 0;
  virtual HRESULT GetPredecessors(LONG obj, LONG relationship, VARIANT* predecessors) = 0;
  virtual HRESULT GetAddedSuccessors(LONG obj, LONG relationship, VARIANT* allAddedSuccessors) = 0;
  virtual HRESULT GetRemovedSuccessors(LONG obj, LONG relationship, VARIANT* allRemSuccessors) = 0;
  virtual HRESULT GetAllAttributes(LONG clazz, VARIANT* attributes) = 0;
  virtual HRESULT GetAllRelationships(LONG clazz, VARIANT* relationships) = 0;
  virtual HRESULT GetAllInverseRelationships(LONG clazz, VARIANT* iRelationships) = 0;
  virtual HRESULT GetAllSuperclasses(LONG clazz, VARIANT* superclasses) = 0;
  virtual HRESULT GetAllSubclasses(LONG clazz, VARIANT* subclasses) = 0;

  virtual HRESULT CreateObject(LONG clazz, LONG* obj) = 0;
  virtual HRESULT CreateObjects(LONG clazz, LONG numObjects, VARIANT* objs) = 0;
  virtual HRESULT RemoveObject(LONG obj) = 0;
  virtual HRESULT SetValue(LONG obj, LONG attribute, LONG type, VARIANT value) = 0;
  virtual HRESULT SetListElements(LONG obj, LONG attribute, LONG type, VARIANT list, LONG offset,
                                  VARIANT_BOOL discardAfter) = 0;
  virtual HRESULT RemoveValue(LONG obj, LONG attribute) = 0;
  virtual HRESULT RemoveAllSuccessors(LONG obj, LONG relationship) = 0;
  virtual HRESULT AddSuccessor(LONG obj, LONG relationship, LONG successor, LONG where,
                               LONG position) = 0;
  virtual HRESULT AddSuccessors(LONG obj, LONG relationship, VARIANT successors) = 0;
  virtual HRESULT RemoveSuccessor(LONG obj, LONG relationship, LONG successor) = 0;
  virtual HRESULT RemoveSuccessors(LONG obj, LONG relationship, VARIANT successors) = 0;
  virtual HRESULT SetSuccessor(LONG obj, LONG relationship, LONG successors) = 0;
  virtual HRESULT SetSuccessors(LONG obj, LONG relationship, VARIANT successors) = 0;
  virtual HRESULT LockObjects(VARIANT objs, LONG lock) = 0;
  virtual HRESULT LockObjectsFromEntryPoint(LONG lock, BSTR entryPoint, LONG attribute,
                                            LONG clazz) = 0;
  virtual HRESULT GetInstancesNumber(LONG clazz, LONG* instancesNumber) = 0;

  virtual HRESULT OpenInstancesStream(LONG clazz, LONG nbObjectsPerCall, LONG* stream) = 0;
  virtual HRESULT OpenOwnInstancesStream(LONG clazz, LONG nbObjectsPerCall, LONG* stream) = 0;
  virtual HRESULT OpenSuccessorsStream(LONG obj, LONG relationship, LONG* stream) = 0;
  virtual HRESULT OpenPredecessorsStream(LONG obj, LONG relationship, LONG* stream) = 0;
  virtual HRESULT OpenEntryPointStream(BSTR entryPoint, LONG attribute, LONG clazz,
                                       LONG nbObjectsPerCall, LONG* stream) = 0;
  virtual HRESULT NextObject(LONG stream, LONG* obj) = 0;
  virtual HRESULT NextObjects(LONG stream, LONG num, VARIANT* objs) = 0;
  virtual HRESULT SkipObjects(LONG stream, LONG* num) = 0;
  virtual HRESULT OpenIndexObjectsStream(LONG index, LONG clazz, LONG direction, LONG numCriteria,
                                         VARIANT startValues, VARIANT endValues,
                                         LONG numObjectsPerBuffer, LONG* stream) = 0;
  virtual HRESULT OpenAttributesStream(LONG obj, LONG* stream) = 0;
  virtual HRESULT OpenRelationshipsStream(LONG obj, LONG* stream) = 0;
  virtual HRESULT OpenInverseRelationshipsStream(LONG obj, LONG* stream) = 0;
  virtual HRESULT NextProperty(LONG stream, LONG* property) = 0;
  virtual HRESULT CloseStream(LONG stream) = 0;
  virtual HRESULT OpenVersionStream(LONG* stream) = 0;
  virtual HRESULT NextVersion(LONG versionStream, BSTR* buf) = 0;

  virtual HRESULT PError(BSTR comment) = 0;
  virtual HRESULT Error(BSTR* errorMsg) = 0;
  virtual HRESULT GetInvalidObject(LONG* obj) = 0;
  virtual HRESULT CheckError(LONG status, VARIANT_BOOL* res) = 0;
  virtual HRESULT CheckObject(LONG obj) = 0;
  virtual HRESULT CheckProperty(LONG property, LONG obj) = 0;
  virtual HRESULT CheckAttribute(LONG attribute, LONG obj) = 0;
  virtual HRESULT CheckRelationship(LONG relationship, LONG obj) = 0;
  virtual HRESULT ObjectSize(LONG obj, LONG* size) = 0;
  virtual HRESULT IsPredefinedObject(LONG obj, VARIANT_BOOL* res) = 0;
  virtual HRESULT GetNumDataBytesReceived(LONG* num) = 0;
  virtual HRESULT GetNumDataBytesSent(LONG* num) = 0;
  virtual HRESULT GetConnectionState(LONG* state) = 0;
  virtual HRESULT IsDefaultValue(LONG obj, LONG attr, VARIANT_BOOL* res) = 0;
  virtual HRESULT IsInstanceOf(LONG obj, LONG clazz, VARIANT_BOOL* res) = 0;
  virtual HRESULT GetConfigurationInfo(LONG type, LONG* size) = 0;
  virtual HRESULT TypeToString(LONG type, BSTR* typeName) = 0;
  virtual HRESULT StringToType(BSTR typeName, LONG* type) = 0;
  virtual HRESULT GetMajorVersion(LONG* majorVersion) = 0;
  virtual HRESULT GetMinorVersion(LONG* minorVersion) = 0;
  virtual HRESULT SetLogFile(BSTR fileName) = 0;

 protected:
  ~IRvNative() = default;
};

// The module's exports.
extern "C" {
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT DllCanUnloadNow();
// Write and remove the class's keys in the settings store.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
