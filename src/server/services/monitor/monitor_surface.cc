#include "server/services/monitor/monitor_surface.h"

#include "rpc/calls/monitor.h"
#include "rpc/connection.h"
#include "server/services/environment/server.h"
#include "server/services/operator/operator_surface.h"

namespace rv {
namespace {

sts_status rvs_monitor_get_server_state(RPC_CALL_CONTEXT& call, Out<RVS_SERVER_STATE> state) {
  *state = call.server->state;
  return sts::OK;
}

class MonitorSurface : public DatabaseSurface {
 public:
  explicit MonitorSurface(RVS_SERVER& server)
      : DatabaseSurface(server, kMonitorSurface, SurfaceKind::kAdministration) {
    oper_register_functions(*this);
    rpc_register_function(*this, rvs_monitor_get_server_state_ctx, rvs_monitor_get_server_state);
  }

 private:
  bool runs_before_open(const RPC_FUNCTION& function) const override {
    return function.signature.name == rvs_monitor_get_server_state_ctx.signature().name;
  }
};

}  // namespace

std::unique_ptr<DatabaseSurface> monitor_surface_make(RVS_SERVER& server) {
  return std::make_unique<MonitorSurface>(server);
}

}  // namespace rv
