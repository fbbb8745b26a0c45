// The monitor surface: the operator's functions, and the server's figures.

#pragma once

#include <memory>

#include "server/services/base/database_surface.h"

namespace rv {

std::unique_ptr<DatabaseSurface> monitor_surface_make(RVS_SERVER& server);

}  // namespace rv
