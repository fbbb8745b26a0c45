#include "server/services/base/database_surface.h"

#include <utility>

#include "runtime/msglog.h"
#include "server/objman/classes.h"
#include "server/objman/task.h"
#include "server/runtime/status_map.h"
#include "server/services/base/access_control.h"
#include "server/services/base/base_services.h"
#include "server/services/environment/server.h"

namespace rv {
namespace {

// Aborts a transaction on the server's own account; a failure is logged under `failure`.
void abort_or_log(RPC_CALL_CONTEXT& call, tid_t tid, sts_status failure) {
  try {
    base_tran_abort_id(call, tid);
  } catch (const sts_error& error) {
    msglog_putstss(call.env().log, {sts_msg(failure), error.what()});
  }
}

// Aborts the call's transaction after a failure that it cannot survive, and says so.
sts_status end_doomed_transaction(RPC_CALL_CONTEXT& call, sts_status status) {
  const tid_t tid = call.task().tran->tid;
  if (status == sts::rvs::DEADLOCK) {
    abort_or_log(call, tid, sts::rvs::DEADLOCKABORTFAIL);
    return sts::rvs::DEADLOCKABORT;
  }
  // What the call did before it failed is not recorded, so a replica could not repeat it. The
  // failure itself goes back, since it is what the client has to tell; a client of a replicated
  // transaction knows that it ends the transaction.
  if (call.env().replication.established &&
      (status == sts::rvs::KEYEXISTS || status == sts::rvs::IDXKEYEXISTS ||
       status == sts::rvs::LOCKTIMEOUT)) {
    abort_or_log(call, tid, sts::rvs::TRANABORTFAIL);
  }
  return status;
}

// Starts a call that does not wait for the database to open.
void begin_at_once(rur_task& task) {
  task.internal = true;
  rur_task_begin(task);
  task.internal = false;
}

}  // namespace

DatabaseSurface::DatabaseSurface(RVS_SERVER& server, std::string name, SurfaceKind kind)
    : RPC_SURFACE(std::move(name)), server_(server), kind_(kind) {}

SOMENV& DatabaseSurface::env() const { return server_.env; }

sts_status DatabaseSurface::connect(RPC_CALL_CONTEXT& call) {
  call.server = &server_;
  call.environment = &server_.env;
  if (kind_ == SurfaceKind::kObjects) {
    if (server_.preinitialized) return sts::rvs::SERVERPREINITED;
    if (const sts_status status = server_.wait_until_open(call.connection); failed(status))
      return status;
  }
  // Before the users are loaded the login has to wait for the first call that needs them.
  if (server_.is_open() || server_.preinitialized) {
    if (const sts_status status = log_in(call.connection); failed(status)) return status;
  }
  server_.task_server.set_task(call.connection, &rur_task_create(server_.env));
  return sts::OK;
}

sts_status DatabaseSurface::log_in(RPC_TASK& connection) {
  if (!server_.env.access_control || connection.authenticated) return sts::OK;
  if (!server_.preinitialized) return base_user_authenticate(server_.env, connection);
  // There are no users yet, and a restore would replace them all.
  const RPC_SERVER_PORT& port = connection.port;
  return port.is_local && port.account == server_.administrator
             ? sts::OK
             : base_user_deny_log(server_.env, connection, nullptr);
}

void DatabaseSurface::disconnect(RPC_CALL_CONTEXT& call) {
  rur_task* task = call.connection.task;
  if (!task) return;
  server_.events.unsubscribe(call.connection);
  begin_at_once(*task);
  for (const tid_t tid : server_.transactions.started_by(call.connection)) {
    abort_or_log(call, tid, sts::rvs::TRANABORTFAIL);
    rur_task_log_exception(*task, sts::rur::TASKABORT);
  }
  server_.task_server.set_task(call.connection, nullptr);
  rur_task_free(*task);
}

sts_status DatabaseSurface::pre_call(RPC_CALL_CONTEXT& call, const RPC_FUNCTION& function) {
  if (!server_.is_open()) [[unlikely]] {
    if (runs_before_open(function)) {
      begin_at_once(call.task());
      return sts::OK;
    }
    if (const sts_status status = server_.wait_until_open(call.connection); failed(status))
      return status;
  }
  if (server_.env.access_control && !server_.preinitialized) {
    sts_status status = log_in(call.connection);
    if (succeeded(status)) status = base_user_authorize(server_.env, call.connection, function);
    if (failed(status)) return status;
  }
  begin_at_once(call.task());
  return sts::OK;
}

sts_status DatabaseSurface::exception(RPC_CALL_CONTEXT& call, const sts_error& error) {
  rur_task& task = call.task();
  const sts_status status = rvs_map_rur_status(error.status());
  // The client is told of damage, and the log says where it is.
  if (status == sts::rvs::DAMAGEDPAGE) rur_task_log_exception(task, error);
  if (sts_facility(status) == sts::rvs::kFacility) return status;

  // The arguments of a fatal status tell where the damage is.
  if (sts_severity(status) == Severity::F) {
    rur_task_log_exception(task, error);
  } else {
    rur_task_log_exception(task, status);
  }
  return status == sts::ss::RESIGNAL ? sts::ss::ABORT : status;
}

sts_status DatabaseSurface::post_call(RPC_CALL_CONTEXT& call, sts_status status) {
  rur_task& task = call.task();
  task.update_lock_mode = false;
  const bool undone = std::exchange(call.undoes_failure, false);
  if (failed(status) && task.tran && !undone) {
    tm_note_failed_call(*task.tran);
    status = end_doomed_transaction(call, status);
  }
  if (task.active) rur_task_end(task);
  const sts_status detached = server_.transactions.detach(call.connection);
  return failed(detached) ? detached : status;
}

sts_status surface_classes_init(rur_task& task, SchemaMode mode,
                                std::span<const SurfaceClass> classes) {
  for (const SurfaceClass& entry : classes) {
    if (mode == SchemaMode::kInitialize) {
      rur_oid_raise(task.env.ids, ObjectSpace::kGeneral, entry.id - 1);
      const sts_status status = rur_env_class_create(task, entry.name, entry.id, entry.parent);
      if (failed(status)) return status;
    } else if (mode == SchemaMode::kRestart) {
      if (failed(rur_env_class_load(task, entry.name)) ||
          rur_env_class_id(task.env, entry.name) != entry.id) {
        return sts::rur::INCOMPVERSION;
      }
    }
  }
  return sts::OK;
}

}  // namespace rv
