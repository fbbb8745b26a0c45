// The user-management functions.

#include <functional>

#include "server/services/base/handlers.h"
#include "server/services/operator/operator_surface.h"

namespace rv {
namespace {

// A change of a user as a replica is told it.
struct RVS_USER {
  NameField name;
  NameField password;  // as the call received it
  // Stays 0 in the records of changes that set no privileges, such as a drop or a new password.
  uint32_t privileges;
};
// change_user passes the record on as raw bytes, so its size is part of what a replica has to
// agree on.
static_assert(sizeof(RVS_USER) == 68);

struct UserStream : rur_stream {
  explicit UserStream(std::vector<StoredUser> users)
      : rur_stream(kOperAuthStreamClass), users(std::move(users)) {}

  // A copy of the list, so users added or dropped during the enumeration neither shift the
  // position nor show up.
  const std::vector<StoredUser> users;  // as they were when it was opened
  size_t position = 0;
};

// Turns the user table's own statuses into those that clients know; any other passes through
// unchanged.
sts_status client_status(sts_status status) {
  if (status == sts::rur::ADMUSERNEEDED) return sts::rvs::ADMUSERNEEDED;
  if (status == sts::rur::NOSUCHUSER) return sts::rvs::NOSUCHUSER;
  if (status == sts::rur::OPDENIED) return sts::rvs::OPDENIED;
  if (status == sts::rur::USEREXISTS) return sts::rvs::USEREXISTS;
  return status;
}

// These raise the refusal of a call.

UserTable& user_table(const RPC_CALL_CONTEXT& call) {
  if (!call.server->env.access_control) sts_raise(sts::rvs::NOSECURITY);
  return call.server->env.users;
}

// The caller names the status for a text that is too long, so names and passwords share the check
// yet report different errors. The view returned points into the field and must not outlive it.
std::string_view text_of(const NameField* field, sts_status too_long) {
  if (!field) sts_raise(sts::rvs::NULLPTR);
  if (field->view().size() > NameField::kMaxLength) sts_raise(too_long);
  return field->view();
}

// An empty password is let through; only a null or too long one is refused.
std::string_view password_of(const NameField* field) {
  return text_of(field, sts::rvs::INVPASSWDLEN);
}

std::string_view name_or_empty(const NameField* field) {
  return text_of(field, sts::rvs::INVUSERNAMELEN);
}

std::string_view name_of(const NameField* field) {
  if (name_or_empty(field).empty()) sts_raise(sts::rvs::INVUSERNAMELEN);
  return field->view();
}

RpcAccess privileges_of(uint32_t level) {
  // Levels are ordered with kAdminister as the highest, so one comparison makes the cast below
  // valid.
  if (level > static_cast<uint32_t>(RpcAccess::kAdminister)) sts_raise(sts::rvs::INVUSERPRIV);
  return static_cast<RpcAccess>(level);
}

// The common path of every change of a user: `apply` changes the table, and `record` tells
// replicas of it. If `apply` fails, its status is translated and the change is not committed.
sts_status change_user(RPC_CALL_CONTEXT& call, ReplOperation operation, const RVS_USER& record,
                       InOut<uint32_t> replication, const std::function<sts_status()>& apply) {
  // Declared before the change and so released after it: the next change of a user cannot begin
  // until this one is committed or given up.
  const auto one_at_a_time = user_table(call).lock_changes();
  ReplicatedChange change(call, replication);
  if (const sts_status status = apply(); failed(status)) return client_status(status);
  change.commit(operation, bytes_of(record));
  return sts::OK;
}

sts_status rvs_rpc_add_user(RPC_CALL_CONTEXT& call, const NameField* name_field, uint32_t level,
                            const NameField* password_field, InOut<uint32_t> replication) {
  // Everything that can be refused from the arguments alone is refused before change_user takes
  // its lock.
  UserTable& users = user_table(call);
  const std::string_view name = name_of(name_field);
  const std::string_view password = password_of(password_field);
  const RpcAccess privileges = privileges_of(level);
  return change_user(call, ReplOperation::kAddUser,
                     {NameField::of(name), NameField::of(password), level}, replication,
                     [&] { return users.add(call.task(), name, password, privileges); });
}

sts_status rvs_rpc_drop_user(RPC_CALL_CONTEXT& call, const NameField* name_field,
                             InOut<uint32_t> replication) {
  UserTable& users = user_table(call);
  const std::string_view name = name_of(name_field);
  // The user that the caller is logged in as cannot be dropped by that caller.
  if (name == call.connection.port.user) return sts::rvs::INVUSER;
  // Filled inside the change, under its lock and before the drop, because the table no longer has
  // the account afterwards.
  std::optional<UserAccount> account;
  const sts_status status =
      change_user(call, ReplOperation::kDropUser, {NameField::of(name)}, replication, [&] {
        account = users.account(name);
        return users.drop(call.task(), name);
      });
  // Its sessions can no longer commit, so what they hold goes now rather than at their abort.
  if (succeeded(status) && account) {
    call.server->transactions.abort_all_of(call.connection, account->id);
  }
  return status;
}

sts_status rvs_rpc_set_user_passwd(RPC_CALL_CONTEXT& call, const NameField* name_field,
                                   const NameField* password_field, InOut<uint32_t> replication) {
  UserTable& users = user_table(call);
  const std::string_view name = name_of(name_field);
  const std::string_view password = password_of(password_field);
  return change_user(call, ReplOperation::kSetUserPassword,
                     {NameField::of(name), NameField::of(password)}, replication,
                     [&] { return users.set_password(call.task(), name, password); });
}

sts_status rvs_rpc_grant_user_priv(RPC_CALL_CONTEXT& call, const NameField* name_field,
                                   uint32_t level, InOut<uint32_t> replication) {
  UserTable& users = user_table(call);
  const std::string_view name = name_of(name_field);
  const RpcAccess privileges = privileges_of(level);
  // The password is left empty in the record, as a grant does not touch it.
  return change_user(call, ReplOperation::kGrantPrivileges, {NameField::of(name), {}, level},
                     replication, [&] { return users.grant(call.task(), name, privileges); });
}

sts_status rvs_rpc_set_passwd(RPC_CALL_CONTEXT& call, const NameField* name_field,
                              const NameField* old_field, const NameField* new_field,
                              InOut<uint32_t> replication) {
  UserTable& users = user_table(call);
  const std::string& caller = call.connection.port.user;
  // A null or empty name means the caller's own, so the name is optional here, unlike in the other
  // changes.
  const std::string_view name =
      !name_field || name_or_empty(name_field).empty() ? caller : name_field->view();
  const std::string_view password = password_of(new_field);
  // A master has checked the old password itself.
  const bool checked = call.connection.is_replication_master;
  // For a master the old password is not even looked at, so a null field is no error then.
  const std::string_view old_password = checked ? "" : password_of(old_field);

  // Runs under the lock of change_user, so the password checked is still the one in force when it
  // is replaced.
  const auto apply = [&] {
    if (!checked) {
      if (const sts_status status = users.check(name, old_password); failed(status)) return status;
      // Everybody knows the empty password of a system user.
      if (old_password.empty() && name != caller &&
          call.connection.privileges != RpcAccess::kAdminister) {
        // In the table's own form, as change_user translates what `apply` returns.
        return sts::rur::OPDENIED;
      }
    }
    return users.set_password(call.task(), name, password);
  };
  return change_user(call, ReplOperation::kSetOwnPassword,
                     {NameField::of(name), NameField::of(password)}, replication, apply);
}

sts_status rvs_user_enum(RPC_CALL_CONTEXT& call, InOut<uint32_t> stream_id, Out<NameField> name,
                         Out<uint32_t> privileges, Out<uint32_t> is_system_user) {
  const UserTable& users = user_table(call);
  if (!stream_id || !name) return sts::rvs::NULLPTR;
  uint32_t& id = *stream_id;
  // Id 0 opens a new stream, and the same call goes on to return its first user.
  if (id == 0) rur_stream_alloc<UserStream>(call.task(), id, users.list());
  UserStream* stream = nullptr;
  if (const sts_status status = rur_stream_get(call.task(), id, kOperAuthStreamClass, stream);
      failed(status)) {
    return status;
  }
  if (stream->position == stream->users.size()) {
    // The stream is freed at its end and the client's id goes back to 0, so calling again with
    // that id starts a new enumeration.
    rur_stream_free(call.task(), std::exchange(id, 0));
    return sts::rvs::ENDOFSTREAM;
  }
  const StoredUser& user = stream->users[stream->position++];
  *name = user.name;
  privileges.set(static_cast<uint32_t>(user.privileges));
  // A user with no password set is reported as a system user.
  is_system_user.set(!user.password.is_set());
  return sts::OK;
}

sts_status rvs_rpc_get_user_info(RPC_CALL_CONTEXT& call, const NameField* name_field,
                                 const NameField* password_field, Out<uint32_t> privileges) {
  const UserTable& users = user_table(call);
  const std::string_view name = name_or_empty(name_field);
  const std::string_view password = password_of(password_field);
  uint32_t& level = *privileges;
  // A password without a name belongs to nobody, so it is refused before the caller's own level is
  // considered.
  if (name.empty() && !password.empty()) return sts::rvs::INVPASSWDLEN;
  // With no name the answer is the caller's own level. A preinitialized server gives that for any
  // name and does not check the password.
  if (name.empty() || call.server->preinitialized) {
    level = static_cast<uint32_t>(call.connection.privileges);
    return sts::OK;
  }
  if (const sts_status status = users.check(name, password); failed(status))
    return client_status(status);
  // Looked up apart from the check, so the user may be missing by now; that gives NOSUCHUSER.
  const std::optional<RpcAccess> found = users.privileges(name);
  if (!found) return sts::rvs::NOSUCHUSER;
  level = static_cast<uint32_t>(*found);
  return sts::OK;
}

}  // namespace

void register_user_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_rpc_add_user_ctx, rvs_rpc_add_user);
  rpc_register_function(surface, rvs_rpc_drop_user_ctx, rvs_rpc_drop_user);
  rpc_register_function(surface, rvs_rpc_set_user_passwd_ctx, rvs_rpc_set_user_passwd);
  rpc_register_function(surface, rvs_rpc_grant_user_priv_ctx, rvs_rpc_grant_user_priv);
  rpc_register_function(surface, rvs_rpc_set_passwd_ctx, rvs_rpc_set_passwd);
  rpc_register_function(surface, rvs_user_enum_ctx, rvs_user_enum);
  rpc_register_function(surface, rvs_rpc_get_user_info_ctx, rvs_rpc_get_user_info);
}

}  // namespace rv
