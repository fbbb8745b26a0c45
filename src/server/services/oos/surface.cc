/*
 * Defines the object storage surface, which ties the client calls of this service to their
 * handlers and owns the context they share. Constructing it registers the handlers and creates the
 * SQL context; after that the server drives it through schema_init, connect, disconnect and
 * exception. Handlers reach the schema record and the SQL context through oos_context.
 */
#include "server/services/oos/surface.h"

#include "rpc/connection.h"
#include "server/services/base/base_services.h"
#include "server/services/environment/server.h"
#include "server/services/oos/handlers.h"
#include "server/services/replication/replication_calls.h"
#include "server/sqlplan/context.h"
#include "server/sqlplan/exec.h"
#include "server/store/objects/mob_format.h"
#include "server/store/objects/object_buffer.h"
#include "server/store/objects/support.h"

namespace rv {
namespace {

// Handed as a whole to surface_classes_init at every schema_init. Only the first entry names
// kSurfaceRootClass; the others leave that field at its default.
constexpr SurfaceClass kClasses[] = {
    {"_RvsOosInternalCls_", kOosInternalClass, kSurfaceRootClass},
    {"_RvsOosMobCls_", kOosMobClass},
    {"_RvsOosEpCls_", kOosEpClass},
    {"_RvsOosRelPartCls_", kOosRelPartClass},
    {"_RvsOosSQLPlanCls_", kOosSqlPlanClass},
    {"_RvsOosMobReadStreamCls_", kOosReadStreamClass},
    {"_RvsOosMobWriteStreamCls_", kOosWriteStreamClass},
    {"_RvsOosMobIndexStreamCls_", kOosIndexStreamClass},
    {"_RvsOosMobEPStreamCls_", kOosEpStreamClass},
    {"_RvsOosAttValueCls_", kOosAttValueClass},
    {"_RvsOosEventCls_", kOosEventClass},
};

class OosSurface : public DatabaseSurface {
 public:
  explicit OosSurface(RVS_SERVER& server) : DatabaseSurface(server, kObjectStorageSurface) {
    base_register_functions(*this);
    register_functions();
    context.sql = sqlp_ctx_create(server.env);
  }

  sts_status schema_init(rur_task& task, SchemaMode mode) override {
    // The result of load is dropped on purpose, and the load is tried only on a restart. Where it
    // finds nothing, the record is filled later by rvs_oos_init, or by the first call that needs
    // it.
    const sts_status status = surface_classes_init(task, mode, kClasses);
    // A database that no client has connected to yet has no schema, and starts all the same.
    if (succeeded(status) && mode == SchemaMode::kRestart) context.schema.load(task);
    return status;
  }

  sts_status connect(RPC_CALL_CONTEXT& call) override {
    const sts_status status = DatabaseSurface::connect(call);
    // Only a replicator's connection is passed on, and only once the base surface has accepted it.
    if (succeeded(status) && call.connection.port.connect_mode == kReplicatorConnectMode) {
      repl_master_connect(call);
    }
    return status;
  }

  void disconnect(RPC_CALL_CONTEXT& call) override {
    DatabaseSurface::disconnect(call);
    // Runs for every connection, including those that connect did not pass to repl_master_connect.
    repl_master_disconnect(call);
  }

  // A call that fails leaves no pending edit for a later one to write, nor a piece of a plan.
  sts_status exception(RPC_CALL_CONTEXT& call, const sts_error& error) override {
    // A call can fail before its connection has a task, and then there is nothing to discard. The
    // clearing comes before the base class handles the error.
    if (call.connection.task) {
      objbuf_table_of(call.task()).clear();
      sqlp_task_discard(call.task());
    }
    return DatabaseSurface::exception(call, error);
  }

  OOS_CONTEXT context;

 private:
  void register_functions();
};

// Pairs each call's context type with its handler, so RV_REGISTER(rvs_oos_init) registers
// rvs_oos_init under rvs_oos_init_ctx. A new handler needs its own line here.
void OosSurface::register_functions() {
#define RV_REGISTER(name) rpc_register_function(*this, name##_ctx, name)
  RV_REGISTER(rvs_oos_init);
  RV_REGISTER(rvs_oos_commit);
  RV_REGISTER(rvs_oos_schema_time);
  RV_REGISTER(rvs_mob_allocate);
  RV_REGISTER(rvs_mob_get_meta_schema_ids);
  RV_REGISTER(rvs_oos_get_bucket_useful_size);
  RV_REGISTER(rvs_mob_get_schema_obj);
  RV_REGISTER(rvs_mob_get_objs_classes);
  RV_REGISTER(rvs_mob_class_struct_make);
  RV_REGISTER(rvs_mob_class_struct_unmake);
  RV_REGISTER(rvs_mob_class_instances);
  RV_REGISTER(rvs_mob_class_enum_start);
  RV_REGISTER(rvs_mob_class_enum_many);
  // Written out because the macro would look for a handler of the call's own name, while the calls
  // that end a read or enumeration stream share base_stream_end.
  rpc_register_function(*this, rvs_mob_class_enum_end_ctx, base_stream_end);
  RV_REGISTER(rvs_mob_locks);
  RV_REGISTER(rvs_mob_release_read_locks);
  RV_REGISTER(rvs_mob_read);
  RV_REGISTER(rvs_mob_atts_read);
  RV_REGISTER(rvs_mob_rels_read);
  RV_REGISTER(rvs_att_eps_struct_make);
  RV_REGISTER(rvs_att_eps_struct_unmake);
  RV_REGISTER(rvs_mob_read_start);
  RV_REGISTER(rvs_mob_read_many);
  rpc_register_function(*this, rvs_mob_read_end_ctx, base_stream_end);
  RV_REGISTER(rvs_mob_build_o2m_rels);
  RV_REGISTER(rvs_mob_build_o2m_ordered_rels);
  RV_REGISTER(rvs_mob_build_m2m_rels);
  RV_REGISTER(rvs_mob_index_struct_make);
  RV_REGISTER(rvs_mob_index_struct_unmake);
  RV_REGISTER(rvs_mob_index_entries);
  rpc_register_function(*this, rvs_mob_index_enum_end_ctx, base_stream_end);
  RV_REGISTER(rvs_mob_write);
  RV_REGISTER(rvs_mob_write_many_start);
  RV_REGISTER(rvs_mob_update_many);
  RV_REGISTER(rvs_mob_create_many);
  RV_REGISTER(rvs_ep_write_many);
  RV_REGISTER(rvs_mob_class_write_many);
  // Unlike the read streams, ending a write stream has a handler of its own.
  RV_REGISTER(rvs_mob_write_many_end);
  RV_REGISTER(rvs_mob_read_attvalue);
  RV_REGISTER(rvs_mob_write_attvalue);
  RV_REGISTER(rvs_mob_exec_sqlplan);
  RV_REGISTER(rvs_mob_write_sqlplan);
  RV_REGISTER(rvs_mob_set_depends);
  RV_REGISTER(rvs_mob_get_depends);
  RV_REGISTER(rvs_mob_get_recompile);
  RV_REGISTER(rvs_ep_enum_start);
  rpc_register_function(*this, rvs_mob_ep_enum_end_ctx, base_stream_end);
  RV_REGISTER(rvs_mob_ep_enum_many_sl);
  RV_REGISTER(rvs_ep_read_objs_sl);
  rvs_event_register_functions(*this);

  RV_REGISTER(rvs_mob_index_enum_start);
  RV_REGISTER(rvs_mob_index_lookup);
  RV_REGISTER(rvs_mob_index_enum_count);
  RV_REGISTER(rvs_mob_index_enum_many);
  RV_REGISTER(rvs_mob_index_insert_many);
  RV_REGISTER(rvs_mob_index_delete_many);
  repl_register_functions(*this);
#undef RV_REGISTER
}

}  // namespace

// The cast is unchecked, so this may be called only for calls that arrived on an OosSurface. The
// reference is to the surface's one context, shared by all its calls.
OOS_CONTEXT& oos_context(RPC_CALL_CONTEXT& call) {
  return static_cast<OosSurface&>(call.surface).context;
}

// OosSurface is local to this file, so other code creates it here and uses it through
// DatabaseSurface. The caller owns the result.
std::unique_ptr<DatabaseSurface> oos_surface_make(RVS_SERVER& server) {
  return std::make_unique<OosSurface>(server);
}

}  // namespace rv
