#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/objects/session/appli.h"
#include "client/objects/session/basic_statement.h"
#include "client/objects/session/connection_state.h"
#include "client/objects/session/handle_table.h"

namespace rv {

class RvAT;
class RvBasicStream;
class RvUserFieldTab;

// What SQL statements have begun on their own. The end of a transaction resets it.
struct RvImplicitSQL {
  bool transaction = false;
  bool version_access = false;
  bool disabled = false;  // by RV_SQL_IMPLICIT_TRANSACTIONS
  // Set while a DDL statement has switched to DATA_DEFINITION: the mode to go back to.
  std::optional<RvDataAccessMode> mode_before_definition;
  uint32_t unresolved_methods = 0;
};

// A transaction in data-definition mode changes the schema or user objects, never both.
enum class ModificationKind { kNone, kSchema, kInstances };

// The settings that the library only keeps, for the application and the SQL layer.
struct RvKeptOptions {
  std::optional<std::string> schema_namespace;
  std::optional<std::string> current_namespace;
  uint32_t tool_flag = 0;
};

// A context: the object behind an RvContext. This top layer keeps the connection state and what
// the application holds by handle. One thread uses it at a time.
class RvUserAppli final : public RvAppli {
 public:
  RvUserAppli();
  ~RvUserAppli() override;

  // -- State

  // The name in messages; null for a value that is no state.
  static const char* StateName(uint32_t state);

  RvConnectionState state() const { return state_; }
  void set_state(RvConnectionState state) { state_ = state; }
  ScopedValue<RvConnectionState> InState(RvConnectionState state) { return {state_, state}; }

  bool IsInTransaction() const { return kTransactionStates.contains(state_); }
  bool IsInVersionAccess() const { return kVersionStates.contains(state_); }
  bool HasNoModifications() const;

  // INVALOP: the function is not allowed in the current state.
  sts_status RefuseInState(const char* function);

  // The last step of an exported call. A failure that ends the unit of work (a deadlock, a failed
  // validity check) ends it here too and leaves the context CONNECTED; one that is not the client's
  // own becomes SYSTEMERROR.
  sts_status FinishStatus(sts_status status);
  // After an exception. If it broke into a write stream, nobody knows what the server has, and the
  // transaction is aborted.
  void AbandonInterruptedWrite() {
    if (is_writing()) AbandonUnitOfWork();
  }

  // -- Connections and units of work. These move the state; the caller has checked it.

  // Makes the meta-schema of a database that has none.
  sts_status ConnectDatabase(const RvLogin& login);
  // Ends any unit of work as well.
  sts_status Disconnect();

  sts_status StartTransaction(uint32_t priority);
  // With a prefix the committed state becomes a named version, and `version_name` gets its name.
  sts_status Commit(const char* prefix, std::string& version_name);
  sts_status AbortTransaction();
  // Holds back the changes to the schema, which only a commit can send.
  sts_status WritePendingChanges();

  sts_status StartVersionAccess(const char* name);
  sts_status EndVersionAccess();

  ModificationKind modification_kind() const { return modification_kind_; }
  void set_modification_kind(ModificationKind kind) { modification_kind_ = kind; }

  RvImplicitSQL& implicit_sql() { return implicit_sql_; }
  RvKeptOptions& kept_options() { return kept_options_; }

  // -- Streams and statements

  HandleTable<RvBasicStream>& streams() { return streams_; }
  // Before a stream opens: moves to the stream state that goes with the current one. A caller whose
  // stream then fails to open puts back the state that it found.
  sts_status EnterStreamState();
  // After the last stream has closed.
  void LeaveStreamState() { state_ = state_before_streams_; }
  void CloseAllStreams();

  HandleTable<RvBasicStatement>& statements() { return statements_; }
  // Letter case is ignored.
  RvBasicStatement* FindStatementByName(std::string_view name) const;
  // The handle of the one made last, which may since have been freed; 0 for none.
  uint32_t current_selection() const { return current_selection_; }
  void set_current_selection(uint32_t handle) { current_selection_ = handle; }

  // -- User fields: the application's own data, by object id. A number is never used twice.

  uint32_t InitUserField(void (*release)(void*));
  // INVALFIELD for a number that is not in use.
  sts_status GetUserField(uint32_t field, RvUserFieldTab*& table);
  sts_status ClearUserField(uint32_t field);

  // -- Checks of arguments

  sts_status CheckLockModes(std::span<const uint32_t> modes);

 private:
  sts_status DeclareVersion(const std::string& name);
  sts_status CreateMetaSchemaApart(const RvLogin& login);
  void FinishTransaction();
  void LeaveImplicitDefinitionMode();
  void AbandonUnitOfWork();

  RvConnectionState state_ = RV_STATE_INITED;
  RvConnectionState state_before_streams_ = RV_STATE_INITED;
  ModificationKind modification_kind_ = ModificationKind::kNone;
  RvImplicitSQL implicit_sql_;
  RvKeptOptions kept_options_;
  HandleTable<RvBasicStream> streams_;
  HandleTable<RvBasicStatement> statements_;
  uint32_t current_selection_ = 0;
  std::vector<std::unique_ptr<RvUserFieldTab>> user_fields_;
};

}  // namespace rv
