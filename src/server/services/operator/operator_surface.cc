#include "server/services/operator/operator_surface.h"

#include "rpc/connection.h"
#include "server/services/operator/handlers.h"

namespace rv {
namespace {

constexpr SurfaceClass kClasses[] = {
    {"_RvsOperInternalCls_", kOperInternalClass, kSurfaceRootClass},
    {"_RvsOperBackupStreamCls_", kOperBackupStreamClass, kOperInternalClass},
    {"_RvsOperAuthStreamCls_", kOperAuthStreamClass, kOperInternalClass},
};

class OperatorSurface : public DatabaseSurface {
 public:
  explicit OperatorSurface(RVS_SERVER& server)
      : DatabaseSurface(server, kOperatorSurface, SurfaceKind::kAdministration) {
    base_register_functions(*this);
    oper_register_functions(*this);
  }

  sts_status schema_init(rur_task& task, SchemaMode mode) override {
    return surface_classes_init(task, mode, kClasses);
  }
};

}  // namespace

void oper_register_functions(RPC_SURFACE& surface) {
  register_collection_functions(surface);
  register_datafile_functions(surface);
  register_backup_functions(surface);
  register_server_functions(surface);
  register_connection_functions(surface);
}

std::unique_ptr<DatabaseSurface> oper_surface_make(RVS_SERVER& server) {
  return std::make_unique<OperatorSurface>(server);
}

}  // namespace rv
