// The schema tool's one connection: the login that the session names, a transaction for loading or
// a version access for exporting, and its end.

#pragma once

#include <ravonel/ravonel.h>

namespace rv {

class SDLManager;

// Releases what the client allocated for the caller.
struct Released {
  void* memory = nullptr;
  ~Released() { RvMFree(memory); }
};

enum class SdlAccess {
  kDefinition,  // a transaction that changes the schema
  kReadOnly,    // a version access to the latest committed state
};

// Allocates session.context and connects it with the session's login, asking for the password
// when the session says so and pointing the port monitor address at the session's port. The first
// failing status is returned; the context then stays allocated, so that its message can be read,
// until sdl_disconnect.
sts_status sdl_connect(SDLManager& session, SdlAccess access);

// Aborts a transaction that is still open, ends a version access, disconnects and frees the
// context. Commit first to keep the changes.
void sdl_disconnect(SDLManager& session);

}  // namespace rv
