#pragma once

// The object-storage surface, `rvsoos`: managed objects, class extents, entry points and indexes.

#include <memory>

#include "server/services/base/database_surface.h"
#include "server/services/oos/schema.h"

namespace rv {

struct SQLP_CTX;

// Shared by all the connections of the surface.
struct OOS_CONTEXT {
  SchemaRecord schema;
  std::shared_ptr<SQLP_CTX> sql;
};

OOS_CONTEXT& oos_context(RPC_CALL_CONTEXT& call);

std::unique_ptr<DatabaseSurface> oos_surface_make(RVS_SERVER& server);

}  // namespace rv
