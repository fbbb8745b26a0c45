/*
 * Turns C-string arguments into name fields and password hashes and passes them to the matching
 * rvs_rpc_ call, whose status becomes the result. Each function runs its checks first, and a
 * failed one returns before any field is built. Calls that need a named user go through
 * check_named_user; the two that accept an empty one use check_lengths alone.
 */
#include "rpc/calls/users.h"

#include <initializer_list>

#include "rpc/calls/base.h"
#include "runtime/password.h"

namespace rv {
namespace {

// Lets null pass for the empty string, so the helpers below need no null test of their own. The
// view borrows the caller's characters.
std::string_view text_or_empty(const char* text) { return text ? text : ""; }

NameField name_field(const char* user) { return NameField::of(text_or_empty(user)); }

NameField hash_field(const char* password) {
  return NameField::of(rvs_hash_password(text_or_empty(password)));
}

// Lengths are in bytes, and one equal to its limit passes. The user is tested first, so if both it
// and a password are too long the result is INVUSERNAMELEN. A null or empty user passes here.
sts_status check_lengths(const char* user, std::initializer_list<const char*> passwords) {
  if (text_or_empty(user).size() > NameField::kMaxLength) return sts::rvs::INVUSERNAMELEN;
  for (const char* password : passwords) {
    if (text_or_empty(password).size() > kMaxPasswordLength) return sts::rvs::INVPASSWDLEN;
  }
  return sts::OK;
}

sts_status check_named_user(const char* user, const char* password, uint32_t privileges) {
  // Null must be ruled out before the next line reads the first character.
  if (!user) return sts::rvs::NULLPTR;
  if (*user == '\0') return sts::rvs::INVUSERNAMELEN;
  if (const sts_status status = check_lengths(user, {password}); failed(status)) return status;
  // The value is unsigned, so one upper bound covers the range: 0 to kAdminister passes,
  // kAdminister + 1 gives INVUSERPRIV.
  return privileges > static_cast<uint32_t>(RpcAccess::kAdminister) ? sts::rvs::INVUSERPRIV
                                                                    : sts::OK;
}

}  // namespace

sts_status rvs_add_user_ctx(rvs_connection* connection, rvs_rpc_fncache* cell, const char* user,
                            uint32_t privileges, const char* password) {
  if (const sts_status status = check_named_user(user, password, privileges); failed(status)) {
    return status;
  }
  const NameField name = name_field(user);
  const NameField hash = hash_field(password);
  return rvs_rpc_add_user_ctx(connection, cell, &name, privileges, &hash, nullptr);
}

sts_status rvs_drop_user_ctx(rvs_connection* connection, rvs_rpc_fncache* cell, const char* user) {
  // Null and 0 stand in for the arguments a drop lacks; both pass their checks, so only the user
  // can fail.
  if (const sts_status status = check_named_user(user, nullptr, 0); failed(status)) return status;
  const NameField name = name_field(user);
  return rvs_rpc_drop_user_ctx(connection, cell, &name, nullptr);
}

sts_status rvs_grant_user_priv_ctx(rvs_connection* connection, rvs_rpc_fncache* cell,
                                   const char* user, uint32_t privileges) {
  if (const sts_status status = check_named_user(user, nullptr, privileges); failed(status)) {
    return status;
  }
  const NameField name = name_field(user);
  return rvs_rpc_grant_user_priv_ctx(connection, cell, &name, privileges, nullptr);
}

sts_status rvs_set_user_passwd_ctx(rvs_connection* connection, rvs_rpc_fncache* cell,
                                   const char* user, const char* password) {
  if (const sts_status status = check_named_user(user, password, 0); failed(status)) return status;
  const NameField name = name_field(user);
  const NameField hash = hash_field(password);
  return rvs_rpc_set_user_passwd_ctx(connection, cell, &name, &hash, nullptr);
}

sts_status rvs_set_passwd_ctx(rvs_connection* connection, rvs_rpc_fncache* cell, const char* user,
                              const char* old_password, const char* new_password) {
  // check_named_user would refuse the empty user that is valid here. Both passwords are checked
  // before either is hashed.
  if (const sts_status status = check_lengths(user, {old_password, new_password}); failed(status)) {
    return status;
  }
  const NameField name = name_field(user);
  const NameField old_hash = hash_field(old_password);
  const NameField new_hash = hash_field(new_password);
  return rvs_rpc_set_passwd_ctx(connection, cell, &name, &old_hash, &new_hash, nullptr);
}

sts_status rvs_get_user_info_ctx(rvs_connection* connection, rvs_rpc_fncache* cell,
                                 const char* user, const char* password, uint32_t* privileges) {
  if (const sts_status status = check_lengths(user, {password}); failed(status)) return status;
  const NameField name = name_field(user);
  const NameField hash = hash_field(password);
  return rvs_rpc_get_user_info_ctx(connection, cell, &name, &hash, privileges);
}

}  // namespace rv
