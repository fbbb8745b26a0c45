// The frame that every native of the console shares: the classes that natives make, the exception
// that carries a status to Java, the login cache and the connections to a database's server.

#pragma once

#include <jni.h>

#include <list>
#include <optional>
#include <string>

#include "rpc/connection.h"
#include "runtime/names.h"
#include "runtime/status.h"

#define DBA_NATIVE(result, name, ...)                                              \
  extern "C" JNIEXPORT result JNICALL Java_com_ravonel_dba_cmd_RvDBANative_##name( \
      [[maybe_unused]] JNIEnv* env, jclass __VA_OPT__(, ) __VA_ARGS__)

namespace rv::console {

// A class that natives construct, held as a global reference, with its constructor.
struct BoundClass {
  jclass cls = nullptr;
  jmethodID constructor = nullptr;
};

// The classes of bind's table, by tag, in its order.
enum class Bound : int {
  kInteger,
  kString,
  kDate,
  kException,
  kVersion,
  kServerInfo,
  kConfigInfo,
  kSiloInfo,
  kDbInfo,
  kPortmonInfo,
  kTransactionInfo,
  kSaveTimeInfo,
  kUserInfo,
  kConnectionInfo,
  kSliceInfo,
  kReplicationInfo,
  kSystemInfo,
  kMonCmInfo,
  kMonConnectionInfo,
  kMonBmInfo,
  kMonRurInfo,
  kMonSiloInfo,
  kMonSmInfo,
  kMonTmInfo,
  kMonTransactionInfo,
  kMonActivityInfo,
  kMonSalState,
  kMonSalInfo,
  kCount
};

// Resolves every class of the table; false, with the failure on standard error, at the first that
// is missing. On success the module state starts afresh: the login cache is empty.
bool dba_bind(JNIEnv* env);

// Valid after a successful bind.
const BoundClass& bound(Bound tag);

// Throws RvDBAException with the status and its message; the native then returns its fallback.
void dba_throw_status(JNIEnv* env, sts_status status);
// The same with the message that the raise gave, arguments and all.
void dba_throw_error(JNIEnv* env, const sts_error& error);

// A string argument, read as long as this lives; null for a null string.
class JavaString {
 public:
  JavaString(JNIEnv* env, jstring string);
  JavaString(const JavaString&) = delete;
  JavaString& operator=(const JavaString&) = delete;
  ~JavaString();
  const char* get() const { return text_; }
  std::optional<std::string> value() const {
    return text_ ? std::optional<std::string>(text_) : std::nullopt;
  }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* text_ = nullptr;
};

// Null, with Java's exception pending, when the string cannot be made; null for nothing.
jstring new_string(JNIEnv* env, const std::optional<std::string>& text);

// -- Qualified names and the login cache

// SS-F-INSFARG without a name; SS-F-BADPARAM for a name that does not split, a login of 32
// characters or more, or a database name that is empty, too long or does not begin with a letter.
sts_status dba_check_qualified_name(const char* name, DatabaseAddress& address);

// A file path for the server that the qualified name names to open, made as the tools make it
// (tools/common/server_path.h). None, with RvDBAException thrown, for a relative path and a server
// on another host, or for a name that does not split; a null path is empty.
std::optional<std::string> dba_server_path(JNIEnv* env, const char* name, const char* path);

struct dba_login_entry {
  std::string qualified_name;  // the key, compared exactly
  std::string login;
  std::string password;
};

// The logins that connections to a qualified name use; one thread at a time, as Java calls.
class LoginCache {
 public:
  // ADM-F-LOGNAMTOOLONG, ADM-F-LOGPWDTOOLONG, or 1. A null login or password is empty.
  sts_status put(const std::string& qualified_name, const char* login, const char* password);
  void remove(const std::string& qualified_name);
  const dba_login_entry* find(const std::string& qualified_name) const;
  void clear() { entries_.clear(); }

 private:
  std::list<dba_login_entry> entries_;
};

LoginCache& dba_login_cache();

// What a library that makes its own connection needs of a qualified name.
struct LoginLookup {
  std::string host;  // the name's host, else this node
  std::string database;
  uint16_t port = 0;                 // of the host's port monitor; 0 when the name has none
  std::optional<std::string> login;  // the cached ones; none when the name is not cached
  std::optional<std::string> password;
};

// dba_check_qualified_name's failures.
sts_status dba_login_lookup(const char* qualified_name, LoginLookup& lookup);

// -- Connections

struct Endpoint {
  const char* surface;
  uint32_t message_size;
  bool process_handler;
};
inline constexpr Endpoint kOperEndpoint = {kOperatorSurface, 0x10000, true};
inline constexpr Endpoint kOperLargeEndpoint = {kOperatorSurface, 0x20000, true};
inline constexpr Endpoint kBaseEndpoint = {kBaseSurface, 0x10000, true};
inline constexpr Endpoint kMonitorEndpoint = {kMonitorSurface, 0x20000, false};
inline constexpr Endpoint kOosEndpoint = {kObjectStorageSurface, 0x10000, true};

// Connects to the server of a qualified name with the login that the cache holds for exactly that
// text. A port in the name reaches the port monitor at that port, for this connection only.
sts_status dba_connect_endpoint(ConnectionPtr& connection, const char* qualified_name,
                                const Endpoint& endpoint, bool extended = false);

// The console's state codes of a server.
enum class ConsoleState : int {
  kUnknown = 0,
  kOnline = 1,
  kNotRunning = 2,
  kPreInitialized = 3,
  kInitializing = 4,
  kPreInitializing = 5,
  kRestarting = 6,
  kDestroying = 7,
  kAccessDenied = 8,
};

ConsoleState dba_connect_state_code(sts_status status);
ConsoleState dba_server_state_code(rvs_connection* connection);

}  // namespace rv::console
