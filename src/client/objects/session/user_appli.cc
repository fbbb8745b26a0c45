/*
 * Moves a context between its connection states and keeps the streams, statements and user fields
 * it holds in step with them. Starting or ending a unit of work calls the base class RvAppli for
 * the real work, then sets state_ here; the ways out of a unit of work close the streams first.
 * FinishTransaction is the common reset after a commit, an abort or a disconnect. Opening a stream
 * moves state_ to a stream state and saves the earlier one for LeaveStreamState. Failures pass
 * through FinishStatus, which may give up the unit of work through AbandonUnitOfWork.
 */
#include "client/objects/session/user_appli.h"

#include <fmt/core.h>

#include <array>

#include "client/objects/schema/catalog.h"
#include "client/objects/streams/basic_stream.h"
#include "rpc/calls/base.h"
#include "runtime/text.h"

namespace rv {
namespace {

RvConnectionState stream_state_of(RvConnectionState state) {
  switch (state) {
    case RV_STATE_TRANSACTION:
      return RV_STATE_STREAMMODIFCONTEXT;
    case RV_STATE_SRVNOCHECK:
      return RV_STATE_STREAMMODIF;
    case RV_STATE_VERSIONMODE:
      return RV_STATE_STREAMVERSIONMODE;
    default:
      return RV_STATE_STREAMREAD;
  }
}

}  // namespace

RvUserAppli::RvUserAppli() = default;

// Defined here because the header only forward-declares RvUserFieldTab, and destroying
// user_fields_ needs the complete type.
RvUserAppli::~RvUserAppli() = default;

// -- State

const char* RvUserAppli::StateName(uint32_t state) {
  // Indexed by the numeric value of the state, so the order must follow RvConnectionState.
  static constexpr std::array kNames = {"INITED",      "CONNECTED",          "TRANSACTION",
                                        "SRVNOCHECK",  "SRVCHECK",           "COMMIT",
                                        "VERSIONMODE", "STREAMREAD",         "STREAMVERSIONMODE",
                                        "STREAMMODIF", "STREAMMODIFCONTEXT", "TRANNOMODIF"};
  return state < kNames.size() ? kNames[state] : nullptr;
}

bool RvUserAppli::HasNoModifications() const {
  // Outside a transaction the answer is true in version access and false when merely connected.
  if (!IsInTransaction()) return IsInVersionAccess();
  const RvPendingWork& work = pending();
  return work.modified.empty() && work.extents.empty() && !work.has_sent_changes;
}

sts_status RvUserAppli::RefuseInState(const char* function) {
  return Fail(sts::INVALOP, function, StateName(state_));
}

sts_status RvUserAppli::FinishStatus(sts_status status) {
  // Taken before the early return, so that a success consumes the mark too.
  const bool server_ended_transaction = TakeEndOfTransaction();
  if (succeeded(status)) return is_client_status(status) ? status : sts::SUCCESS;
  if (!is_client_status(status)) status = RvMakeSystemError(&error_record(), status);

  RvErrorRecord& record = error_record();
  // An error that comes back as CHECKERRORABORT is not wrapped a second time, and an abort status
  // keeps its own code; any other failure under check_error is replaced, with its code kept in
  // check_error_status.
  if (record.check_error && status != sts::CHECKERRORABORT && !is_abort_status(status)) {
    record.check_error_status = status;
    status = Fail(sts::CHECKERRORABORT, record.text);
    AbandonUnitOfWork();
  } else if (is_abort_status(status) || server_ended_transaction) {
    AbandonUnitOfWork();
  }
  return status;
}

void RvUserAppli::AbandonUnitOfWork() {
  // Must stay a named local: ending the unit of work below may record errors of its own, and the
  // caller still has to see the first one.
  const auto keep_message = KeepErrorRecord();
  if (in_version_access()) {
    EndVersionAccess();
  } else if (IsInTransaction()) {
    AbortTransaction();
  }
}

// -- Connections

sts_status RvUserAppli::ConnectDatabase(const RvLogin& login) {
  sts_status status = Connect(login);
  // Connects again just once; a second DBNOTINIT goes back to the caller.
  if (status == sts::DBNOTINIT) {
    RV_TRY(CreateMetaSchemaApart(login));
    status = Connect(login);
  }
  if (succeeded(status)) state_ = RV_STATE_CONNECTED;
  return status;
}

// In a context of its own, so that this one's options have no bearing on it.
sts_status RvUserAppli::CreateMetaSchemaApart(const RvLogin& login) {
  RvUserAppli creator;
  creator.SwitchDataAccessMode(DATA_DEFINITION);
  const sts_status status = creator.CreateMetaSchema(login);
  // The message lies in the record of `creator`, which dies on return, so its text is copied here.
  if (failed(status)) error_record().SetText(creator.error_record().text);
  return status;
}

sts_status RvUserAppli::Disconnect() {
  // Streams may have an enumeration open on the server, so they close while the connection still
  // stands.
  CloseAllStreams();
  statements_ = {};
  if (IsInTransaction() || IsInVersionAccess()) FinishTransaction();
  // Comes after FinishTransaction, which leaves CONNECTED.
  state_ = RV_STATE_INITED;
  return RvAppli::Disconnect();
}

// -- Transactions

sts_status RvUserAppli::StartTransaction(uint32_t priority) {
  RV_TRY(RvAppli::StartTransaction(priority));
  state_ = RV_STATE_TRANSACTION;
  return sts::SUCCESS;
}

sts_status RvUserAppli::WritePendingChanges() {
  return modification_kind_ == ModificationKind::kSchema ? sts::SUCCESS : FlushChanges();
}

sts_status RvUserAppli::Commit(const char* prefix, std::string& version_name) {
  // Checked before anything is closed, so a refused commit leaves the streams and the state as
  // they were.
  if (in_definition_mode() && implicit_sql_.unresolved_methods != 0) {
    return Fail(sts::UNRESOLVED_METHODS);
  }
  CloseAllStreams();
  // CloseAllStreams does not touch state_, which may still be a stream state.
  state_ = RV_STATE_TRANSACTION;

  ltime commit_time = 0;
  // The lambda bounds the COMMIT state: it is over before the assignments to state_ below, which
  // its restoring would otherwise undo.
  const sts_status status = [&] {
    const auto committing = InState(RV_STATE_COMMIT);
    return RvAppli::Commit(modification_kind_ == ModificationKind::kSchema, commit_time);
  }();
  if (status == sts::WRITEWAITTIME) state_ = RV_STATE_TRANNOMODIF;
  if (is_abort_status(status)) AbandonUnitOfWork();
  // After a failure that is no abort the transaction goes on, with its modification kind and
  // implicit SQL data intact.
  RV_TRY(status);

  // From here the commit stands. If declaring the version fails, the caller gets that failure with
  // the context already CONNECTED.
  FinishTransaction();
  if (!prefix) return sts::SUCCESS;
  // The commit time is written as at least eight hexadecimal digits: prefix "V" and time 255 give
  // "V000000FF". An empty prefix still makes a version; only a null one does not.
  version_name = fmt::format("{}{:08X}", prefix, commit_time);
  return DeclareVersion(version_name);
}

sts_status RvUserAppli::DeclareVersion(const std::string& name) {
  const sts_status status = RawRequest(rvs_stime_declare_ctx, name, nullptr, lock_wait(), nullptr);
  // A version that already has this name counts as declared.
  return status == sts::rvs::STIMEEXISTS ? sts::SUCCESS : MapServerStatus(status);
}

sts_status RvUserAppli::AbortTransaction() {
  CloseAllStreams();
  for (const uint32_t handle : statements_.handles()) {
    const RvBasicStatement* statement = statements_.Get(handle);
    if (statement && !statement->survives_abort()) statements_.Release(handle);
  }
  const sts_status status = RvAppli::AbortTransaction();
  // Runs whatever the base class answered, so the context is CONNECTED even when the abort reports
  // a failure.
  FinishTransaction();
  return status;
}

void RvUserAppli::FinishTransaction() {
  // Must precede the reset of implicit_sql_, which holds the mode to go back to.
  LeaveImplicitDefinitionMode();
  implicit_sql_ = {};
  modification_kind_ = ModificationKind::kNone;
  state_ = RV_STATE_CONNECTED;
}

void RvUserAppli::LeaveImplicitDefinitionMode() {
  // The exchange empties the saved mode, so a second call does nothing.
  if (const auto mode = std::exchange(implicit_sql_.mode_before_definition, std::nullopt)) {
    SwitchDataAccessMode(*mode);
  }
}

// -- Version access

sts_status RvUserAppli::StartVersionAccess(const char* name) {
  RV_TRY(RvAppli::StartVersionAccess(name));
  state_ = RV_STATE_VERSIONMODE;
  return sts::SUCCESS;
}

sts_status RvUserAppli::EndVersionAccess() {
  CloseAllStreams();
  const sts_status status = RvAppli::EndVersionAccess();
  LeaveImplicitDefinitionMode();
  implicit_sql_.version_access = false;
  state_ = RV_STATE_CONNECTED;
  return status;
}

// -- Streams and statements

sts_status RvUserAppli::EnterStreamState() {
  if (kIdleStates.contains(state_)) return Fail(sts::NOTRANORVERSION);
  if (!kStreamStates.contains(state_)) {
    // Saved only on the way into the stream states. From VERSIONMODE the first stream saves
    // VERSIONMODE and moves to STREAMVERSIONMODE; a second one finds a stream state and leaves the
    // saved value alone.
    state_before_streams_ = std::exchange(state_, stream_state_of(state_));
  }
  return sts::SUCCESS;
}

// Takes each stream out of the table before closing it, and destroys it even if Close fails. The
// callers set state_ themselves afterwards.
void RvUserAppli::CloseAllStreams() {
  for (const uint32_t handle : streams_.handles()) {
    if (const auto stream = streams_.Release(handle)) stream->Close();
  }
}

RvBasicStatement* RvUserAppli::FindStatementByName(std::string_view name) const {
  // Keeps an empty name from matching a statement that has none.
  if (name.empty()) return nullptr;
  for (const uint32_t handle : statements_.handles()) {
    RvBasicStatement* statement = statements_.Get(handle);
    if (statement && equal_ignoring_case(statement->name(), name)) return statement;
  }
  return nullptr;
}

// -- User fields

uint32_t RvUserAppli::InitUserField(void (*release)(void*)) {
  user_fields_.push_back(std::make_unique<RvUserFieldTab>(release));
  // Numbers start at 1, so 0 is never a valid field.
  return static_cast<uint32_t>(user_fields_.size());
}

sts_status RvUserAppli::GetUserField(uint32_t field, RvUserFieldTab*& table) {
  table = field >= 1 && field <= user_fields_.size() ? user_fields_[field - 1].get() : nullptr;
  return table ? sts::SUCCESS : Fail(sts::INVALFIELD);
}

sts_status RvUserAppli::ClearUserField(uint32_t field) {
  RvUserFieldTab* table = nullptr;
  RV_TRY(GetUserField(field, table));
  // Empties the slot but keeps it, so the other numbers hold: after clearing 2 of three fields, 1
  // and 3 still work, 2 gives INVALFIELD and the next new field is 4.
  user_fields_[field - 1].reset();
  return sts::SUCCESS;
}

// -- Checks of arguments

sts_status RvUserAppli::CheckLockModes(std::span<const uint32_t> modes) {
  for (const uint32_t mode : modes) {
    if (mode != RVREAD && mode != RVWRITE) return Fail(sts::INVALLOCK);
  }
  return sts::SUCCESS;
}

}  // namespace rv
