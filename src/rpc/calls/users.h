#pragma once

// The user-management stubs. They check the lengths (RVS-E-INVUSERNAMELEN, RVS-E-INVPASSWDLEN) and
// the privileges (RVS-E-INVUSERPRIV) before anything is sent, and send only hashes of passwords.
// A null password is the empty one, which marks a system user. `cell` may be null.

#include <cstdint>

#include "rpc/call.h"

namespace rv {

sts_status rvs_add_user_ctx(rvs_connection* connection, rvs_rpc_fncache* cell, const char* user,
                            uint32_t privileges, const char* password);
sts_status rvs_drop_user_ctx(rvs_connection* connection, rvs_rpc_fncache* cell, const char* user);
sts_status rvs_grant_user_priv_ctx(rvs_connection* connection, rvs_rpc_fncache* cell,
                                   const char* user, uint32_t privileges);
sts_status rvs_set_user_passwd_ctx(rvs_connection* connection, rvs_rpc_fncache* cell,
                                   const char* user, const char* password);

// For these two a null or empty user is the connection's own.
sts_status rvs_set_passwd_ctx(rvs_connection* connection, rvs_rpc_fncache* cell, const char* user,
                              const char* old_password, const char* new_password);
sts_status rvs_get_user_info_ctx(rvs_connection* connection, rvs_rpc_fncache* cell,
                                 const char* user, const char* password, uint32_t* privileges);

}  // namespace rv
