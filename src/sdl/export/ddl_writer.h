// The SQL DDL writer: the schema of the session's database as a script that, run by rv_sdl
// import -d against an empty database, builds the same schema.
//
// Schema statements name every class, index and dictionary by its full dotted path from the
// default namespace, which is the one place from which both the root namespace and every other
// can be named; methods are created under their own namespace, as their text was written. What
// SQL DDL has no form for (relationships to any class or to several, meta-schema extensions) is
// written as a comment, with a warning.

#pragma once

namespace rv {

class SDLManager;

// Connects, writes session.schemaFile and disconnects. 1, or 0 with the reason in the message
// buffer. With session.splitDdl every unique index is a statement of its own.
int ddl_export_database(SDLManager& session);

}  // namespace rv
