/*
 * Decides who may log in and what each call may do. Login checks the user and notes the account's
 * id in the connection; each later authorization looks the name up again, compares that id and
 * refreshes the privileges. Refusals go through one function that logs them and gives the client
 * the same status whatever the reason.
 */
#include "server/services/base/access_control.h"

#include <algorithm>

#include "platform/socket.h"
#include "rpc/connection.h"
#include "runtime/environment.h"
#include "runtime/msglog.h"
#include "runtime/text.h"
#include "server/services/environment/server_environment.h"

namespace rv {
namespace {

// Commas become blanks, so "a, b" splits into "a", an empty part that is skipped, and "b". An
// unset setting matches no host. Addresses are compared as text, after resolving each name anew.
bool is_trusted_host(const std::string& peer) {
  std::string hosts = rvs_getenv_registry("RAVONEL_TRUSTED_HOSTS").value_or("");
  std::ranges::replace(hosts, ',', ' ');
  for (const std::string_view host : split(hosts, ' ')) {
    if (host.empty()) continue;
    for (const IpAddress& address : resolve_host(std::string(host))) {
      if (address.text() == peer) return true;
    }
  }
  return false;
}

// Relies on the caller having checked user and password first: a password that is not empty counts
// here without another look.
bool is_who_it_says(const RPC_SERVER_PORT& port) {
  return !port.password.empty() || port.account == port.user || is_trusted_host(port.address);
}

}  // namespace

sts_status base_user_deny_log(const SOMENV& env, const RPC_TASK& connection, const char* function) {
  if (function) {
    msglog_putsts(env.log, sts::rvs::SECOPDENIED, function, connection.port.user);
  } else {
    msglog_putsts(env.log, sts::rvs::SECACSDENIED, connection.port.user);
  }
  return sts::rvs::OPDENIED;
}

sts_status base_user_authenticate(ServerEnvironment& env, RPC_TASK& connection) {
  const RPC_SERVER_PORT& port = connection.port;
  if (failed(env.users.check(port.user, port.password)) || !is_who_it_says(port) ||
      (port.connect_mode == kReplicatorConnectMode &&
       env.users.privileges(port.user) != RpcAccess::kAdminister)) {
    return base_user_deny_log(env, connection, nullptr);
  }
  // The account can be gone since the check above, so its absence is a refusal too.
  const std::optional<UserAccount> account = env.users.account(port.user);
  if (!account) return base_user_deny_log(env, connection, nullptr);
  connection.account = account->id;
  connection.authenticated = true;
  return sts::OK;
}

sts_status base_user_authorize(ServerEnvironment& env, RPC_TASK& connection,
                               const RPC_FUNCTION& function) {
  // A session belongs to the account that it logged in to, not to whoever has the name since.
  const std::optional<UserAccount> account = env.users.account(connection.port.user);
  // A name dropped and created again has another id, which ends the old session's rights.
  if (!account || account->id != connection.account) {
    // What the session holds is still its own to give up, so that its locks go with it now.
    if (function.signature.releases) {
      connection.privileges = RpcAccess::kRead;
      return sts::OK;
    }
    return base_user_deny_log(env, connection, nullptr);
  }
  connection.privileges = account->privileges;
  // Relies on RpcAccess being ordered from the least privilege to the greatest.
  if (function.signature.access > account->privileges) {
    return base_user_deny_log(env, connection, function.signature.name);
  }
  return sts::OK;
}

}  // namespace rv
