/*
 * Sets up the base surface: its calls, its internal classes and the root dictionary. The
 * constructor registers the calls, and schema_init then creates the classes and the dictionary in
 * a new database or finds them again in an existing one. Either way the dictionary's id ends up in
 * the server object, where base_root_dictionary reads it for later calls.
 */
#include "server/services/base/base_surface.h"

#include "rpc/connection.h"
#include "server/objman/classes.h"
#include "server/services/base/handlers.h"
#include "server/store/trees/system_dictionary.h"

namespace rv {
namespace {

constexpr char kRootDictionaryName[] = "_RvsBaseRootDictionary_";

// Created in this order, so a parent has to stand before its children. Names and ids are fixed
// once a database exists: on a restart, a class found under another id fails with INCOMPVERSION.
constexpr SurfaceClass kClasses[] = {
    {"_RvsBaseInternalCls_", kBaseInternalClass, kSurfaceRootClass},
    {"_RvsBaseDictArityCls_", kBaseDictArityClass, kBaseInternalClass},
    {"_RvsBaseDictCls_", kBaseDictClass, kBaseInternalClass},
    {"_RvsBaseDictStreamCls_", kBaseDictStreamClass, kBaseInternalClass},
    {"_RvsBaseIndexCls_", kBaseIndexClass, kBaseInternalClass},
    {"_RvsBaseIndexStreamCls_", kBaseIndexStreamClass, kBaseInternalClass},
    {"_RvsBaseStimeStreamCls_", kBaseStimeStreamClass, kBaseInternalClass},
    {"_RvsBaseBagCls_", kBaseBagClass, kBaseInternalClass},
    {"_RvsBaseBagStreamCls_", kBaseBagStreamClass, kBaseInternalClass},
};

class BaseSurface : public DatabaseSurface {
 public:
  explicit BaseSurface(RVS_SERVER& server) : DatabaseSurface(server, kBaseSurface) {
    base_register_functions(*this);
  }

  sts_status schema_init(rur_task& task, SchemaMode mode) override {
    const sts_status status = surface_classes_init(task, mode, kClasses);
    // A pre-initialised database gets no root dictionary here, and surface_classes_init leaves the
    // classes alone in that mode as well.
    if (failed(status) || mode == SchemaMode::kPreinitialize) return status;
    return mode == SchemaMode::kInitialize ? create_root(task) : load_root(task);
  }

 private:
  sts_status create_root(rur_task& task) {
    // A reference, so base_dict_make writes the new id straight into the server object.
    oid_t& root = server().root_dictionary;
    if (const sts_status status = base_dict_make(task, root, nullptr, false, 0); failed(status)) {
      return status;
    }
    // Without this entry load_root could not find the dictionary after a restart.
    sm_system_dict_bind(task, kRootDictionary, kRootDictionaryName, root);
    return somenv_intcls_register(env(), kRootDictionaryName, root) ? sts::OK
                                                                    : sts::rur::ENVFAILOBJECT;
  }

  sts_status load_root(rur_task& task) {
    const oid_t root = sm_system_dict_lookup(task, kRootDictionary, kRootDictionaryName);
    server().root_dictionary = root;
    // A lookup that gives 0 found no dictionary, and the database is then refused as incompatible.
    const bool loaded = root != 0 && somenv_intcls_register(env(), kRootDictionaryName, root);
    return loaded ? sts::OK : sts::rur::INCOMPVERSION;
  }
};

// Every connection's transactions are aborted when it ends, whether or not it asks for that.
sts_status rvs_install_process_handler(RPC_CALL_CONTEXT&) { return sts::OK; }

}  // namespace

std::unique_ptr<DatabaseSurface> base_surface_make(RVS_SERVER& server) {
  return std::make_unique<BaseSurface>(server);
}

void base_register_functions(RPC_SURFACE& surface) {
  register_transaction_functions(surface);
  register_object_functions(surface);
  register_dictionary_functions(surface);
  register_snapshot_functions(surface);
  rpc_register_function(surface, rvs_install_process_handler_ctx, rvs_install_process_handler);
  register_index_functions(surface);
  register_user_functions(surface);
}

oid_t base_root_dictionary(const RPC_CALL_CONTEXT& call) { return call.server->root_dictionary; }

uint32_t base_bucket_useful_size(const SOMENV& env) { return env.om.page_budget(); }

// The stream number is looked up in the calling connection's own task.
sts_status base_stream_end(RPC_CALL_CONTEXT& call, uint32_t stream) {
  return rur_stream_free(call.task(), stream);
}

}  // namespace rv
