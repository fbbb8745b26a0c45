/*
 * Opens and closes the connection held in session.context. Connecting settles the login, sets the
 * options before the connect call, and ends by starting a version access or a transaction.
 * Disconnecting asks the context how far it got and undoes just that, so it also serves after a
 * connect that failed halfway.
 */
#include "sdl/database/connection.h"

#include <optional>
#include <string>

#include "runtime/environment.h"
#include "runtime/password.h"
#include "runtime/status.h"
#include "runtime/sysinfo.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

constexpr RvTranPriority kLoadPriority = 9;
constexpr uint32_t kPrioritisedConnection = 3;

}  // namespace

sts_status sdl_connect(SDLManager& session, SdlAccess access) {
  std::optional<std::string> user = session.user;
  std::optional<std::string> password = session.password;
  if (session.promptPassword) {
    const PasswordPrompt prompt = user ? PasswordPrompt::kOfUser : PasswordPrompt::kOwn;
    // Without a configured user the process's own name is prompted for, and it then becomes the
    // login name too.
    if (!user) user = process_username();
    password = rvs_getuserpwd(*user, prompt);
    // An empty answer counts as no password, and the connect call gets null instead of an empty
    // string.
    if (password && password->empty()) password.reset();
  }
  // Port 2054 gives "tcp-2054"; port 0 leaves the variable as the environment has it. The setting
  // holds for the whole process, not just this session.
  if (session.port != 0) {
    if (const sts_status set =
            rvs_setenv("RAVONEL_PORTMON_ADDR", sts_format("tcp-%d", session.port));
        failed(set)) {
      return set;
    }
  }
  if (const sts_status allocated = RvCtxAllocateContext(&session.context);
      !RV_SUCCEEDED(allocated)) {
    // Null tells sdl_disconnect that there is nothing to release.
    session.context = nullptr;
    return allocated;
  }
  RvContext context = session.context;
  // Stricter than RV_SUCCEEDED: any status other than SUCCESS itself stops the sequence.
  const auto step = [](sts_status status) { return status == sts::SUCCESS; };
  sts_status status = RvCtxSetConnectionOption(context, RV_TOOL_FLAG, 0);
  if (!step(status)) return status;
  if (access == SdlAccess::kReadOnly) {
    if (!step(status = RvCtxSetConnectionOption(context, RV_CONNECT_MODE, kPrioritisedConnection)))
      return status;
    if (!step(status = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, DATA_READONLY)))
      return status;
  } else {
    if (!step(status = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, DATA_DEFINITION)))
      return status;
    if (!step(status = RvCtxSetConnectionOption(context, RV_LOCK_WAIT_TIME, -1))) return status;
  }
  const char* host = session.host ? session.host->c_str() : nullptr;
  if (!step(status = RvCtxConnectDatabase(context, host, session.database.c_str(),
                                          user ? user->c_str() : nullptr,
                                          password ? password->c_str() : nullptr))) {
    return status;
  }
  return access == SdlAccess::kReadOnly ? RvCtxStartVersionAccess(context, nullptr)
                                        : RvCtxStartTransaction(context, kLoadPriority);
}

void sdl_disconnect(SDLManager& session) {
  RvContext context = session.context;
  if (!context) return;
  // The starting values stand for an unconnected context, so a query that fails leaves its step
  // out.
  RvConnectionState state = RV_STATE_INITED;
  (void)RvCtxGetConnectionState(context, &state);
  RvBoolean in_version = 0, in_transaction = 0;
  (void)RvCtxIsVersionAccessInProgress(context, &in_version);
  (void)RvCtxIsTransactionInProgress(context, &in_transaction);
  if (in_version) (void)RvCtxEndVersionAccess(context);
  // After a commit no transaction is in progress, so nothing is aborted.
  if (in_transaction) (void)RvCtxAbortTransaction(context);
  if (state != RV_STATE_INITED) (void)RvCtxDisconnectDatabase(context);
  (void)RvCtxFreeContext(context);
  // A second call then returns at once instead of freeing the context twice.
  session.context = nullptr;
}

}  // namespace rv
