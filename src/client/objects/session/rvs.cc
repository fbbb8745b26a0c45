#include "client/objects/session/rvs.h"

#include <algorithm>

#include "client/objects/session/user_appli.h"
#include "rpc/calls/oos.h"
#include "rpc/calls/users.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"

namespace rv {
namespace {

bool is_empty(const char* text) { return !text || !*text; }

bool is_this_machine(const char* host) {
  return is_empty(host) || equal_ignoring_case(host, "localhost");
}

// The failures that end the server's transaction without saying so. A replica could not repeat
// what a call did before it failed on a duplicate key or a lock it did not get, so the server
// aborts a replicated transaction there. And every failure of the commit request ends it: the
// server takes the transaction out of its table before it commits it, so a commit that fails for
// lack of space, or for any other reason, leaves none behind.
constexpr sts_status kEndsReplicatedTransaction[] = {sts::rvs::KEYEXISTS, sts::rvs::IDXKEYEXISTS,
                                                     sts::rvs::LOCKTIMEOUT};

}  // namespace

// The layers' constructors are protected, so every one of them is part of an RvUserAppli.
RvUserAppli& Rvs::appli() { return static_cast<RvUserAppli&>(*this); }

sts_status Rvs::SetConnectMode(uint32_t mode) {
  if (mode > kMaxConnectPriority)
    return Fail(sts::INVALPRIO, static_cast<int32_t>(mode), 0, kMaxConnectPriority);
  connect_mode_ = mode;
  return sts::SUCCESS;
}

sts_status Rvs::OpenConnection(const RvLogin& login, uint32_t message_size, bool needs_update) {
  if (connection_) return Fail(sts::NOTDISCONN);

  // The machine's own name often does not resolve, so it serves in messages only.
  const bool local = is_this_machine(login.host);
  host_ = local ? SysInfoNodeName() : login.host;
  database_ = login.database;
  user_ = is_empty(login.user) ? process_username() : login.user;

  rvs_connection* connection = nullptr;
  RV_TRY(MapConnectStatus(rvs_connect(&connection, local ? nullptr : login.host, login.database,
                                      login.user, login.password, kObjectStorageSurface, nullptr,
                                      message_size, connect_mode_)));
  connection_.reset(connection);
  usable_size_ = message_size - kRpcMessageOverhead;

  const sts_status status = Introduce(login, needs_update);
  if (failed(status)) connection_.reset();
  return status;
}

sts_status Rvs::Introduce(const RvLogin& login, bool needs_update) {
  uint32_t privileges = 0;
  const sts_status status =
      RawRequest(rvs_get_user_info_ctx, nullptr, login.user, login.password, &privileges);
  if (status != sts::rvs::NOSECURITY) {
    RV_TRY(MapServerStatus(status));
    if (needs_update && RpcAccess{privileges} == RpcAccess::kRead) return Fail(sts::OPDENIED);
  }
  return Request(rvs_install_process_handler_ctx);
}

sts_status Rvs::CloseConnection() {
  tid_ = 0;
  version_time_ = 0;
  return connection_ ? MapServerStatus(rvs_disconnect(connection_.release())) : sts::SUCCESS;
}

sts_status Rvs::SetOwnPassword(const char* old_password, const char* new_password) {
  // The server checks the old password only when it is told whose it is.
  return Request(rvs_set_passwd_ctx, nullptr, user_.c_str(), old_password, new_password);
}

void Rvs::RawRequests(std::span<RpcQueuedCall> calls) {
  if (connection_) {
    rvs_rpc_exec_calls(connection_.get(), calls);
    return;
  }
  const sts_status status = Fail(sts::NOCURRENTCONNECTION);
  for (RpcQueuedCall& call : calls) call.status = status;
}

sts_status Rvs::SendRequest(RpcQueuedCall& call) {
  if (!connection_) return call.status = Fail(sts::NOCURRENTCONNECTION);
  return NoteEndOfTransaction(rvs_rpc_send_call(connection_.get(), call));
}

sts_status Rvs::AwaitRequest(RpcQueuedCall& call) {
  return NoteEndOfTransaction(rvs_rpc_await_call(connection_.get(), call));
}

sts_status Rvs::StartServerTransaction(uint32_t priority) {
  tid_t tid = 0;
  const sts_status status = RawRequest(rvs_tran_start_ctx, tid_t{0}, &tid, priority);
  return TakeStartedTransaction(status, tid);
}

sts_status Rvs::TakeStartedTransaction(sts_status status, tid_t tid) {
  RV_TRY(MapServerStatus(status));
  // Chunks are passed on to the replica as they come, over a connection of the default size.
  replicated_ = status == sts::rvs::REPLICATED;
  if (replicated_) usable_size_ = std::min(usable_size_, kDefaultUsableSize);
  tid_ = tid;
  return sts::SUCCESS;
}

sts_status Rvs::NoteEndOfTransaction(sts_status status, bool committing) {
  if (tid_ == 0 || succeeded(status)) return status;
  const bool ends =
      committing || (replicated_ && std::ranges::find(kEndsReplicatedTransaction, status) !=
                                        std::end(kEndsReplicatedTransaction));
  if (!ends) return status;
  // A commit refused before it ran would leave the transaction on the server: the abort makes sure
  // that it ends there too, and is answered INVTRANID when it has.
  const tid_t tid = std::exchange(tid_, 0);
  if (committing && connection_) rvs_tran_abort_ctx(connection_.get(), tid);
  transaction_ended_ = true;
  return status;
}

sts_status Rvs::AbortServerTransaction() {
  if (tid_ == 0) return sts::SUCCESS;
  return Request(rvs_tran_abort_ctx, std::exchange(tid_, 0));
}

sts_status Rvs::GetServerTime(ltime& time) { return Request(rvs_time_ctx, &time); }

sts_status Rvs::GetServerSchemaTime(ltime& time) { return Request(rvs_oos_schema_time_ctx, &time); }

sts_status Rvs::LookupVersion(std::string_view name, ltime& time) {
  if (name.empty()) return Fail(sts::NOSUCHVERSION, name);
  const sts_status status = RawRequest(rvs_stime_lookup_ctx, name, &time);
  return status == sts::rvs::NOSUCHSTIME ? Fail(sts::NOSUCHVERSION, name) : MapServerStatus(status);
}

sts_status Rvs::RemoveVersion(std::string_view name) {
  if (name.empty()) return Fail(sts::NOSUCHVERSION, name);
  const sts_status status = RawRequest(rvs_stime_undeclare_ctx, name, kWaitForever, nullptr);
  return status == sts::rvs::NOSUCHSTIME ? Fail(sts::NOSUCHVERSION, name) : MapServerStatus(status);
}

}  // namespace rv
