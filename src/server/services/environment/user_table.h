// The users of a database. Each is an object, bound to its name in the authorisation dictionary;
// a copy in memory answers the check of every call.

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/call.h"
#include "rpc/name_field.h"
#include "runtime/ids.h"

namespace rv {

struct rur_task;

// What is kept of a password: a salted PBKDF2-HMAC-SHA256 of the hash that a client sends, which is
// of no use for logging in.
struct PasswordVerifier {
  static PasswordVerifier of(std::string_view password);

  bool is_set() const { return iterations != 0; }
  // Slow on purpose. Without a password only the empty one matches.
  bool matches(std::string_view password) const;

  uint32_t iterations = 0;
  std::array<uint8_t, 16> salt{};
  std::array<uint8_t, 32> key{};
};

// The value of a user's object. Little-endian; part of the datafile format.
struct StoredUser {
  NameField name;
  RpcAccess privileges;
  PasswordVerifier password;  // not set for a system user
};
static_assert(sizeof(StoredUser) == 88);

// A user as a connection knows it. The id is that of the user's object, so that a user who is
// dropped and added again under the same name is another account.
struct UserAccount {
  oid_t id;
  RpcAccess privileges;
};

// Names are compared exactly. The failures are RUR statuses.
class UserTable {
 public:
  // At a restart.
  void load(rur_task& task);

  // These see what is committed, and may be called from any thread.
  std::optional<StoredUser> find(std::string_view name) const;
  std::optional<RpcAccess> privileges(std::string_view name) const;
  std::optional<UserAccount> account(std::string_view name) const;
  std::vector<StoredUser> list() const;  // in the order of their names
  sts_status check(std::string_view name, std::string_view password) const;  // NOSUCHUSER, OPDENIED

  // A change is made in the task's transaction and shows when that commits. Once clients are
  // served, hold this lock from before the change until the transaction has ended.
  std::unique_lock<std::mutex> lock_changes() { return std::unique_lock(change_mutex_); }

  // USEREXISTS.
  sts_status add(rur_task& task, std::string_view name, std::string_view password,
                 RpcAccess privileges);
  // NOSUCHUSER, and ADMUSERNEEDED for a change that would leave no administrator.
  sts_status drop(rur_task& task, std::string_view name);
  sts_status grant(rur_task& task, std::string_view name, RpcAccess privileges);
  sts_status set_password(rur_task& task, std::string_view name, std::string_view password);

  // Adds the user as a system user, or raises an existing one, who keeps any password.
  void ensure_administrator(rur_task& task, std::string_view name);

 private:
  bool is_only_administrator(const StoredUser& user) const;
  void store(rur_task& task, const StoredUser& user);

  struct Entry {
    StoredUser user;
    oid_t id;
  };

  std::mutex change_mutex_;
  mutable std::shared_mutex mutex_;
  std::map<std::string, Entry, std::less<>> users_;
};

}  // namespace rv
