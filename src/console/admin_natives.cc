// The natives that administer a running server: its users, snapshots, connections and
// transaction manager.

#include <array>
#include <vector>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "console/server_call.h"
#include "rpc/calls/base.h"
#include "rpc/calls/operator.h"
#include "rpc/calls/users.h"
#include "rpc/keys/key_descriptor.h"

namespace rv::console {
namespace {

constexpr int32_t kNoTimeLimit = -1;

struct User {
  std::string name;
  uint32_t privilege;
  bool system_user;
};

struct Snapshot {
  std::string name;
  ltime time;
};

}  // namespace
}  // namespace rv::console

using namespace rv::console;
using rv::ltime;
using rv::rvs_connection;
using rv::sts_status;
namespace sts = rv::sts;

// -- Transactions

DBA_NATIVE(jboolean, enableDatabaseTransactionManager, jstring database) {
  with_server(env, database, kOperEndpoint,
              [](rvs_connection* c) { return rv::rvs_tran_enable_ctx(c, 1); });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, disableDatabaseTransactionManager, jstring database) {
  with_server(env, database, kOperEndpoint,
              [](rvs_connection* c) { return rv::rvs_tran_enable_ctx(c, 0); });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, isDatabaseTransactionManagerEnabled, jstring database) {
  uint32_t enabled = 1;
  with_server(env, database, kOperEndpoint,
              [&](rvs_connection* c) { return rv::rvs_tran_enabled_ctx(c, &enabled); });
  return enabled ? JNI_TRUE : JNI_FALSE;
}

DBA_NATIVE(jint, getDatabaseCurrentLogicaltime, jstring database) {
  ltime time = 0;
  with_server(env, database, kOperEndpoint,
              [&](rvs_connection* c) { return rv::rvs_time_ctx(c, &time); });
  return static_cast<jint>(time);
}

// -- Users

DBA_NATIVE(jobjectArray, getDatabaseUserList, jstring database) {
  std::vector<User> users;
  const sts_status status =
      with_server(env, database, kOperEndpoint,
                  [&](rvs_connection* c) {
                    for (uint32_t stream = 0;;) {
                      rv::NameField name{};
                      uint32_t privilege = 0, system_user = 0;
                      const sts_status listed =
                          rv::rvs_user_enum_ctx(c, &stream, &name, &privilege, &system_user);
                      if (listed == sts::rvs::ENDOFSTREAM || listed == sts::rvs::OPDENIED)
                        return sts::OK;
                      if (rv::failed(listed)) return listed;
                      users.push_back({std::string(name.view()), privilege, system_user != 0});
                    }
                  },
                  {sts::rvs::NOSECURITY});
  if (rv::failed(status)) return nullptr;
  return object_array(env, Bound::kUserInfo, users, [&](const User& user) -> jobject {
    const jstring name = new_string(env, user.name);
    if (!name) return nullptr;
    const jobject info = make_object(env, Bound::kUserInfo, name, static_cast<jint>(user.privilege),
                                     static_cast<jboolean>(user.system_user));
    env->DeleteLocalRef(name);
    return info;
  });
}

DBA_NATIVE(jboolean, addDatabaseUser, jstring database, jstring user, jint privilege,
           jstring password) {
  const JavaString name(env, user), secret(env, password);
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_add_user_ctx(c, nullptr, name.get(), static_cast<uint32_t>(privilege),
                                secret.get());
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, dropDatabaseUser, jstring database, jstring user) {
  const JavaString name(env, user);
  with_server(env, database, kOperEndpoint,
              [&](rvs_connection* c) { return rv::rvs_drop_user_ctx(c, nullptr, name.get()); });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, setDatabaseUserPasswd, jstring database, jstring user, jstring password) {
  const JavaString name(env, user), secret(env, password);
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_set_user_passwd_ctx(c, nullptr, name.get(), secret.get());
  });
  return JNI_TRUE;
}

DBA_NATIVE(jboolean, grantDatabaseUserPriviledge, jstring database, jstring user, jint privilege) {
  const JavaString name(env, user);
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_grant_user_priv_ctx(c, nullptr, name.get(), static_cast<uint32_t>(privilege));
  });
  return JNI_TRUE;
}

DBA_NATIVE(jint, getDatabaseUserInfo, jstring database, jstring user, jstring password) {
  const JavaString name(env, user), secret(env, password);
  uint32_t privileges = static_cast<uint32_t>(-1);
  const sts_status status = with_server(
      env, database, kOperEndpoint,
      [&](rvs_connection* c) {
        return rv::rvs_get_user_info_ctx(c, nullptr, name.get(), secret.get(), &privileges);
      },
      {sts::rvs::NOSECURITY, sts::rvs::NOSUCHNODE, sts::rvs::NOSUCHSERVER, sts::rvs::OPDENIED});
  if (status == sts::rvs::NOSECURITY) return 2;
  if (rv::failed(status)) return -1;
  return static_cast<jint>(privileges);
}

DBA_NATIVE(jint, changeDatabaseUserPasswd, jstring database, jstring user, jstring old_password,
           jstring new_password) {
  const JavaString name(env, user), old_secret(env, old_password), new_secret(env, new_password);
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_set_passwd_ctx(c, nullptr, name.get(), old_secret.get(), new_secret.get());
  });
  return rv::succeeded(status) ? 1 : static_cast<jint>(status);
}

// -- Snapshots

DBA_NATIVE(jobjectArray, getDatabaseSnapshotList, jstring database) {
  std::vector<Snapshot> snapshots;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    uint32_t stream = 0;
    if (const sts_status started = rv::rvs_stime_enum_start_ctx(c, 0, &stream);
        rv::failed(started)) {
      return started;
    }
    // The server passes over a name that does not fit, so it is offered room for any.
    std::array<char, rv::kMaxKeyLength> room;
    sts_status listed;
    for (;;) {
      rv::OutBuffer<char> name(room);
      ltime time = 0;
      listed = rv::rvs_stime_enum_ctx(c, stream, name, &time);
      if (rv::failed(listed)) break;
      snapshots.push_back({std::string(room.data(), name.size()), time});
    }
    rv::rvs_stime_enum_end_ctx(c, stream);
    return listed == sts::rvs::ENDOFSTREAM ? sts::OK : listed;
  });
  if (rv::failed(status)) return nullptr;
  return object_array(
      env, Bound::kSaveTimeInfo, snapshots, [&](const Snapshot& snapshot) -> jobject {
        const jstring name = new_string(env, snapshot.name);
        if (!name) return nullptr;
        const jobject info =
            make_object(env, Bound::kSaveTimeInfo, name, static_cast<jlong>(snapshot.time));
        env->DeleteLocalRef(name);
        return info;
      });
}

DBA_NATIVE(jobject, createDatabaseSnapshot, jstring database, jstring snapshot) {
  const JavaString name(env, snapshot);
  if (!name.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return nullptr;
  }
  ltime time = 0;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_stime_declare_ctx(c, name.get(), &time, kNoTimeLimit, nullptr);
  });
  if (rv::failed(status)) return nullptr;
  return make_object(env, Bound::kSaveTimeInfo, snapshot, static_cast<jlong>(time));
}

DBA_NATIVE(jboolean, dropDatabaseSnapshot, jstring database, jstring snapshot) {
  const JavaString name(env, snapshot);
  if (!name.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_TRUE;
  }
  with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    return rv::rvs_stime_undeclare_ctx(c, name.get(), kNoTimeLimit, nullptr);
  });
  return JNI_TRUE;
}

// -- Connections

DBA_NATIVE(jint, getDatabaseConnectionsCount, jstring database) {
  uint32_t count = 0;
  const sts_status status = with_server(env, database, kOperEndpoint, [&](rvs_connection* c) {
    rv::OutBuffer<rv::CONN_RECORD> none;
    return rv::rvs_conn_enum_ctx(c, none, &count);
  });
  return rv::succeeded(status) ? static_cast<jint>(count) : 0;
}

DBA_NATIVE(jboolean, killDatabaseConnections, jstring database, jstring host, jstring user,
           jint process_id, jint connection_id) {
  const JavaString host_name(env, host), user_name(env, user);
  const bool selects = (host_name.get() && *host_name.get()) ||
                       (user_name.get() && *user_name.get()) || process_id || connection_id;
  // An empty selector would pick any other connection.
  if (!selects) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_TRUE;
  }
  rv::CONN_RECORD selector{};
  selector.number = static_cast<uint32_t>(connection_id);
  selector.host = decltype(selector.host)::of(host_name.get() ? host_name.get() : "");
  selector.user = rv::NameField::of(user_name.get() ? user_name.get() : "");
  selector.process_id = static_cast<uint32_t>(process_id);
  with_server(env, database, kOperEndpoint,
              [&](rvs_connection* c) { return rv::rvs_conn_kill_ctx(c, &selector); },
              {sts::rvs::CONNECTNOTFOUND});
  return JNI_TRUE;
}
