// Connections, options, transactions, version access and the log.

#include <ctime>
#include <fstream>
#include <iterator>

#include "bindings/com/arguments.h"
#include "bindings/com/native_object.h"

namespace rv::com {
namespace {

// The options whose value is a text: an I4 cannot carry them.
bool is_text_option(LONG option) {
  return option == RV_SCHEMA_NAMESPACE || option == RV_CURRENT_NAMESPACE;
}

std::string command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  return line;
}

}  // namespace

HRESULT CRvNative::get_connection(LONG* con) {
  if (!con) return E_POINTER;
  uint32_t id = 0;
  const HRESULT result =
      Check(RvCtxGetConnectionId(context_, &id), "RvCtxGetConnectionId(connection, &connectionId)");
  *con = static_cast<LONG>(id);
  return result;
}

HRESULT CRvNative::get_hostName(BSTR* hostName) {
  if (!hostName) return E_POINTER;
  *hostName = SysAllocStringLen(host_name_.get(), SysStringLen(host_name_.get()));
  return *hostName ? S_OK : OutOfMemory();
}

HRESULT CRvNative::get_databaseName(BSTR* databaseName) {
  if (!databaseName) return E_POINTER;
  *databaseName = SysAllocStringLen(database_name_.get(), SysStringLen(database_name_.get()));
  return *databaseName ? S_OK : OutOfMemory();
}

HRESULT CRvNative::get_status(LONG* sts) {
  if (!sts) return E_POINTER;
  *sts = static_cast<LONG>(status_);
  return S_OK;
}

HRESULT CRvNative::ConnectDatabase(BSTR hn, BSTR dn, VARIANT userName, VARIANT passwd) {
  std::string host;
  std::string database;
  HRESULT result = BstrToString(hn, kHostCapacity, host);
  if (SUCCEEDED(result)) result = BstrToString(dn, kNameCapacity, database);
  if (FAILED(result)) return result;
  if (is_missing(userName)) {
    result = Check(RvCtxConnectDatabase(context_, host.c_str(), database.c_str(), nullptr, nullptr),
                   "RvCtxConnectDatabase(connection, _hostName, _databaseName, NULL, NULL)");
  } else {
    std::string user;
    std::string password;
    result = VariantToString(userName, kUserCapacity, user);
    if (SUCCEEDED(result) && !is_missing(passwd)) {
      result = VariantToString(passwd, kPasswordCapacity, password);
    }
    if (FAILED(result)) return result;
    result = Check(RvCtxConnectDatabase(context_, host.c_str(), database.c_str(), user.c_str(),
                                        password.c_str()),
                   "RvCtxConnectDatabase(connection, _hostName, _databaseName, _name, _pwd)");
  }
  if (FAILED(result)) return result;
  UniqueBstr host_copy(SysAllocStringLen(hn, SysStringLen(hn)));
  UniqueBstr database_copy(SysAllocStringLen(dn, SysStringLen(dn)));
  if (!host_copy || !database_copy) return OutOfMemory();
  host_name_ = std::move(host_copy);
  database_name_ = std::move(database_copy);
  Log("connected to " + database + "@" + host + "\n");
  return S_OK;
}

HRESULT CRvNative::DisconnectDatabase() {
  return Check(RvCtxDisconnectDatabase(context_), "RvCtxDisconnectDatabase(connection)");
}

HRESULT CRvNative::SetConnectionOption(LONG option, LONG val) {
  if (is_text_option(option)) return Refuse("invalid type");
  return Check(RvCtxSetConnectionOption(context_, static_cast<RvConnectionOption>(option), val),
               "RvCtxSetConnectionOption(connection, (RvConnectionOption)option, "
               "(RvDataAccessMode)val)");
}

HRESULT CRvNative::GetConnectionOption(LONG option, LONG* value) {
  if (!value) return E_POINTER;
  if (is_text_option(option)) return Refuse("invalid type");
  int32_t read = 0;
  const HRESULT result =
      Check(RvCtxGetConnectionOption(context_, static_cast<RvConnectionOption>(option), &read),
            "RvCtxGetConnectionOption(connection, (RvConnectionOption)option, "
            "(RvDataAccessMode*)pVal)");
  *value = read;
  return result;
}

HRESULT CRvNative::SetOwnPassword(BSTR oldPassword, BSTR newPassword) {
  std::string old_password;
  std::string new_password;
  HRESULT result = BstrToString(oldPassword, kPasswordCapacity, old_password);
  if (SUCCEEDED(result)) result = BstrToString(newPassword, kPasswordCapacity, new_password);
  if (FAILED(result)) return result;
  return Check(RvCtxSetOwnPassword(context_, old_password.c_str(), new_password.c_str()),
               "RvCtxSetOwnPassword(connection, _oldPassword, _newPassword)");
}

HRESULT CRvNative::StartTransaction(LONG priority) {
  return Check(RvCtxStartTransaction(context_, static_cast<RvTranPriority>(priority)),
               "RvCtxStartTransaction(connection, (RvTranPriority)priority)");
}

HRESULT CRvNative::AbortTransaction() {
  return Check(RvCtxAbortTransaction(context_), "RvCtxAbortTransaction(connection)");
}

HRESULT CRvNative::CommitTransaction(VARIANT prefix, VARIANT* versionName) {
  if (!versionName) return E_POINTER;
  if (is_missing(prefix)) {
    return Check(RvCtxCommitTransaction(context_, nullptr, nullptr),
                 "RvCtxCommitTransaction(connection, NULL, NULL)");
  }
  std::string text;
  HRESULT result = VariantToString(prefix, kPrefixCapacity, text);
  if (FAILED(result)) return result;
  char* name = nullptr;
  result = Check(RvCtxCommitTransaction(context_, text.c_str(), &name),
                 "RvCtxCommitTransaction(connection, _pre, &versionNameBuffer)");
  if (FAILED(result)) return result;
  BSTR made = nullptr;
  result = StringToBstr(name, &made);
  RvMFree(name);
  if (FAILED(result)) return result;
  VariantClear(versionName);
  versionName->vt = VT_BSTR;
  versionName->bstrVal = made;
  return S_OK;
}

HRESULT CRvNative::StartVersionAccess(VARIANT versionName) {
  if (is_missing(versionName)) {
    return Check(RvCtxStartVersionAccess(context_, nullptr),
                 "RvCtxStartVersionAccess(connection, NULL)");
  }
  ScopedVariant copy;
  HRESULT result = VariantChangeType(&copy, &versionName, 0, VT_BSTR);
  if (FAILED(result)) {
    return FailAutomation("VariantChangeType(&versionName, &versionName, 0, VT_BSTR)", result);
  }
  std::string name;
  result = BstrToString(copy.bstrVal, kVersionNameCapacity, name);
  if (FAILED(result)) return result;
  return Check(RvCtxStartVersionAccess(context_, name.c_str()),
               "RvCtxStartVersionAccess(connection, _name)");
}

HRESULT CRvNative::EndVersionAccess() {
  return Check(RvCtxEndVersionAccess(context_), "RvCtxEndVersionAccess(connection)");
}

HRESULT CRvNative::SetLogFile(BSTR fileName) {
  std::string name;
  const HRESULT result = BstrToString(fileName, kNameCapacity, name);
  if (FAILED(result)) return result;
  Log("Switching to logfile:" + (name.empty() ? std::string("(null)") : name) + "\n---------\n");
  log_.reset();
  if (name.empty()) return S_OK;
  log_.reset(std::fopen(name.c_str(), "a+"));
  if (!log_) return Refuse("Log file can not be created");
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::fprintf(log_.get(), "-----------------------------------------------------------\n");
  std::fprintf(log_.get(), "RavonelCOM log starting at %d/%d/%d %d:%d:%d (this=%lX)\n",
               local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
               local.tm_sec, reinterpret_cast<unsigned long>(this));
  Log("Invoker:" + command_line() + "\n");
  return S_OK;
}

}  // namespace rv::com
