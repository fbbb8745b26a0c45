#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "client/objects/session/error_record.h"
#include "client/objects/session/scoped_value.h"
#include "rpc/call.h"
#include "rpc/connection.h"
#include "runtime/ids.h"

namespace rv {

// The highest priority that a transaction may ask for.
inline constexpr uint32_t kMaxTransactionPriority = 9;

class RvUserAppli;

// The arguments of a connect. A null or empty host is this machine; the user and the password may
// be null.
struct RvLogin {
  const char* host;
  const char* database;
  const char* user;
  const char* password;
};

// Where the server, or a check, stopped.
struct RvFailureDetail {
  oid_t invalid_object = 0;  // what RvCtxGetInvalidObject answers
  oid_t record = 0;          // the id that opens the failed record of a write stream
  uint32_t position = 0;     // in the failed chunk
  std::string text;          // the entry-point key, or the server's text
};

struct RvTraffic {
  uint32_t bytes_received = 0;
  uint32_t bytes_sent = 0;
};

// The bottom layer of a context (see README.md): the connection, the transaction or version that
// requests work in, and the error record.
class Rvs {
 public:
  static constexpr int32_t kWaitForever = -1;

  Rvs(const Rvs&) = delete;
  Rvs& operator=(const Rvs&) = delete;

  // The context that this is a layer of.
  RvUserAppli& appli();

  // -- Failures

  RvErrorRecord& error_record() { return error_record_; }
  RvFailureDetail& failure() { return failure_; }

  // Records the message of `status` and returns `status`.
  template <class... Args>
  sts_status Fail(sts_status status, const Args&... args) {
    return RvMakeErrorArgs(&error_record_, status, args...);
  }
  // The same for a validity check whose failure aborts the transaction.
  template <class... Args>
  sts_status FailCheck(sts_status status, const Args&... args) {
    return AsCheckError(Fail(status, args...));
  }
  // Makes a failure that is already recorded abort the transaction; a success passes.
  sts_status AsCheckError(sts_status status) {
    if (failed(status)) RvSetCheckErrorFlag(&error_record_);
    return status;
  }

  // Hold the result while cleaning up after a failure, so that its message is not replaced.
  ScopedValue<RvErrorRecord> KeepErrorRecord() { return {error_record_, error_record_}; }

  // -- Requests

  // Calls a stub of rpc/calls/ with the arguments that follow the connection, and gives the
  // server's own status, unrecorded. For callers to whom some failure is an answer.
  template <class Stub, class... Args>
  sts_status RawRequest(const Stub& stub, Args&&... args) {
    if (!connection_) return Fail(sts::NOCURRENTCONNECTION);
    return NoteEndOfTransaction(stub(connection_.get(), std::forward<Args>(args)...));
  }
  // Exchanges the calls in one round trip (rvs_rpc_exec_calls): each status is the server's own,
  // unrecorded, and none has been noted as the end of the transaction. A failure to reach the
  // server is in every call's status.
  void RawRequests(std::span<RpcQueuedCall> calls);
  // Sends a request whose status changes nothing, such as the end of a stream that has given all
  // it had, without waiting for its answer: the connection drops that before the next answer
  // (rvs_rpc_send_unawaited_call). Its arguments only go in.
  template <class Stub, class... Args>
  void SendUnawaited(const Stub& stub, Args&&... args) {
    if (connection_) {
      rvs_rpc_send_unawaited_call(connection_.get(),
                                  stub.queue(nullptr, std::forward<Args>(args)...));
    }
  }
  // Sends a request ahead and takes its answer later (rvs_rpc_send_call, rvs_rpc_await_call), so
  // that other requests may go between: `call` and what it gives back stay in place until
  // AwaitRequest, which gives the server's own status, unrecorded, as RawRequest does.
  sts_status SendRequest(RpcQueuedCall& call);
  sts_status AwaitRequest(RpcQueuedCall& call);
  // The same, through MapServerStatus.
  template <class Stub, class... Args>
  sts_status Request(const Stub& stub, Args&&... args) {
    return MapServerStatus(RawRequest(stub, std::forward<Args>(args)...));
  }

  // Any success gives SUCCESS. A failure that has a client equivalent is replaced by it and
  // recorded; any other is returned as it is, and ends as SYSTEMERROR unless a caller knows better.
  sts_status MapServerStatus(sts_status status);
  // The same for a request about one object, which OBJECTNOTFOUND then names.
  sts_status MapServerObjectStatus(sts_status status, oid_t oid);

  // The server's clock, and the time of its last schema change.
  sts_status GetServerTime(ltime& time);
  sts_status GetServerSchemaTime(ltime& time);

  // Named versions. An unknown name is NOSUCHVERSION.
  sts_status LookupVersion(std::string_view name, ltime& time);
  sts_status RemoveVersion(std::string_view name);

  sts_status SetOwnPassword(const char* old_password, const char* new_password);

  // Aborts the server's transaction, if there is one, and leaves the cache alone.
  sts_status AbortServerTransaction();
  // Whether the server has ended the transaction with a failure that does not say so, since the
  // last time that this was asked. Clears the question.
  bool TakeEndOfTransaction() { return std::exchange(transaction_ended_, false); }

  // -- The connection

  bool is_connected() const { return connection_ != nullptr; }
  const std::string& host() const { return host_; }
  const std::string& database() const { return database_; }
  // The number under which the server lists the connection; 0xFFFFFFFF without one.
  uint32_t GetConnectionId() const { return rvs_connection_number(connection_.get()); }

  uint32_t connect_mode() const { return connect_mode_; }
  sts_status SetConnectMode(uint32_t mode);

  // The bytes of data that one message carries.
  uint32_t usable_size() const { return usable_size_; }
  // The limit of the calls that take or give many objects at once.
  uint32_t max_ids_per_request() const { return usable_size_ / sizeof(oid_t) - 1; }
  RvTraffic& traffic() { return traffic_; }

  // -- What goes with every object request. At most one of the first two is not 0.

  tid_t tid() const { return tid_; }
  ltime version_time() const { return version_time_; }
  int32_t lock_wait() const { return lock_wait_; }
  void set_lock_wait(int32_t wait) { lock_wait_ = wait; }

  // Whether the data access mode is DATA_MODIFICATION_NOCHECK.
  bool skips_checks() const { return skips_checks_; }

 protected:
  static constexpr uint32_t kDefaultUsableSize = kRpcDefaultMessageSize - kRpcMessageOverhead;

  Rvs() = default;
  ~Rvs() = default;

  // Opens the object-storage surface. With `needs_update` a read-only user is refused. A failure
  // leaves no connection.
  sts_status OpenConnection(const RvLogin& login, uint32_t message_size, bool needs_update);
  sts_status CloseConnection();

  sts_status StartServerTransaction(uint32_t priority);
  // Takes the answer of rvs_tran_start, with the id that it gave.
  sts_status TakeStartedTransaction(sts_status status, tid_t tid);

  // Notes a failure after which the server has no transaction left, though its status does not
  // say so, and gives the status; the transaction then ends here too. `committing` tells that the
  // status is the answer to the commit request.
  sts_status NoteEndOfTransaction(sts_status status, bool committing = false);

  tid_t tid_ = 0;
  bool replicated_ = false;
  bool transaction_ended_ = false;
  ltime version_time_ = 0;
  bool skips_checks_ = false;

 private:
  sts_status MapConnectStatus(sts_status status);
  sts_status Introduce(const RvLogin& login, bool needs_update);

  std::string host_;
  std::string database_;
  std::string user_;
  ConnectionPtr connection_;
  uint32_t connect_mode_ = 0;
  uint32_t usable_size_ = kDefaultUsableSize;
  int32_t lock_wait_ = kWaitForever;
  RvTraffic traffic_;
  RvFailureDetail failure_;
  RvErrorRecord error_record_;
};

}  // namespace rv
