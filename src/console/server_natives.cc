// The natives that start, stop and watch the servers of this host, and control its port monitor.

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "console/server_call.h"
#include "rpc/calls/base.h"
#include "rpc/calls/monitor.h"
#include "rpc/calls/operator.h"
#include "rpc/transport/portmon_protocol.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"
#include "tools/common/dozi_client.h"
#include "tools/common/portmon_client.h"
#include "tools/common/server_texts.h"

namespace rv::console {
namespace {

using namespace std::chrono_literals;

constexpr int kOnlineAttempts = 25;
constexpr int kGoneAttempts = 40;
constexpr auto kGoneFirstPause = 3s;
constexpr auto kPause = 1s;
constexpr uint32_t kConsoleFlag = 0x400;

// stopDatabase's answer when other clients keep a graceful stop from going ahead.
constexpr jint kStopRefusedBusy = 7;
// The modes that stopDatabase takes; any other is a graceful stop.
constexpr jint kStopForced = 1;
constexpr jint kStopKilled = 2;

bool is_this_host(const std::optional<std::string>& host) {
  return !host || host->empty() || equal_ignoring_case(*host, SysInfoNodeName()) ||
         equal_ignoring_case(*host, "localhost");
}

bool is_not_running(sts_status status) {
  return status == sts::rvs::NOSUCHSERVER || status == sts::rvs::NOSUCHNODE;
}

// An anonymous connection to the database's server on this host.
sts_status connect_here(const DatabaseAddress& address, const char* surface,
                        ConnectionPtr& connection) {
  ConnectRequest request;
  request.host = SysInfoNodeName();
  request.database = address.database;
  request.surface = surface;
  request.flags = kConsoleFlag;
  request.portmon_port = address.port;
  return rvs_connect(request, connection);
}

sts_status dba_wait_online(const DatabaseAddress& address) {
  bool answered = false;
  sts_status status = sts::rvs::NOSUCHSERVER;
  for (int attempts = 0; attempts < kOnlineAttempts;) {
    ConnectionPtr connection;
    status = connect_here(address, kMonitorSurface, connection);
    if (status == sts::rvs::OPDENIED) return status;
    if (succeeded(status)) {
      answered = true;
      auto state = RVS_SERVER_STATE::UNDEFINED;
      status = rvs_monitor_get_server_state_ctx(connection.get(), &state);
      if (failed(status)) return status;
      if (state == RVS_SERVER_STATE::ONLINE) return sts::OK;
    } else if (answered) {
      return status;
    } else {
      ++attempts;
    }
    std::this_thread::sleep_for(kPause);
  }
  return status;
}

sts_status dba_wait_gone(const DatabaseAddress& address) {
  std::this_thread::sleep_for(kGoneFirstPause);
  for (int attempt = 0; attempt < kGoneAttempts; ++attempt) {
    ConnectionPtr connection;
    if (is_not_running(connect_here(address, kOperatorSurface, connection))) return sts::OK;
    connection.reset();
    std::this_thread::sleep_for(kPause);
  }
  return sts::rvs::NONEXCLUSIVE;
}

sts_status dba_dozi_start(const char* qualified_name, std::string_view action, bool wait) {
  DatabaseAddress address;
  if (const sts_status checked = dba_check_qualified_name(qualified_name, address);
      failed(checked)) {
    return checked;
  }
  // The service starts servers of this host only.
  if (!is_this_host(address.host)) return sts::ss::BADPARAM;
  try {
    const StartedServer server(address.database, action, DoziCommand::kStart);
  } catch (const sts_error& error) {
    // The service's refusal is the console's failure to have the process made.
    return error.status() == sts::dozi::FORKFAILED ? sts::adm::FORKFAIL : error.status();
  }
  return wait ? dba_wait_online(address) : sts::OK;
}

jint start_result(JNIEnv* env, sts_status status) {
  if (is_not_running(status)) return static_cast<jint>(status);
  if (succeeded(status) || status == sts::rvs::NOSECURITY) return 1;
  dba_throw_status(env, status);
  return static_cast<jint>(status);
}

jint start_native(JNIEnv* env, jstring database, jboolean wait, std::string_view action) {
  const JavaString name(env, database);
  return start_result(env, dba_dozi_start(name.get(), action, wait));
}

sts_status dba_stop_server(const char* qualified_name, ShutdownMode mode, bool wait) {
  ConnectionPtr connection;
  if (const sts_status status = dba_connect_endpoint(connection, qualified_name, kOperEndpoint);
      failed(status)) {
    return status;
  }
  if (mode == ShutdownMode::kGraceful) {
    OutBuffer<CONN_RECORD> none;
    uint32_t count = 0;
    if (const sts_status status = rvs_conn_enum_ctx(connection.get(), none, &count);
        failed(status)) {
      return status;
    }
    if (count > 1) return sts::rvs::NONEXCLUSIVE;
  }
  const sts_status status =
      rvs_shutdown_ctx(connection.get(), static_cast<uint32_t>(mode) | kShutdownWaitBit);
  if (status == sts::rvs::DISCONNECT) {
    rvs_connection_break(connection.get());
  } else if (failed(status)) {
    return status;
  }
  connection.reset();
  if (!wait) return status;
  DatabaseAddress address;
  dba_check_qualified_name(qualified_name, address);
  return dba_wait_gone(address);
}

jint connect_code(JNIEnv* env, jstring database, const Endpoint& endpoint) {
  const JavaString name(env, database);
  ConnectionPtr connection;
  return static_cast<jint>(
      dba_connect_state_code(dba_connect_endpoint(connection, name.get(), endpoint)));
}

jint server_state(const char* qualified_name) {
  ConnectionPtr connection;
  const sts_status status = dba_connect_endpoint(connection, qualified_name, kMonitorEndpoint);
  if (succeeded(status)) return static_cast<jint>(dba_server_state_code(connection.get()));
  if (is_not_running(status)) return static_cast<jint>(ConsoleState::kNotRunning);
  if (status == sts::rvs::OPDENIED) return static_cast<jint>(ConsoleState::kAccessDenied);
  return static_cast<jint>(ConsoleState::kUnknown);
}

// Whether the configuration file of the database names a datafile.
bool config_has_datafile(const std::string& database) {
  cfg_table config;
  if (failed(cfg_read_config_file(config, database, [](const std::string&) {}))) return false;
  return std::any_of(config.silos.begin(), config.silos.end(),
                     [](const cfg_silo& silo) { return !silo.path.empty(); });
}

// The code of a database of the list; nothing for a server that answers with a failure the
// console has no code for.
std::optional<ConsoleState> listed_state(const std::string& database) {
  ConnectionPtr connection;
  sts_status status = dba_connect_endpoint(connection, database.c_str(), kMonitorEndpoint);
  if (failed(status)) {
    if (!is_not_running(status) && status != sts::rvs::OPDENIED &&
        status != sts::rvs::SERVERPREINITED && status != sts::rvs::CONNECTREJECT) {
      return std::nullopt;
    }
    return dba_connect_state_code(status);
  }
  const ConsoleState state = dba_server_state_code(connection.get());
  connection.reset();
  if (state != ConsoleState::kOnline) return state;
  status = dba_connect_endpoint(connection, database.c_str(), kBaseEndpoint);
  if (succeeded(status)) return state;
  if (is_not_running(status) || status == sts::rvs::OPDENIED ||
      status == sts::rvs::SERVERPREINITED || status == sts::rvs::CONNECTREJECT) {
    return dba_connect_state_code(status);
  }
  return std::nullopt;
}

struct ListedDatabase {
  std::string name;
  ConsoleState state;
};

// The databases of the configuration directory that have a datafile, by name without regard to
// case, equal names in the directory's order.
std::vector<ListedDatabase> dba_database_list(bool check) {
  std::vector<std::string> paths;
  const std::string directory = cfg_config_directory();
  if (!directory.empty() && ft_filexists(directory)) {
    ft_search_pattern(directory, "^.*\\.cfg$", paths);
  }
  std::vector<ListedDatabase> databases;
  for (const std::string& path : paths) {
    const std::string_view file = ft_getfilename(path);
    const std::string name(file.substr(0, file.rfind('.')));
    if (name.empty() || failed(check_database_name(name)) || !config_has_datafile(name)) continue;
    const std::optional<ConsoleState> state =
        check ? listed_state(name) : std::optional(ConsoleState::kNotRunning);
    if (state) databases.push_back({name, *state});
  }
  std::stable_sort(databases.begin(), databases.end(),
                   [](const auto& a, const auto& b) { return aoccasecmp(a.name, b.name) < 0; });
  return databases;
}

jobject new_version(JNIEnv* env, const std::array<uint8_t, 4>& version) {
  const BoundClass& info = bound(Bound::kVersion);
  return env->NewObject(info.cls, info.constructor, static_cast<jbyte>(version[0]),
                        static_cast<jbyte>(version[1]), static_cast<jbyte>(version[2]),
                        static_cast<jbyte>(version[3]));
}

// Null, with Java's exception pending, when an object cannot be made.
jobject new_server_info(JNIEnv* env, const SERVER_INFO_RECORD& record) {
  const jobject datafile_version = new_version(env, record.datafile_version);
  const jobject server_version =
      datafile_version ? new_version(env, record.server_version) : nullptr;
  const jstring start =
      server_version ? new_string(env, server_date_text(record.start_time)) : nullptr;
  const jstring uptime = start ? new_string(env, server_uptime_text(record.start_time)) : nullptr;
  const jstring backup =
      uptime ? new_string(env, server_date_text(record.last_backup_date)) : nullptr;
  const jstring collection =
      backup ? new_string(env, server_date_text(record.collection_date)) : nullptr;
  if (!collection) return nullptr;
  const auto flag = [](uint32_t value) { return static_cast<jboolean>(value != 0); };
  const auto number = [](uint32_t value) { return static_cast<jint>(value); };
  const BoundClass& info = bound(Bound::kServerInfo);
  return env->NewObject(
      info.cls, info.constructor, datafile_version, server_version, start, uptime,
      static_cast<jlong>(record.current_time), flag(record.is_replica),
      flag(record.transactions_enabled), flag(record.collection_active),
      flag(record.access_control), static_cast<jlong>(record.last_backup_time), backup,
      flag(record.auto_collect), number(record.collect_seconds), number(record.clearing_seconds),
      number(record.clearing_level), number(record.clearing_megabytes[0]),
      number(record.clearing_megabytes[1]), number(record.clearing_megabytes[2]),
      static_cast<jlong>(record.collected_time), collection, number(record.collection_count),
      number(record.page_kb), number(record.cache_pages), number(record.object_table_mb),
      flag(record.in_memory), flag(record.direct_io), flag(record.full_init),
      number(record.initial_mb), flag(record.auto_extend), number(record.extend_mb));
}

jboolean extend_cache(JNIEnv* env, jstring database, CacheKind kind, jint size) {
  const JavaString name(env, database);
  ConnectionPtr connection;
  sts_status status = dba_connect_endpoint(connection, name.get(), kOperEndpoint);
  if (succeeded(status)) {
    status = rvs_extend_cache_ctx(connection.get(), kind,
                                  static_cast<uint64_t>(static_cast<uint32_t>(size)));
  }
  if (succeeded(status)) return JNI_TRUE;
  dba_throw_status(env, status);
  return JNI_FALSE;
}

jboolean portmon_command(JNIEnv* env, jstring monitor, PmCommand command) {
  const JavaString name(env, monitor);
  if (!name.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_FALSE;
  }
  try {
    const PortmonAnswer answer = pmadm_send_command(name.get(), command);
    if (answer.is_done_by(name.get())) return JNI_TRUE;
    dba_throw_status(env, sts::adm::NOPORTMON);
  } catch (const sts_error& error) {
    dba_throw_error(env, error);
  }
  return JNI_FALSE;
}

struct PortmonListing {
  std::string name, transport, port, state, log_path;
};

// The first port monitor that runs on this host, or the default one, stopped.
PortmonListing dba_portmon_listing() {
  PortmonListing listing;
  const std::optional<uint16_t> port = pm_configured_port();
  listing.port = std::to_string(port.value_or(kDefaultPortmonPort));
  const std::vector<std::string> monitors = pmadm_local_monitors();
  if (monitors.empty()) {
    listing = {kPortmonName, kPortmonTransport, listing.port, "stopped"};
  } else {
    const Registrations registered = pmadm_list_registered(monitors.front());
    listing.name = monitors.front();
    listing.transport = registered.transport.empty() ? "unknown" : registered.transport;
    listing.state = "running";
  }
  const std::string directory = cfg_log_directory();
  if (!directory.empty()) {
    listing.log_path = pm_file_path(directory, listing.name, kPortmonLogExtension);
  }
  return listing;
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;
using rv::ConnectionPtr;
using rv::sts_status;

DBA_NATIVE(jint, startDatabase, jstring database, jboolean wait) {
  return start_native(env, database, wait, "start");
}

DBA_NATIVE(jint, initializeDatabase, jstring database, jboolean wait) {
  const JavaString name(env, database);
  sts_status status = dba_dozi_start(name.get(), "initialize", wait);
  if (status == rv::sts::rvs::OPDENIED) status = rv::sts::OK;
  return start_result(env, status);
}

DBA_NATIVE(jint, startPreRestoreDatabase, jstring database, jboolean wait) {
  return start_native(env, database, wait, "preinitialize");
}

DBA_NATIVE(jint, stopDatabase, jstring database, jint mode, jboolean wait) {
  using rv::ShutdownMode;
  const ShutdownMode shutdown = mode == kStopForced   ? ShutdownMode::kForce
                                : mode == kStopKilled ? ShutdownMode::kKill
                                                      : ShutdownMode::kGraceful;
  const JavaString name(env, database);
  const sts_status status = dba_stop_server(name.get(), shutdown, wait);
  if (rv::succeeded(status)) return 1;
  if (shutdown == ShutdownMode::kGraceful && status == rv::sts::rvs::NONEXCLUSIVE) {
    return kStopRefusedBusy;
  }
  if (shutdown != ShutdownMode::kGraceful &&
      (status == rv::sts::rvs::DISCONNECT || is_not_running(status))) {
    return 1;
  }
  dba_throw_status(env, status);
  return static_cast<jint>(status);
}

DBA_NATIVE(jint, getDatabaseServerState, jstring database) {
  const JavaString name(env, database);
  return server_state(name.get());
}

DBA_NATIVE(jint, pingDatabaseServer, jstring database) {
  const JavaString name(env, database);
  ConnectionPtr connection;
  sts_status status = dba_connect_endpoint(connection, name.get(), kMonitorEndpoint);
  if (rv::failed(status)) return static_cast<jint>(dba_connect_state_code(status));
  const ConsoleState state = dba_server_state_code(connection.get());
  connection.reset();
  if (state != ConsoleState::kOnline) return static_cast<jint>(state);
  // The monitor takes anyone; the base endpoint checks the login.
  status = dba_connect_endpoint(connection, name.get(), kBaseEndpoint);
  return static_cast<jint>(dba_connect_state_code(status));
}

DBA_NATIVE(jboolean, isDatabasePreRestoreState, jstring database) {
  const JavaString name(env, database);
  ConnectionPtr connection;
  return dba_connect_endpoint(connection, name.get(), kBaseEndpoint) ==
                 rv::sts::rvs::SERVERPREINITED
             ? JNI_TRUE
             : JNI_FALSE;
}

DBA_NATIVE(jobject, getDatabaseInfo, jstring database) {
  const jint code = connect_code(env, database, kBaseEndpoint);
  const BoundClass& info = bound(Bound::kDbInfo);
  return env->NewObject(info.cls, info.constructor, database, code);
}

DBA_NATIVE(jobjectArray, getDatabaseInfoList, jboolean check) {
  const std::vector<ListedDatabase> databases = dba_database_list(check);
  const BoundClass& info = bound(Bound::kDbInfo);
  const jobjectArray array =
      env->NewObjectArray(static_cast<jsize>(databases.size()), info.cls, nullptr);
  for (jsize i = 0; array && i < static_cast<jsize>(databases.size()); ++i) {
    const jstring name = new_string(env, databases[i].name);
    const jobject element = name ? env->NewObject(info.cls, info.constructor, name,
                                                  static_cast<jint>(databases[i].state))
                                 : nullptr;
    if (!element) return nullptr;
    env->SetObjectArrayElement(array, i, element);
    env->DeleteLocalRef(element);
    env->DeleteLocalRef(name);
  }
  return array;
}

DBA_NATIVE(jobject, getDatabaseServerInfo, jstring database) {
  const JavaString name(env, database);
  ConnectionPtr connection;
  sts_status status = dba_connect_endpoint(connection, name.get(), kOperEndpoint);
  rv::SERVER_INFO_RECORD record{};
  uint32_t count = 1;
  if (rv::succeeded(status))
    status = rv::rvs_get_server_info_ctx(connection.get(), &record, &count);
  if (rv::succeeded(status)) return new_server_info(env, record);
  if (status != rv::sts::rvs::OPDENIED) dba_throw_status(env, status);
  return nullptr;
}

DBA_NATIVE(jboolean, setDatabaseServerPageCache, jstring database, jint size) {
  return extend_cache(env, database, rv::CacheKind::kPages, size);
}

DBA_NATIVE(jboolean, setDatabaseServerObjectTableCache, jstring database, jint size) {
  return extend_cache(env, database, rv::CacheKind::kObjectTable, size);
}

DBA_NATIVE(jstring, prettyPrintServerCall, jstring function) {
  const JavaString name(env, function);
  if (!name.get()) return nullptr;
  return new_string(env, rv::rvs_rpc_func_pprint(name.get()));
}

DBA_NATIVE(jobjectArray, getPortMonitorList) {
  try {
    const PortmonListing listing = dba_portmon_listing();
    LocalStrings strings(env);
    const jstring name = strings(listing.name), transport = strings(listing.transport),
                  port = strings(listing.port), state = strings(listing.state),
                  log = strings(listing.log_path);
    if (!strings.ok()) return nullptr;
    const jobject info = make_object(env, Bound::kPortmonInfo, name, transport, port, state, log);
    if (!info) return nullptr;
    return env->NewObjectArray(1, bound(Bound::kPortmonInfo).cls, info);
  } catch (const rv::sts_error& error) {
    dba_throw_error(env, error);
    return nullptr;
  }
}

DBA_NATIVE(jstring, getPortmonRegisteredDatabaseList, jstring monitor) {
  const JavaString name(env, monitor);
  try {
    const std::vector<std::string> monitors = rv::pmadm_local_monitors();
    const std::string chosen = name.get() ? name.get() : monitors.empty() ? "" : monitors.front();
    // The names as the monitor lists them after its transport word; none without a list.
    const rv::Registrations registered = rv::pmadm_list_registered(chosen);
    if (registered.databases.empty()) return nullptr;
    std::string text;
    for (const std::string& database : registered.databases) {
      text += (text.empty() ? "" : ":") + database;
    }
    return new_string(env, text);
  } catch (const rv::sts_error&) {
    return nullptr;
  }
}

DBA_NATIVE(jboolean, enablePortmon, jstring monitor) {
  return portmon_command(env, monitor, rv::PmCommand::kEnable);
}

DBA_NATIVE(jboolean, disablePortmon, jstring monitor) {
  return portmon_command(env, monitor, rv::PmCommand::kDisable);
}
