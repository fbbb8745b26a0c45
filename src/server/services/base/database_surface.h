#pragma once

// The hooks that the surfaces of a database share: each connection logs in and gets an object
// manager task, each call is authorised and runs in that task, raised statuses are mapped for the
// client, and a connection's transactions and streams end with it.

#include <span>
#include <string>

#include "runtime/ids.h"
#include "server/runtime/surface.h"

namespace rv {

enum class SchemaMode { kInitialize = 1, kRestart = 2, kPreinitialize = 3 };

// Whether the surface is of use before the database is open, or without one.
enum class SurfaceKind { kObjects, kAdministration };

class DatabaseSurface : public RPC_SURFACE {
 public:
  DatabaseSurface(RVS_SERVER& server, std::string name, SurfaceKind kind = SurfaceKind::kObjects);

  // Creates or loads the surface's internal classes, on the main thread's task: inside the
  // initialising transaction, or at a restart inside a read of the current version.
  virtual sts_status schema_init(rur_task&, SchemaMode) { return sts::OK; }

  // An override calls these too: `connect` and `pre_call` first, the others last.
  sts_status connect(RPC_CALL_CONTEXT& call) override;
  void disconnect(RPC_CALL_CONTEXT& call) override;
  sts_status pre_call(RPC_CALL_CONTEXT& call, const RPC_FUNCTION& function) override;
  sts_status exception(RPC_CALL_CONTEXT& call, const sts_error& error) override;
  sts_status post_call(RPC_CALL_CONTEXT& call, sts_status status) override;

  RVS_SERVER& server() const { return server_; }
  SOMENV& env() const;

 protected:
  // Whether the function answers at once while the database is still being opened. It must then
  // leave objects alone.
  virtual bool runs_before_open(const RPC_FUNCTION&) const { return false; }

 private:
  sts_status log_in(RPC_TASK& connection);

  RVS_SERVER& server_;
  const SurfaceKind kind_;
};

// An internal class of a surface. The first of each surface descends from kSurfaceRootClass.
struct SurfaceClass {
  const char* name;
  oid_t id;
  oid_t parent = 0;
};
inline constexpr oid_t kSurfaceRootClass = 3;  // _RurExternalCls_

// Creates the classes under their ids, or checks that the database has them so
// (RUR-F-INCOMPVERSION).
sts_status surface_classes_init(rur_task& task, SchemaMode mode,
                                std::span<const SurfaceClass> classes);

// Registers the functions of the base surface, which come first on every surface that has them.
void base_register_functions(RPC_SURFACE& surface);

// Registers rvs_event_subscribe, rvs_event_unsubscribe, rvs_event_notify and rvs_event_wait.
void rvs_event_register_functions(RPC_SURFACE& surface);

}  // namespace rv
