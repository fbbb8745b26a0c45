/*
 * Binds the Java classes that natives construct, turns status codes into Java exceptions, keeps
 * logins by qualified name and opens connections to the servers that such names address. dba_bind
 * fills one shared table, which throw_message reads through bound(), so a bind has to succeed
 * before a status can reach Java as an exception. Paths, login lookups and connections all start
 * with dba_check_qualified_name. The lookup and the connection then search the shared LoginCache
 * by the caller's original text, not by the parsed address.
 */
#include "console/frame.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "rpc/calls/base.h"
#include "rpc/calls/monitor.h"
#include "runtime/sysinfo.h"
#include "tools/common/server_path.h"

namespace rv::console {
namespace {

// The tag appears only in a failure message. The name is in JNI form, with slashes and a $ before
// a nested class, and the constructor is the JNI signature that GetMethodID matches exactly.
struct ClassEntry {
  const char* tag;
  const char* name;
  const char* constructor;
};

// Rows stand in the order of Bound, since bound() uses the enum's value as the index: kException
// is 3, and "exc" is row 3 counting from 0. A surplus row does not compile, but a missing or
// swapped one does, so a new class needs its enumerator and its row at the same position. The
// arguments given to NewObject must follow the signature too: (ILjava/lang/String;)V takes a jint,
// then a jstring.
constexpr std::array<ClassEntry, static_cast<size_t>(Bound::kCount)> kClasses = {{
    {"integer", "java/lang/Integer", "(I)V"},
    {"string", "java/lang/String", "()V"},
    {"date", "java/util/Date", "(J)V"},
    {"exc", "com/ravonel/dba/cmd/RvDBAException", "(ILjava/lang/String;)V"},
    {"version", "com/ravonel/dba/cmd/RvDBAServerInfo$Version", "(BBBB)V"},
    {"server_info", "com/ravonel/dba/cmd/RvDBAServerInfo",
     "(Lcom/ravonel/dba/cmd/RvDBAServerInfo$Version;Lcom/ravonel/dba/cmd/RvDBAServerInfo$Version;"
     "Ljava/lang/String;Ljava/lang/String;JZZZZJLjava/lang/String;ZIIIIIIJLjava/lang/String;"
     "IIIIZZZIZI)V"},
    {"config_info", "com/ravonel/dba/cmd/RvDBAConfigInfo", "(ZIIZZZZZZZIIIIIIIZIIIIIZ)V"},
    {"silo_info", "com/ravonel/dba/cmd/RvDBASiloInfo",
     "(ILjava/lang/String;Ljava/lang/String;JJJLjava/lang/String;Ljava/lang/String;ZIJJ)V"},
    {"db_info", "com/ravonel/dba/cmd/RvDBADbInfo", "(Ljava/lang/String;I)V"},
    {"pm_info", "com/ravonel/dba/cmd/RvDBAPortmonInfo",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
     "Ljava/lang/String;)V"},
    {"tran_info", "com/ravonel/dba/cmd/RvDBATransactionInfo",
     "(JLjava/lang/String;Ljava/lang/String;IIIJJIIII)V"},
    {"stime_info", "com/ravonel/dba/cmd/RvDBASaveTimeInfo", "(Ljava/lang/String;J)V"},
    {"user_info", "com/ravonel/dba/cmd/RvDBAUserInfo", "(Ljava/lang/String;IZ)V"},
    {"conn_info", "com/ravonel/dba/cmd/RvDBAConnectionInfo",
     "(ILjava/lang/String;Ljava/lang/String;IILjava/lang/String;JJ)V"},
    {"slice_info", "com/ravonel/dba/cmd/RvDBABackupSliceInfo",
     "(Ljava/lang/String;IJJLjava/lang/String;)V"},
    {"repl_info", "com/ravonel/dba/cmd/RvDBAReplicationInfo",
     "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IZJZ)V"},
    {"system_info", "com/ravonel/dba/cmd/RvDBASystemInfo",
     "(Ljava/lang/String;IILjava/lang/String;IIIIII)V"},
    {"mon_cm_info", "com/ravonel/dba/cmd/RvDBAMonCMInfo", "(IIIZ)V"},
    {"mon_conn_info", "com/ravonel/dba/cmd/RvDBAMonConnectionInfo",
     "(ILjava/lang/String;Ljava/lang/String;IILjava/lang/String;JJ)V"},
    {"mon_bm_info", "com/ravonel/dba/cmd/RvDBAMonBMInfo", "(JJJJJJJJJJ)V"},
    {"mon_rur_info", "com/ravonel/dba/cmd/RvDBAMonRURInfo", "(JIIIIIIII)V"},
    {"mon_silo_info", "com/ravonel/dba/cmd/RvDBAMonSiloInfo",
     "(ILjava/lang/String;Ljava/lang/String;IIJJJJZIJJ)V"},
    {"mon_sm_info", "com/ravonel/dba/cmd/RvDBAMonSMInfo", "(IJJJZZZLjava/lang/String;I)V"},
    {"mon_tm_info", "com/ravonel/dba/cmd/RvDBAMonTMInfo", "(IIIIIIIJZ)V"},
    {"mon_tran_info", "com/ravonel/dba/cmd/RvDBAMonTransactionInfo",
     "(JJJJJIIIZILjava/lang/String;Ljava/lang/String;IIIIIIJ)V"},
    {"mon_activity_info", "com/ravonel/dba/cmd/RvDBAMonActivityInfo", "(DDIIDDDZ)V"},
    {"mon_sal_state", "com/ravonel/dba/cmd/RvDBAMonSalState", "(SSSSLjava/lang/String;)V"},
    {"mon_sal_info", "com/ravonel/dba/cmd/RvDBAMonSalInfo", "(IIJJIIIIIZ)V"},
}};

// Written by bind, which Java calls before any other native; read afterwards.
std::array<BoundClass, static_cast<size_t>(Bound::kCount)> bound_classes;

// In bytes, for logins and passwords alike: 31 pass, 32 are refused.
constexpr size_t kMaxLoginLength = 31;

// Only the class references need releasing; method IDs are not references. Each slot is reset as
// well, so a second call finds nothing to delete.
void drop_references(JNIEnv* env) {
  for (BoundClass& entry : bound_classes) {
    if (entry.cls) env->DeleteGlobalRef(entry.cls);
    entry = {};
  }
}

}  // namespace

// Binding again releases the earlier references, so a class or constructor copied from the table
// before that must not be used afterwards. A failed bind leaves every slot null but keeps the
// cached logins, because the cache is cleared only at the end.
bool dba_bind(JNIEnv* env) {
  drop_references(env);
  for (size_t i = 0; i < kClasses.size(); ++i) {
    const ClassEntry& entry = kClasses[i];
    const jclass local = env->FindClass(entry.name);
    if (!local) {
      // FindClass leaves an exception pending; clearing it lets the caller see the false result
      // instead.
      env->ExceptionClear();
      std::fprintf(stderr, "Unable to bind class %s to %s\n", entry.tag, entry.name);
      drop_references(env);
      return false;
    }
    BoundClass& target = bound_classes[i];
    // The local reference would end with the native call. The global one outlives it and keeps the
    // class loaded, which the constructor's method ID depends on.
    target.cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    target.constructor = env->GetMethodID(target.cls, "<init>", entry.constructor);
    if (!target.constructor) {
      env->ExceptionClear();
      std::fprintf(stderr, "Unable to bind class constructor %s%s\n", entry.name,
                   entry.constructor);
      drop_references(env);
      return false;
    }
  }
  // The silo class's mirror path is a field that Java fills in.
  const jclass silo = bound(Bound::kSiloInfo).cls;
  // The field ID is not kept. The lookup only proves that the field exists as a String, so a class
  // that does not match fails here.
  if (!env->GetFieldID(silo, "mpath", "Ljava/lang/String;")) {
    env->ExceptionClear();
    std::fprintf(stderr, "Unable to bind class silo_info to %s\n",
                 kClasses[static_cast<size_t>(Bound::kSiloInfo)].name);
    drop_references(env);
    return false;
  }
  dba_login_cache().clear();
  return true;
}

const BoundClass& bound(Bound tag) { return bound_classes[static_cast<size_t>(tag)]; }

namespace {

// Throw only marks the exception as pending and C++ carries on, so the calling native still has to
// return by itself.
void throw_message(JNIEnv* env, sts_status status, const std::string& message) {
  const jstring text = new_string(env, message);
  if (!text) return;  // Java's exception for the string is pending
  const BoundClass& exception = bound(Bound::kException);
  const auto thrown = static_cast<jthrowable>(
      env->NewObject(exception.cls, exception.constructor, static_cast<jint>(status), text));
  // A null object means that NewObject failed with its own exception pending, and Java then
  // receives that one.
  if (thrown) env->Throw(thrown);
}

}  // namespace

void dba_throw_status(JNIEnv* env, sts_status status) {
  throw_message(env, status, sts_msg(status));
}

void dba_throw_error(JNIEnv* env, const sts_error& error) {
  throw_message(env, error.status(), error.what());
}

// Text stays null for a null string, and also when the VM cannot supply the characters, so get()
// alone does not tell the two apart.
JavaString::JavaString(JNIEnv* env, jstring string) : env_(env), string_(string) {
  if (string) text_ = env->GetStringUTFChars(string, nullptr);
}

// The release needs the same jstring that the characters came from, so this object must not
// outlive that reference.
JavaString::~JavaString() {
  if (text_) env_->ReleaseStringUTFChars(string_, text_);
}

// An empty text gives an empty Java string, not null. Null for an absent text comes with no
// exception pending, so null alone is not a sign of failure.
jstring new_string(JNIEnv* env, const std::optional<std::string>& text) {
  return text ? env->NewStringUTF(text->c_str()) : nullptr;
}

// Use the address only after success: a refused name may already have filled part of it, and a
// null name leaves it as it was.
sts_status dba_check_qualified_name(const char* name, DatabaseAddress& address) {
  if (!name) return sts::ss::INSFARG;
  address = {};
  if (failed(scan_db_qualified_name(name, address))) return sts::ss::BADPARAM;
  const std::string& database = address.database;
  // A name without a login passes the first test. The cast in the last one matters because isalpha
  // is undefined for negative values, which bytes above 127 have where char is signed.
  if ((address.user && address.user->size() > kMaxLoginLength) || database.empty() ||
      database.size() > kMaxDatabaseNameLength ||
      !std::isalpha(static_cast<uint8_t>(database[0]))) {
    return sts::ss::BADPARAM;
  }
  return sts::OK;
}

std::optional<std::string> dba_server_path(JNIEnv* env, const char* name, const char* path) {
  DatabaseAddress address;
  if (const sts_status checked = dba_check_qualified_name(name, address); failed(checked)) {
    dba_throw_status(env, checked);
    return std::nullopt;
  }
  const std::string_view given = path ? path : "";
  std::string whole;
  // The path and the host travel with the status as message arguments; a name without a host
  // contributes an empty string.
  if (const sts_status status = server_path(address.host, given, whole); failed(status)) {
    dba_throw_error(
        env, sts_error(status, std::initializer_list<sts_arg>{given, address.host.value_or("")}));
    return std::nullopt;
  }
  return whole;
}

// Both lengths are checked before the list is touched, so a refused put leaves an earlier login
// for the same name in place. A known name is overwritten, which keeps one entry per key.
sts_status LoginCache::put(const std::string& qualified_name, const char* login,
                           const char* password) {
  const std::string user = login ? login : "";
  const std::string secret = password ? password : "";
  if (user.size() > kMaxLoginLength) return sts::adm::LOGNAMTOOLONG;
  if (secret.size() > kMaxLoginLength) return sts::adm::LOGPWDTOOLONG;
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const dba_login_entry& e) {
    return e.qualified_name == qualified_name;
  });
  if (entry == entries_.end()) entry = entries_.insert(entries_.end(), {qualified_name, {}, {}});
  entry->login = user;
  entry->password = secret;
  return sts::OK;
}

void LoginCache::remove(const std::string& qualified_name) {
  entries_.remove_if([&](const dba_login_entry& e) { return e.qualified_name == qualified_name; });
}

// The pointer leads into the list itself. Adding other names does not move the entry, but a put
// under the same name changes it, and remove or clear leaves the pointer dangling.
const dba_login_entry* LoginCache::find(const std::string& qualified_name) const {
  for (const dba_login_entry& entry : entries_) {
    if (entry.qualified_name == qualified_name) return &entry;
  }
  return nullptr;
}

// Built on first use and kept for the rest of the process; bind empties this object and does not
// replace it.
LoginCache& dba_login_cache() {
  static LoginCache cache;
  return cache;
}

// A refused name leaves the lookup untouched; otherwise its old contents are wiped first, so no
// login remains from an earlier use.
sts_status dba_login_lookup(const char* qualified_name, LoginLookup& lookup) {
  DatabaseAddress address;
  if (const sts_status checked = dba_check_qualified_name(qualified_name, address);
      failed(checked)) {
    return checked;
  }
  lookup = {};
  lookup.host = address.host.value_or(SysInfoNodeName());
  lookup.database = address.database;
  lookup.port = address.port;
  // The whole text is the key: a login cached for "db1" is not found for "db1@host1", even if
  // host1 is this node.
  if (const dba_login_entry* login = dba_login_cache().find(qualified_name)) {
    lookup.login = login->login;
    lookup.password = login->password;
  }
  return sts::OK;
}

sts_status dba_connect_endpoint(ConnectionPtr& connection, const char* qualified_name,
                                const Endpoint& endpoint, bool extended) {
  constexpr uint32_t kConsoleFlag = 0x400, kExtendedFlag = 0x8000;
  DatabaseAddress address;
  if (const sts_status checked = dba_check_qualified_name(qualified_name, address);
      failed(checked)) {
    return checked;
  }
  ConnectRequest request;
  request.host = address.host.value_or(SysInfoNodeName());
  request.database = address.database;
  // The login written in the name is only checked; the cache's login is the one sent.
  if (const dba_login_entry* login = dba_login_cache().find(qualified_name)) {
    request.user = login->login;
    request.password = login->password;
  }
  request.surface = endpoint.surface;
  request.message_size = endpoint.message_size;
  // 0x400 for a plain connection, 0x8400 for an extended one.
  request.flags = kConsoleFlag | (extended ? kExtendedFlag : 0);
  request.portmon_port = address.port;
  const sts_status status = rvs_connect(request, connection);
  // This also returns success, for endpoints such as the monitor's that want no process handler.
  if (failed(status) || !endpoint.process_handler) return status;
  const sts_status installed = rvs_install_process_handler_ctx(connection.get());
  // The connection is dropped if the handler cannot be installed, so the caller gets either a
  // fully prepared connection or a failure.
  if (failed(installed)) connection.reset();
  return installed;
}

// A rejected connection, an unknown node and an unknown server all count as not running. Only the
// exact value OK means online; a status not listed here gives kUnknown.
ConsoleState dba_connect_state_code(sts_status status) {
  if (status == sts::OK) return ConsoleState::kOnline;
  if (status == sts::rvs::CONNECTREJECT || status == sts::rvs::NOSUCHNODE ||
      status == sts::rvs::NOSUCHSERVER) {
    return ConsoleState::kNotRunning;
  }
  if (status == sts::rvs::OPDENIED) return ConsoleState::kAccessDenied;
  if (status == sts::rvs::SERVERPREINITED) return ConsoleState::kPreInitialized;
  return ConsoleState::kUnknown;
}

// When the state call itself fails, its status is read like a failed connect, so OPDENIED becomes
// kAccessDenied. Several server states share a code: upgrading shows as restarting, and shutdown,
// exited and offline as not running.
ConsoleState dba_server_state_code(rvs_connection* connection) {
  RVS_SERVER_STATE state = RVS_SERVER_STATE::UNDEFINED;
  const sts_status status = rvs_monitor_get_server_state_ctx(connection, &state);
  if (failed(status)) return dba_connect_state_code(status);
  switch (state) {
    case RVS_SERVER_STATE::INITIALIZING:
      return ConsoleState::kInitializing;
    case RVS_SERVER_STATE::PREINITIALIZING:
      return ConsoleState::kPreInitializing;
    case RVS_SERVER_STATE::RESTARTING:
    case RVS_SERVER_STATE::UPGRADING:
      return ConsoleState::kRestarting;
    case RVS_SERVER_STATE::ONLINE:
      return ConsoleState::kOnline;
    case RVS_SERVER_STATE::DESTROYING:
      return ConsoleState::kDestroying;
    case RVS_SERVER_STATE::SHUTDOWN:
    case RVS_SERVER_STATE::EXITED:
    case RVS_SERVER_STATE::OFFLINE:
      return ConsoleState::kNotRunning;
    default:
      return ConsoleState::kUnknown;
  }
}

}  // namespace rv::console
