// The checks that the surfaces' hooks make when access control is on. A refusal is logged, and is
// RVS-E-OPDENIED.

#pragma once

#include "server/runtime/surface.h"

namespace rv {

struct ServerEnvironment;

// A user with a password needs it. A system user has none, so the claim to be one is believed only
// from a local socket of that account, or from a host of the setting RAVONEL_TRUSTED_HOSTS (names
// or addresses, separated by commas or blanks). A replicator has to be an administrator.
sts_status base_user_authenticate(ServerEnvironment& env, RPC_TASK& connection);

// Looks the user's privileges up afresh, and notes them in the connection. A session whose account
// has been dropped is refused everything but the calls that give up what it holds.
sts_status base_user_authorize(ServerEnvironment& env, RPC_TASK& connection,
                               const RPC_FUNCTION& function);

// Logs the refusal of a function, or without one of all access, and returns RVS-E-OPDENIED.
sts_status base_user_deny_log(const SOMENV& env, const RPC_TASK& connection, const char* function);

}  // namespace rv
