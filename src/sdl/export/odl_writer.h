// The ODL schema writer: the schema of the session's database as an ODL file that rv_sdl reads
// back into the same schema.
//
// It reads through its own read-only connection, a version access to the latest state, so the
// schema cannot change under it. Every class is written inside the module of its own namespace,
// and every name of another scope is written in full, so a reload rebuilds the same objects.

#pragma once

namespace rv {

class SDLManager;

// Connects, writes session.schemaFile and disconnects. 1, or 0 with the reason in the message
// buffer (a client failure, or the system's text when the file cannot be written whole).
int ExportOdl(SDLManager& session);

}  // namespace rv
