// The operation drivers of import and export: each runs one schema operation for the session and
// leaves its outcome text in the message buffer.

#pragma once

#include "runtime/status.h"

namespace rv {

class SDLManager;

// Parses the session's ODL file and loads it into the database.
sts_status sdl_load_odl(SDLManager& session);
// Runs the session's SQL DDL script against the database, or only checks it when parseDdl is set.
sts_status sdl_load_ddl(SDLManager& session);
// Writes the database's schema as ODL to the session's schema file, and parses it back as a check.
sts_status sdl_export_odl(SDLManager& session);
// Writes the database's schema as an SQL DDL script to the session's schema file.
sts_status sdl_export_ddl(SDLManager& session);

}  // namespace rv
