// The base surface: transactions, raw objects, dictionaries, indexes, snapshot times and users.

#pragma once

#include <memory>

#include "server/services/base/database_surface.h"

namespace rv {

std::unique_ptr<DatabaseSurface> base_surface_make(RVS_SERVER& server);

}  // namespace rv
