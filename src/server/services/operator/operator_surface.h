// The operator surface, through which a database is administered.

#pragma once

#include <memory>

#include "runtime/ids.h"
#include "server/services/base/database_surface.h"

namespace rv {

// The surface's internal classes, whose ids every database shares.
inline constexpr oid_t kOperInternalClass = 141;
inline constexpr oid_t kOperBackupStreamClass = 143;
inline constexpr oid_t kOperAuthStreamClass = 145;

void oper_register_functions(RPC_SURFACE& surface);

std::unique_ptr<DatabaseSurface> oper_surface_make(RVS_SERVER& server);

}  // namespace rv
